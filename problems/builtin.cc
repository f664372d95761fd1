#include "problems/builtin.h"

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kernel/registry.h"
#include "kernel/tree_view.h"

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

namespace {

using CaseValues = std::uint32_t[BuiltInQuartic::FitnessCases];

const CaseValues Inputs = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
// x^4 + x^3 + x^2 + x.
const CaseValues Targets = {0, 4, 30, 120, 340, 780, 1554, 2800, 4680, 7380};
const CaseValues Zeros = {};

void Evaluate(const Gene& node, std::uint32_t* out);

// The values of an argument for all ten cases: the inputs themselves for X,
// zeros for a node the problem does not know, else the subtree's values in
// `scratch`.
const std::uint32_t* Argument(const Gene& node, std::uint32_t* scratch) {
  const std::uint32_t label = LabelOf(node);
  if (label == 5) return Inputs;
  const Gene* first = FirstArgument(node);
  if (label < 1 || label > 4 || first == nullptr ||
      NextArgument(*first) == nullptr ||
      NextArgument(*NextArgument(*first)) != nullptr) {
    return Zeros;
  }
  Evaluate(node, scratch);
  return scratch;
}

// A function node (1 to 4, two arguments) for all ten cases, into `out`.
void Evaluate(const Gene& node, std::uint32_t* out) {
  CaseValues firstValues, secondValues;
  const Gene& first = *FirstArgument(node);
  const std::uint32_t* a = Argument(first, firstValues);
  const std::uint32_t* b = Argument(*NextArgument(first), secondValues);
  constexpr int n = BuiltInQuartic::FitnessCases;
  switch (LabelOf(node)) {
    case 1:
      for (int i = 0; i < n; ++i) out[i] = a[i] * b[i];
      return;
    case 2:
      for (int i = 0; i < n; ++i) out[i] = a[i] + b[i];
      return;
    case 3:
      for (int i = 0; i < n; ++i) out[i] = a[i] - b[i];
      return;
    default:
      for (int i = 0; i < n; ++i) out[i] = b[i] == 0 ? 0 : a[i] / b[i];
  }
}

}  // namespace

double BuiltInQuartic::Measure(const Gene& root,
                               std::uint32_t /*evaluations*/) {
  CaseValues values;
  const std::uint32_t* outputs = Argument(root, values);
  std::uint32_t sum = 0;
  for (int i = 0; i < FitnessCases; ++i) {
    const std::uint32_t distance = outputs[i] > Targets[i]
                                       ? outputs[i] - Targets[i]
                                       : Targets[i] - outputs[i];
    sum += distance > MaxCaseError ? 100u : distance;
  }
  return IdealFitness - sum;
}

BuiltInQuartic::BuiltInQuartic() {
  Name = BuiltInProblemName;
  Summary =
      "x^4 + x^3 + x^2 + x over x = 0 ... 9 in wrapping unsigned 32-bit "
      "arithmetic; 1000 less the errors, each at most 100";
  UseCases({std::begin(Inputs), std::end(Inputs)},
           {std::begin(Targets), std::end(Targets)});
}

void RegisterBuiltInProblems() {
  RegisterProblem(BuiltInProblemName,
                  [] { return std::make_unique<BuiltInQuartic>(); });
}
