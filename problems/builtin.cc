#include "problems/builtin.h"

#include <memory>
#include <string>
#include <vector>

#include "kernel/registry.h"

namespace {

using Word = std::uint32_t;

void Multiply(Word* out, const Word* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = a[0][i] * a[1][i];
}
void Add(Word* out, const Word* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = a[0][i] + a[1][i];
}
void Subtract(Word* out, const Word* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = a[0][i] - a[1][i];
}
void Divide(Word* out, const Word* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = a[1][i] == 0 ? 0 : a[0][i] / a[1][i];
  }
}

}  // namespace

CappedErrorProblem::CappedErrorProblem() {
  Order = FitnessOrder::HigherIsBetter;
  Measuring = CaseMeasure::IdealLessErrors;
  ErrorCap = MaxCaseError;
  AddFunction("mul", "*", 2, Multiply, Notation::Product);
  AddFunction("add", "+", 2, Add, Notation::Sum);
  AddFunction("sub", "-", 2, Subtract, Notation::Difference);
  AddFunction("pdiv", "%", 2, Divide);
  AddVariable("x", "X");
}

void CappedErrorProblem::UseCases(const std::vector<std::uint32_t>& x,
                                  const std::vector<std::uint32_t>& y) {
  std::vector<Case> cases;
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    cases.push_back({{static_cast<double>(x[i])}, static_cast<double>(y[i])});
  }
  SuccessFitness = MaxCaseError * static_cast<double>(cases.size());
  IdealFitness = SuccessFitness;
  MeasureNote = "error: the distance of output and target, at most " +
                NumberText(MaxCaseError) +
                "; fitness: " + NumberText(IdealFitness) +
                " less the sum of the errors";
  SetCases(std::move(cases));
}

BuiltInQuartic::BuiltInQuartic() {
  Name = BuiltInProblemName;
  Summary =
      "x^4 + x^3 + x^2 + x over x = 0 ... 9 in wrapping unsigned 32-bit "
      "arithmetic; 1000 less the errors, each at most 100";
  std::vector<std::uint32_t> x, y;
  for (std::uint32_t i = 0; i < FitnessCases; ++i) {
    x.push_back(i);
    y.push_back(i * i * i * i + i * i * i + i * i + i);
  }
  UseCases(x, y);
}

void RegisterBuiltInProblems() {
  RegisterProblem(BuiltInProblemName,
                  [] { return std::make_unique<BuiltInQuartic>(); });
}
