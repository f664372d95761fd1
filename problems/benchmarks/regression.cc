#include "problems/benchmarks/regression.h"

#include <algorithm>
#include <cmath>

#include "kernel/constants.h"

namespace benchmarks {

const std::vector<FunctionSet>& FunctionSets() {
  using R = RealOp;
  static const std::vector<FunctionSet> sets = [] {
    const std::vector<R> vladA = {R::Add, R::Sub,    R::Mul,
                                  R::Div, R::Square, R::Pow};
    std::vector<R> vladB = vladA;
    vladB.insert(vladB.end(), {R::Exp, R::ExpNeg});
    std::vector<R> vladC = vladB;
    vladC.insert(vladC.end(), {R::Sin, R::Cos});
    return std::vector<FunctionSet>{
        {"koza",
         {R::Add, R::Sub, R::Mul, R::Div, R::Sin, R::Cos, R::Exp, R::Rlog},
         ConstantKind::None},
        {"keijzer",
         {R::Add, R::Mul, R::Inv, R::Neg, R::Sqrt},
         ConstantKind::Normal},
        {"korns",
         {R::Add, R::Sub, R::Mul, R::Div, R::Sin, R::Cos, R::Exp, R::Rlog,
          R::Square, R::Cube, R::Sqrt, R::Tan, R::Tanh},
         ConstantKind::AnyFinite},
        {"vlad-A", vladA, ConstantKind::Range5},
        {"vlad-B", vladB, ConstantKind::Range5},
        {"vlad-C", vladC, ConstantKind::Range5},
    };
  }();
  return sets;
}

std::string ParseFunctionSet(const std::string& text,
                             const FunctionSet& fallback, FunctionSet* set) {
  for (const FunctionSet& named : FunctionSets()) {
    if (text == named.Name) {
      *set = named;
      return std::string();
    }
  }
  FunctionSet parsed{text, {}, fallback.Constants};
  std::vector<std::string> given;  // the name of each function, as written
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string name = text.substr(start, comma - start);
    const RealFunction* p = FindRealFunction(name);
    if (p == nullptr) {
      std::string known;
      for (const FunctionSet& named : FunctionSets()) known += named.Name + " ";
      known += "or a comma list of";
      for (const RealFunction& f : RealFunctions()) {
        known += " " + std::string(f.Token);
      }
      return "unknown function set or primitive '" + name + "' (expected " +
             known + ")";
    }
    const auto op = static_cast<RealOp>(p - RealFunctions().data());
    const auto before =
        std::find(parsed.Functions.begin(), parsed.Functions.end(), op);
    if (before != parsed.Functions.end()) {
      const std::string& first =
          given[static_cast<std::size_t>(before - parsed.Functions.begin())];
      return "the primitive '" + name + "' is listed twice" +
             (first == name ? std::string() : " (first as '" + first + "')");
    }
    parsed.Functions.push_back(op);
    given.push_back(name);
    start = comma + 1;
  }
  *set = parsed;
  return std::string();
}

double ConstantFromDraw(ConstantKind kind, std::uint32_t draw,
                        std::uint32_t range) {
  const double u = (draw + 0.5) / range;
  switch (kind) {
    case ConstantKind::Normal:
      return 5 * StandardNormalQuantile(u);
    case ConstantKind::AnyFinite: {
      const double half = (draw / 2 + 0.5) / ((range + 1) / 2);
      const double magnitude = std::pow(10.0, -10 + 20 * half);
      return draw % 2 ? -magnitude : magnitude;
    }
    default:
      return -5 + 10 * u;
  }
}

const std::vector<MeasureChoice>& Measures() {
  static const std::vector<MeasureChoice> measures = {
      {"sae", CaseMeasure::SumOfErrors, FitnessOrder::LowerIsBetter, 0,
       HitError, "the sum of the errors"},
      {"mse", CaseMeasure::MeanSquareError, FitnessOrder::LowerIsBetter, 0,
       HitError * HitError, "the mean square error"},
      {"rmse", CaseMeasure::RootMeanSquareError, FitnessOrder::LowerIsBetter, 0,
       HitError, "the root mean square error"},
      {"nmse", CaseMeasure::NormalisedMeanSquareError,
       FitnessOrder::LowerIsBetter, 0, 0.001,
       "the mean square error over the targets' variance"},
      {"r2", CaseMeasure::RSquared, FitnessOrder::HigherIsBetter, 1, 0.999,
       "R^2, 1 less the mean square error over the targets' variance"},
  };
  return measures;
}

const MeasureChoice* FindMeasure(const std::string& name) {
  for (const MeasureChoice& measure : Measures()) {
    if (name == measure.Name) return &measure;
  }
  return nullptr;
}

void UseRegressionMeasure(const MeasureChoice& measure, bool scaled,
                          CaseProblem<ValueType::Real>& problem) {
  problem.Measuring = measure.Measuring;
  problem.Order = measure.Order;
  problem.IdealFitness = measure.Ideal;
  problem.SuccessFitness = measure.Success;
  problem.LinearScaling = scaled;
  problem.MeasureNote =
      std::string(scaled ? "output: a + b * the program's, a and b the "
                           "least-squares fit on the training cases; "
                         : "") +
      "error: |output - target|, 1e15 for an error of 1e15 or more, a NaN "
      "or an infinity, 0 below 1.11e-15; a hit: an error of at most 0.01; "
      "fitness: " +
      measure.Fitness;
}

std::vector<std::string> VariableNames(std::size_t count) {
  static const char* const first[] = {"x", "y", "z"};
  std::vector<std::string> names;
  for (std::size_t v = 0; v < count; ++v) {
    names.push_back(count <= 3 ? first[v] : "x" + std::to_string(v + 1));
  }
  return names;
}

}  // namespace benchmarks
