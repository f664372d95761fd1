#include "problems/tuning.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "kernel/case_problem.h"
#include "kernel/constants.h"
#include "kernel/primitives.h"

#if __has_include(<unsupported/Eigen/NonLinearOptimization>)
#include <Eigen/Core>
#include <unsupported/Eigen/NonLinearOptimization>
#define GP_TUNING_WITH_EIGEN 1
#else
#define GP_TUNING_WITH_EIGEN 0
#endif

namespace tuning {

namespace {

// A program over the tuning cases: the values of every node, computed
// from the last node to the first (each function's arguments follow it),
// and the derivatives of the output with respect to each pooled constant,
// case by case, by one pass back from the root (reverse mode: the output's
// adjoint at each node, the chain rule through each function's partial
// derivatives), so that the whole Jacobian costs about two evaluations.
class Program {
 public:
  Program(const Gene& root, const Problem& problem, const TuningCases& cases)
      : root_(root),
        problem_(problem),
        cases_(cases),
        nodes_(root.Size),
        n_(cases.Count()),
        scratch_(TheScratch()),
        constantOf_(scratch_.ConstantOf),
        holdsConstant_(scratch_.HoldsConstant),
        values_(scratch_.Values),
        buffer_(scratch_.Buffer),
        adjoints_(scratch_.Adjoints),
        partial_(scratch_.Partial),
        last_(scratch_.Last) {
    // The thread's buffers, grown to the largest program and kept: only
    // what a pass writes before it reads is left as it was.
    constantOf_.assign(nodes_, NoConstant);
    holdsConstant_.assign(nodes_, false);
    values_.resize(nodes_);
    if (buffer_.size() < nodes_ * n_) buffer_.resize(nodes_ * n_);
    if (adjoints_.size() < nodes_ * n_) adjoints_.resize(nodes_ * n_);
    partial_.resize(n_);
    last_.clear();
    for (std::size_t p = nodes_; p-- > 0;) {
      const Gene& node = (&root)[p];
      if (node.IsFunction()) {
        for (const Gene& a : node.Arguments()) {
          holdsConstant_[p] = holdsConstant_[p] || holdsConstant_[Position(a)];
        }
      } else if (IsPooled(node.Value)) {
        holdsConstant_[p] = true;
      }
    }
    for (std::size_t p = 0; p < nodes_; ++p) {
      const Gene& node = (&root)[p];
      if (!node.IsFunction() && IsPooled(node.Value)) {
        constantOf_[p] = constants_++;
      }
    }
  }

  std::size_t Constants() const { return constants_; }
  std::size_t Cases() const { return n_; }

  // The outputs with constants `c`, case by case.
  const double* Evaluate(const double* c) {
    // The solver asks for the Jacobian where it last evaluated.
    if (evaluated_ && std::equal(c, c + constants_, last_.begin())) {
      return values_[0];
    }
    last_.assign(c, c + constants_);
    const std::size_t functions = cases_.Functions.size();
    for (std::size_t p = nodes_; p-- > 0;) {
      // A subtree without constants has the values it had the first time.
      if (evaluated_ && !holdsConstant_[p]) continue;
      const Gene& node = (&root_)[p];
      const std::uint32_t label = node.Value;
      double* own = buffer_.data() + p * n_;
      values_[p] = own;
      if (!node.IsFunction()) {
        if (constantOf_[p] != NoConstant) {
          std::fill(own, own + n_, c[constantOf_[p]]);
        } else if (label > functions &&
                   label - functions - 1 < cases_.Columns.size()) {
          values_[p] = cases_.Columns[label - functions - 1].data();
        } else if (label >= ERCBase &&
                   label - ERCBase < problem_.ConstantRange) {
          std::fill(own, own + n_, problem_.Constant(label - ERCBase));
        } else {
          std::fill(own, own + n_, 0.0);
        }
        continue;
      }
      const RealFunction* function = FunctionAt(p);
      if (function == nullptr) {
        std::fill(own, own + n_, 0.0);  // as the evaluator takes it
        continue;
      }
      const double* arguments[MaxArguments];
      Arguments(p, arguments);
      if (n_ > 0) function->Apply(own, arguments, n_);
    }
    evaluated_ = true;
    return values_[0];
  }

  // After Evaluate: calls `column(j, d)` with d[i] the derivative of the
  // output of case i with respect to constant j, for every constant.
  template <typename Column>
  void Derivatives(Column column) {
    // Each node's adjoint is written (by its function, the root's as 1)
    // before it is read, in preorder; the arguments of a function without
    // derivatives take 0.
    std::fill(adjoints_.begin(), adjoints_.begin() + n_, 1.0);
    for (std::size_t p = 0; p < nodes_; ++p) {
      const Gene& node = (&root_)[p];
      if (!holdsConstant_[p]) continue;
      const double* adjoint = adjoints_.data() + p * n_;
      if (!node.IsFunction()) {
        column(constantOf_[p], adjoint);
        continue;
      }
      const RealFunction* function = FunctionAt(p);
      const bool derived =
          function != nullptr && function->Derivative != nullptr;
      const double* arguments[MaxArguments];
      if (derived) Arguments(p, arguments);
      std::size_t k = 0;
      for (const Gene& a : node.Arguments()) {
        const std::size_t q = Position(a);
        if (holdsConstant_[q] && n_ > 0) {
          double* into = adjoints_.data() + q * n_;
          if (!derived) {
            std::fill(into, into + n_, 0.0);
          } else {
            function->Derivative(partial_.data(), arguments, k, n_);
            for (std::size_t i = 0; i < n_; ++i)
              into[i] = adjoint[i] * partial_[i];
          }
        }
        ++k;
      }
    }
  }

 private:
  static constexpr std::size_t NoConstant = ~std::size_t{0};
  static constexpr std::size_t MaxArguments = 16;

  std::size_t Position(const Gene& node) const {
    return static_cast<std::size_t>(&node - &root_);
  }

  // The function of the node at `p`, or null where the evaluator takes
  // the node as 0: no function of the problem, or other arguments.
  const RealFunction* FunctionAt(std::size_t p) const {
    const Gene& node = (&root_)[p];
    const std::uint32_t label = node.Value;
    if (label < 1 || label > cases_.Functions.size()) return nullptr;
    const RealFunction* function = cases_.Functions[label - 1];
    if (function->Arity != node.Arity() || function->Arity > MaxArguments) {
      return nullptr;
    }
    return function;
  }

  void Arguments(std::size_t p, const double** arguments) const {
    std::size_t k = 0;
    for (const Gene& a : (&root_)[p].Arguments()) {
      arguments[k++] = values_[Position(a)];
    }
  }

  struct Scratch {
    std::vector<std::size_t> ConstantOf;
    std::vector<bool> HoldsConstant;
    std::vector<const double*> Values;
    std::vector<double> Buffer;
    std::vector<double> Adjoints;
    std::vector<double> Partial;
    std::vector<double> Last;
  };
  static Scratch& TheScratch() {
    static thread_local Scratch scratch;
    return scratch;
  }

  const Gene& root_;
  const Problem& problem_;
  const TuningCases& cases_;
  std::size_t nodes_;
  std::size_t n_;
  std::size_t constants_ = 0;
  Scratch& scratch_;
  std::vector<std::size_t>& constantOf_;  // by position; NoConstant
  std::vector<bool>& holdsConstant_;      // the subtree holds a constant
  std::vector<const double*>& values_;    // by position
  std::vector<double>& buffer_;
  std::vector<double>& adjoints_;
  std::vector<double>& partial_;
  bool evaluated_ = false;
  std::vector<double>& last_;  // the constants of the last evaluation
};

#if GP_TUNING_WITH_EIGEN
// A residual that is not a number, or beyond this, counts as this: a step
// of the solver that reaches one is one it rejects.
constexpr double LargestResidual = 1e100;

double Bounded(double residual) {
  return std::isfinite(residual) && std::fabs(residual) < LargestResidual
             ? residual
             : LargestResidual;
}

// The residuals and their Jacobian for Eigen's solver: the parameters are
// the constants, then a and b when scaled.
struct Residuals {
  using Scalar = double;
  using InputType = Eigen::VectorXd;
  using ValueType = Eigen::VectorXd;
  using JacobianType = Eigen::MatrixXd;
  enum {
    InputsAtCompileTime = Eigen::Dynamic,
    ValuesAtCompileTime = Eigen::Dynamic
  };

  Program& Of;
  const TuningCases& Cases;

  int inputs() const {
    return static_cast<int>(Of.Constants() + (Cases.Scaled ? 2 : 0));
  }
  int values() const { return static_cast<int>(Of.Cases()); }

  int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& r) const {
    const double* f = Of.Evaluate(x.data());
    const std::size_t k = Of.Constants();
    for (std::size_t i = 0; i < Of.Cases(); ++i) {
      const double output = Cases.Scaled
                                ? x[static_cast<Eigen::Index>(k)] +
                                      x[static_cast<Eigen::Index>(k + 1)] * f[i]
                                : f[i];
      r[static_cast<Eigen::Index>(i)] = Bounded(output - Cases.Targets[i]);
    }
    return 0;
  }

  int df(const Eigen::VectorXd& x, Eigen::MatrixXd& jacobian) const {
    const double* f = Of.Evaluate(x.data());
    const std::size_t k = Of.Constants();
    const std::size_t n = Of.Cases();
    const double b = Cases.Scaled ? x[static_cast<Eigen::Index>(k + 1)] : 1;
    const auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
    // Every column is written: each constant's by Derivatives, a's and
    // b's here.
    if (Cases.Scaled) {
      double* one = jacobian.col(static_cast<Eigen::Index>(k)).data();
      double* output = jacobian.col(static_cast<Eigen::Index>(k + 1)).data();
      for (std::size_t i = 0; i < n; ++i) {
        one[i] = 1;
        output[i] = finite(f[i]);
      }
    }
    Of.Derivatives([&](std::size_t j, const double* d) {
      double* into = jacobian.col(static_cast<Eigen::Index>(j)).data();
      for (std::size_t i = 0; i < n; ++i) into[i] = finite(b * d[i]);
    });
    return 0;
  }
};
#endif

}  // namespace

bool Available() { return GP_TUNING_WITH_EIGEN != 0; }

std::vector<double> ConstantsOf(const Gene& root) {
  std::vector<double> values;
  for (const Gene* node = &root; node != root.End(); ++node) {
    if (IsPooled(node->Value) && !node->IsFunction()) {
      values.push_back(PooledValue(node->Value));
    }
  }
  return values;
}

std::vector<Gene> WithConstants(const Gene& root,
                                const std::vector<double>& values) {
  std::vector<Gene> nodes(&root, root.End());
  std::size_t next = 0;
  for (Gene& node : nodes) {
    if (IsPooled(node.Value) && !node.IsFunction()) {
      node.Value = PooledLabel(values[next++]);
    }
  }
  return nodes;
}

std::vector<double> TuneConstants(const Gene& root, const Problem& problem,
                                  const TuningCases& cases,
                                  std::uint32_t iterations) {
#if GP_TUNING_WITH_EIGEN
  const std::vector<double> start = ConstantsOf(root);
  const std::size_t k = start.size();
  const std::size_t n = cases.Count();
  const std::size_t parameters = k + (cases.Scaled ? 2 : 0);
  if (k == 0 || iterations == 0 || n < parameters) return {};
  Program program(root, problem, cases);
  Eigen::VectorXd x(static_cast<Eigen::Index>(parameters));
  for (std::size_t j = 0; j < k; ++j)
    x[static_cast<Eigen::Index>(j)] = start[j];
  const double* untuned = program.Evaluate(x.data());
  const std::vector<double> first(untuned, untuned + n);
  double before = 0;
  if (cases.Scaled) {
    const LinearScale scale =
        FitLinearScale(first.data(), cases.Targets.data(), n);
    x[static_cast<Eigen::Index>(k)] = scale.A;
    x[static_cast<Eigen::Index>(k + 1)] = scale.B;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double output =
        cases.Scaled ? x[static_cast<Eigen::Index>(k)] +
                           x[static_cast<Eigen::Index>(k + 1)] * first[i]
                     : first[i];
    const double r = output - cases.Targets[i];
    if (!std::isfinite(r)) return {};
    before += r * r;
  }
  Residuals residuals{program, cases};
  Eigen::LevenbergMarquardt<Residuals> solver(residuals);
  Eigen::LevenbergMarquardtSpace::Status status = solver.minimizeInit(x);
  if (status == Eigen::LevenbergMarquardtSpace::ImproperInputParameters) {
    return {};
  }
  // Each call is one iteration: a step accepted, or the solver done.
  for (std::uint32_t t = 0; t < iterations; ++t) {
    status = solver.minimizeOneStep(x);
    if (status != Eigen::LevenbergMarquardtSpace::Running) break;
  }
  std::vector<double> tuned(k);
  for (std::size_t j = 0; j < k; ++j) {
    tuned[j] = x[static_cast<Eigen::Index>(j)];
    if (!std::isfinite(tuned[j])) return {};
    if (tuned[j] == 0) tuned[j] = 0;  // -0 as 0, as the pool keeps it
  }
  // The tuned program measured as the evaluator will: its own line.
  const double* after = program.Evaluate(tuned.data());
  LinearScale line;
  if (cases.Scaled) line = FitLinearScale(after, cases.Targets.data(), n);
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double r = line.A + line.B * after[i] - cases.Targets[i];
    sum += r * r;
  }
  if (!(sum < before) || tuned == start) return {};
  return tuned;
#else
  (void)root;
  (void)problem;
  (void)cases;
  (void)iterations;
  return {};
#endif
}

bool ChosenToTune(const Gene& root, double share) {
  if (share >= 1) return true;
  // splitmix64's finaliser over each node's label or constant.
  const auto mix = [](std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  };
  std::uint64_t hash = root.Size;
  for (const Gene* node = &root; node != root.End(); ++node) {
    std::uint64_t word = node->Value;
    if (IsPooled(node->Value) && !node->IsFunction()) {
      const double value = PooledValue(node->Value);
      std::memcpy(&word, &value, sizeof word);
    }
    hash = mix(hash + 0x9e3779b97f4a7c15u + word);
  }
  // The top 53 bits as a fraction, exact in a double.
  return static_cast<double>(hash >> 11) * 0x1p-53 < share;
}

std::vector<ProblemParameter> TuneParameters() {
  return {{"tune", "0",
           "iterations of Levenberg-Marquardt on each program's constants "
           "(constants=real) before it is measured; 0: none",
           false, true},
          {"tune-write", "lamarckian",
           "lamarckian: the tuned constants are written into the program; "
           "baldwinian: they only give its fitness",
           false, true},
          {"tune-share", "1",
           "the share of programs tuned, above 0 to 1: those whose hash "
           "falls below it, the same in every run; nothing is drawn",
           false, true},
          {"tune-rows", "0",
           "the training cases tuned on: the first N; 0: all of them (the "
           "fitness is measured on all)",
           false, true}};
}

std::string ReadTuneSettings(const ProblemSettings& settings,
                             std::uint32_t& iterations, bool& writeBack,
                             double& share, std::size_t& rows) {
  // A whole number from 0 to `most`, written in `text`, into `count`.
  const auto whole = [](const std::string& text, double most, double& count) {
    return ParseNumber(text, count) && count >= 0 && count <= most &&
           count == std::floor(count);
  };
  const std::string& tune = settings.at("tune");
  double count = -1;
  if (!whole(tune, 1000, count)) {
    return "tune: expected a whole number of iterations from 0 to 1000, "
           "found '" +
           tune + "'";
  }
  iterations = static_cast<std::uint32_t>(count);
  const std::string& write = settings.at("tune-write");
  if (write != "lamarckian" && write != "baldwinian") {
    return "tune-write: expected lamarckian or baldwinian, found '" + write +
           "'";
  }
  writeBack = write == "lamarckian";
  const std::string& shared = settings.at("tune-share");
  if (!ParseNumber(shared, share) || !(share > 0) || share > 1) {
    return "tune-share: expected a share above 0 and at most 1, found '" +
           shared + "'";
  }
  const std::string& rowsText = settings.at("tune-rows");
  if (!whole(rowsText, 1e9, count)) {
    return "tune-rows: expected a whole number of cases from 0 (all) to "
           "1000000000, found '" +
           rowsText + "'";
  }
  rows = static_cast<std::size_t>(count);
  if (iterations > 0 && !Available()) {
    return "tune: this build has no Eigen (Debian: libeigen3-dev), which "
           "tuning needs";
  }
  return "";
}

}  // namespace tuning
