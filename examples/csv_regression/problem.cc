#include "problem.h"

#include <ostream>
#include <utility>

#include "kernel/alloc.h"
#include "kernel/gene.h"
#include "kernel/individual.h"
#include "kernel/primitives.h"

namespace csv_regression {

std::uint32_t CurrentX = 0;

namespace {

enum Primitive : std::uint32_t {
  Multiply = 1,
  Add = 2,
  Subtract = 3,
  Divide = 4,
  TerminalX = 5,
};

constexpr std::uint32_t MaxCaseError = 100;

std::vector<FitnessCase> Cases;

}  // namespace

void SetFitnessCases(std::vector<FitnessCase> cases) {
  Cases = std::move(cases);
}

const std::vector<FitnessCase>& FitnessCases() { return Cases; }

std::uint32_t EvaluateNode(const Gene& node) {
  switch (node.Value) {
    case Multiply:
    case Add:
    case Subtract:
    case Divide: {
      // The dividend (first argument) is evaluated before the divisor, and
      // both always are, whatever the evaluator installed in the hook.
      const std::uint32_t a = EvaluateHook(node.Argument(0));
      const std::uint32_t b = EvaluateHook(node.Argument(1));
      if (node.Value == Multiply) return a * b;
      if (node.Value == Add) return a + b;
      if (node.Value == Subtract) return a - b;
      return b == 0 ? 0 : a / b;
    }
    case TerminalX:
      return CurrentX;
    default:
      return 0;
  }
}

std::ostream& PrintNode(std::ostream& out, const Gene& node) {
  switch (node.Value) {
    case Multiply:
      return out << " ( *";
    case Add:
      return out << " ( +";
    case Subtract:
      return out << " ( -";
    case Divide:
      return out << " ( %";
    case TerminalX:
      return out << " X";
    default:
      return out << " Error";
  }
}

}  // namespace csv_regression

using csv_regression::Cases;

// The kernel's side: these are the functions kernel/problem.h declares.

void Initialise() {
  Finalise();  // a second set-up replaces the sets instead of leaking them
  const std::initializer_list<std::int64_t> functions = {
      csv_regression::Multiply,
      csv_regression::Add,
      csv_regression::Subtract,
      csv_regression::Divide,
      2,
      2,
      2,
      2};
  const std::initializer_list<std::uint32_t> terminals = {
      csv_regression::TerminalX};
  FunctionSets[0] = NewOrDie<FS>("Initialise", 4u, functions);
  TerminalSets[0] = NewOrDie<TS>("Initialise", 1u, terminals);
  EvaluateHook = csv_regression::EvaluateNode;
  PrintHook = csv_regression::PrintNode;
}

void Finalise() {
  delete FunctionSets[0];
  delete TerminalSets[0];
  FunctionSets[0] = nullptr;
  TerminalSets[0] = nullptr;
}

std::uint32_t MeasureFitness(const GP& gp, std::uint32_t /*evaluations*/) {
  std::uint32_t sum = 0;
  for (const csv_regression::FitnessCase& fitnessCase : Cases) {
    csv_regression::CurrentX = fitnessCase.X;
    const std::uint32_t output = EvaluateHook(*gp.Tree(0));
    std::uint32_t distance = fitnessCase.Y > output ? fitnessCase.Y - output
                                                    : output - fitnessCase.Y;
    if (distance > csv_regression::MaxCaseError) {
      distance = csv_regression::MaxCaseError;
    }
    sum += distance;
  }
  return SuccessFitness() - sum;
}

void ResetProblemState() {
  Finalise();
  csv_regression::CurrentX = 0;
  EvaluateHook = nullptr;
  PrintHook = nullptr;
}

std::uint32_t FitnessCaseCount() {
  return static_cast<std::uint32_t>(Cases.size());
}

std::uint32_t SuccessFitness() {
  return csv_regression::MaxCaseError * FitnessCaseCount();
}
