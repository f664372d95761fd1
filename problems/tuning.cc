#include "problems/tuning.h"

#include <cmath>
#include <cstddef>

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

// A residual that is not a number, or beyond this, counts as this: a step
// of the solver that reaches one is one it rejects.
constexpr double LargestResidual = 1e100;

// A node's values over the cases and, with Derivatives non-empty, the
// derivative of each with respect to each tuned constant: constant j's
// for case i at Derivatives[j * n + i].
struct Dual {
  std::vector<double> Values;
  std::vector<double> Derivatives;
};

class Program {
 public:
  Program(const Gene& root, const Problem& problem, const TuningCases& cases)
      : root_(root), problem_(problem), cases_(cases) {
    for (const Gene* node = &root; node != root.End(); ++node) {
      if (IsPooled(node->Value) && !node->IsFunction()) ++constants_;
    }
  }

  std::size_t Constants() const { return constants_; }
  std::size_t Cases() const { return cases_.Targets.size(); }

  // The program's outputs with constants `c`, and their derivatives when
  // `derivatives`.
  Dual Evaluate(const double* c, bool derivatives) const {
    std::size_t next = 0;
    return Node(root_, c, derivatives, next);
  }

 private:
  Dual Constant(double value) const {
    return {std::vector<double>(Cases(), value), {}};
  }

  Dual Node(const Gene& node, const double* c, bool derivatives,
            std::size_t& next) const {
    const std::size_t n = Cases();
    const std::uint32_t label = node.Value;
    const std::size_t functions = cases_.Functions.size();
    if (!node.IsFunction()) {
      if (IsPooled(label)) {
        const std::size_t j = next++;
        Dual dual = Constant(c[j]);
        if (derivatives) {
          dual.Derivatives.assign(constants_ * n, 0.0);
          for (std::size_t i = 0; i < n; ++i) dual.Derivatives[j * n + i] = 1;
        }
        return dual;
      }
      if (label > functions && label - functions - 1 < cases_.Columns.size()) {
        return {cases_.Columns[label - functions - 1], {}};
      }
      if (label >= ERCBase && label - ERCBase < problem_.ConstantRange) {
        return Constant(problem_.Constant(label - ERCBase));
      }
    }
    std::vector<Dual> arguments;
    for (const Gene& a : node.Arguments()) {
      arguments.push_back(Node(a, c, derivatives, next));
    }
    if (label < 1 || label > functions ||
        cases_.Functions[label - 1]->Arity != arguments.size()) {
      return Constant(0);  // as the evaluator takes it
    }
    const RealFunction& function = *cases_.Functions[label - 1];
    std::vector<const double*> values;
    for (const Dual& a : arguments) values.push_back(a.Values.data());
    Dual out;
    out.Values.resize(n);
    if (n > 0) function.Apply(out.Values.data(), values.data(), n);
    if (!derivatives) return out;
    std::vector<double> partial(n);
    for (std::size_t k = 0; k < arguments.size(); ++k) {
      const std::vector<double>& inner = arguments[k].Derivatives;
      if (inner.empty()) continue;
      if (out.Derivatives.empty()) out.Derivatives.assign(constants_ * n, 0.0);
      if (function.Derivative == nullptr) continue;
      if (n > 0) function.Derivative(partial.data(), values.data(), k, n);
      for (std::size_t j = 0; j < constants_; ++j) {
        for (std::size_t i = 0; i < n; ++i) {
          out.Derivatives[j * n + i] += partial[i] * inner[j * n + i];
        }
      }
    }
    return out;
  }

  const Gene& root_;
  const Problem& problem_;
  const TuningCases& cases_;
  std::size_t constants_ = 0;
};

double Bounded(double residual) {
  return std::isfinite(residual) && std::fabs(residual) < LargestResidual
             ? residual
             : LargestResidual;
}

#if GP_TUNING_WITH_EIGEN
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

  const Program& Of;
  const TuningCases& Cases;

  int inputs() const {
    return static_cast<int>(Of.Constants() + (Cases.Scaled ? 2 : 0));
  }
  int values() const { return static_cast<int>(Of.Cases()); }

  int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& r) const {
    const Dual f = Of.Evaluate(x.data(), false);
    const std::size_t k = Of.Constants();
    for (std::size_t i = 0; i < Of.Cases(); ++i) {
      const double output =
          Cases.Scaled ? x[k] + x[k + 1] * f.Values[i] : f.Values[i];
      r[static_cast<Eigen::Index>(i)] = Bounded(output - Cases.Targets[i]);
    }
    return 0;
  }

  int df(const Eigen::VectorXd& x, Eigen::MatrixXd& jacobian) const {
    const Dual f = Of.Evaluate(x.data(), true);
    const std::size_t k = Of.Constants();
    const std::size_t n = Of.Cases();
    const double b = Cases.Scaled ? x[k + 1] : 1;
    const auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
    for (std::size_t i = 0; i < n; ++i) {
      const auto row = static_cast<Eigen::Index>(i);
      for (std::size_t j = 0; j < k; ++j) {
        jacobian(row, static_cast<Eigen::Index>(j)) =
            f.Derivatives.empty() ? 0.0 : finite(b * f.Derivatives[j * n + i]);
      }
      if (Cases.Scaled) {
        jacobian(row, static_cast<Eigen::Index>(k)) = 1;
        jacobian(row, static_cast<Eigen::Index>(k + 1)) = finite(f.Values[i]);
      }
    }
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
  const Program program(root, problem, cases);
  const std::size_t k = program.Constants();
  const std::size_t n = program.Cases();
  const std::size_t parameters = k + (cases.Scaled ? 2 : 0);
  if (k == 0 || iterations == 0 || n < parameters) return {};
  Eigen::VectorXd x(static_cast<Eigen::Index>(parameters));
  const std::vector<double> start = ConstantsOf(root);
  for (std::size_t j = 0; j < k; ++j)
    x[static_cast<Eigen::Index>(j)] = start[j];
  const Dual first = program.Evaluate(x.data(), false);
  double before = 0;
  if (cases.Scaled) {
    const LinearScale scale =
        FitLinearScale(first.Values.data(), cases.Targets.data(), n);
    x[static_cast<Eigen::Index>(k)] = scale.A;
    x[static_cast<Eigen::Index>(k + 1)] = scale.B;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double output =
        cases.Scaled ? x[static_cast<Eigen::Index>(k)] +
                           x[static_cast<Eigen::Index>(k + 1)] * first.Values[i]
                     : first.Values[i];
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
  const Dual after = program.Evaluate(tuned.data(), false);
  LinearScale line;
  if (cases.Scaled) {
    line = FitLinearScale(after.Values.data(), cases.Targets.data(), n);
  }
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double r = line.A + line.B * after.Values[i] - cases.Targets[i];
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

std::string ReadTuneSettings(const ProblemSettings& settings,
                             std::uint32_t& iterations, bool& writeBack) {
  const std::string& tune = settings.at("tune");
  double count = -1;
  if (!ParseNumber(tune, count) || count < 0 || count > 1000 ||
      count != std::floor(count)) {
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
  if (iterations > 0 && !Available()) {
    return "tune: this build has no Eigen (Debian: libeigen3-dev), which "
           "tuning needs";
  }
  return "";
}

}  // namespace tuning
