#include "problem/problem.h"

#include <algorithm>
#include <ostream>

#include "kernel/alloc.h"
#include "kernel/gene.h"
#include "kernel/individual.h"
#include "kernel/primitives.h"

std::uint32_t CaseInputs[FitnessCases] = {};
std::uint32_t CaseTargets[FitnessCases] = {};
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

const std::uint32_t NoCases[FitnessCases] = {};

// out = a / b case by case, 0 where b is 0. The quotient of two 32-bit
// values in double precision, truncated, is the integer quotient exactly
// (it falls short of the next integer by at least 1/b, far more than its
// rounding error), and unlike the integer division it runs several cases
// at a time.
void Quotients(const std::uint32_t* a, const std::uint32_t* b,
               std::uint32_t* out) {
  for (int i = 0; i < FitnessCases; ++i) {
    const double q = static_cast<double>(a[i]) /
                     static_cast<double>(b[i] == 0 ? 1 : b[i]);
    out[i] = b[i] == 0 ? 0 : static_cast<std::uint32_t>(q);
  }
}

// out = the function `label` (1 to 4) of a and b, case by case.
void Combine(std::uint32_t label, const std::uint32_t* a,
             const std::uint32_t* b, std::uint32_t* out) {
  switch (label) {
    case Multiply:
      for (int i = 0; i < FitnessCases; ++i) out[i] = a[i] * b[i];
      return;
    case Add:
      for (int i = 0; i < FitnessCases; ++i) out[i] = a[i] + b[i];
      return;
    case Subtract:
      for (int i = 0; i < FitnessCases; ++i) out[i] = a[i] - b[i];
      return;
    default:
      Quotients(a, b, out);
  }
}

// The rows of the four functions of X and X, made from PairInputs: a
// function node whose two arguments are X takes its values from here
// instead of computing them. Remade whenever the case inputs are not those
// they were made from.
std::uint32_t PairInputs[FitnessCases] = {};
std::uint32_t PairRows[Divide + 1][FitnessCases] = {};
bool PairRowsMade = false;

void MakePairRows() {
  if (PairRowsMade &&
      std::equal(CaseInputs, CaseInputs + FitnessCases, PairInputs)) {
    return;
  }
  std::copy(CaseInputs, CaseInputs + FitnessCases, PairInputs);
  for (std::uint32_t label = Multiply; label <= Divide; ++label) {
    Combine(label, PairInputs, PairInputs, PairRows[label]);
  }
  PairRowsMade = true;
}

void EvaluateCases(const Gene& node, std::uint32_t* out);

// The values of an argument for all ten cases: the inputs themselves for X,
// zeros for a label outside 1 to 5, the pair rows for a function of X and
// X, else the subtree's values in `scratch`.
const std::uint32_t* Argument(const Gene& node, std::uint32_t* scratch) {
  if (node.Value == TerminalX) return CaseInputs;
  if (node.Value < Multiply || node.Value > Divide) return NoCases;
  const Gene* first = &node + 1;
  if (node.Size == 3 && first->Size == 1 && first[0].Value == TerminalX &&
      first[1].Value == TerminalX) {
    return PairRows[node.Value];
  }
  EvaluateCases(node, scratch);
  return scratch;
}

// The value of the function node `node` for all ten cases at once, into
// `out`: what EvaluateNode gives case by case, with the same wrapping
// arithmetic and the same arguments looked at, in one walk of the tree.
// REQUIRES: node.Value is 1 to 4.
void EvaluateCases(const Gene& node, std::uint32_t* out) {
  std::uint32_t firstValues[FitnessCases];
  std::uint32_t secondValues[FitnessCases];
  const Gene& first = node.Argument(0);
  Combine(node.Value, Argument(first, firstValues),
          Argument(*first.End(), secondValues), out);
}

}  // namespace

void Initialise() {
  Finalise();  // a second set-up replaces the sets instead of leaking them
  const std::initializer_list<std::int64_t> functions = {
      Multiply, Add, Subtract, Divide, 2, 2, 2, 2};
  const std::initializer_list<std::uint32_t> terminals = {TerminalX};
  FunctionSets[0] = NewOrDie<FS>("Initialise", 4u, functions);
  TerminalSets[0] = NewOrDie<TS>("Initialise", 1u, terminals);
  EvaluateHook = EvaluateNode;
  PrintHook = PrintNode;
  for (std::uint32_t i = 0; i < FitnessCases; ++i) {
    CaseInputs[i] = i;
    CaseTargets[i] = i * i * i * i + i * i * i + i * i + i;
  }
}

void Finalise() {
  delete FunctionSets[0];
  delete TerminalSets[0];
  FunctionSets[0] = nullptr;
  TerminalSets[0] = nullptr;
}

std::uint32_t MeasureFitness(const GP& gp, std::uint32_t /*evaluations*/) {
  std::uint32_t outputs[FitnessCases];
  if (EvaluateHook == EvaluateNode) {
    // The built-in evaluator: every case in one walk. CurrentX ends as the
    // case-by-case walk leaves it.
    MakePairRows();
    const std::uint32_t* values = Argument(*gp.Tree(0), outputs);
    std::copy(values, values + FitnessCases, outputs);
    CurrentX = CaseInputs[FitnessCases - 1];
  } else {
    for (int i = 0; i < FitnessCases; ++i) {
      CurrentX = CaseInputs[i];
      outputs[i] = EvaluateHook(*gp.Tree(0));
    }
  }
  std::uint32_t sum = 0;
  for (int i = 0; i < FitnessCases; ++i) {
    const std::uint32_t output = outputs[i];
    const std::uint32_t target = CaseTargets[i];
    std::uint32_t distance =
        target > output ? target - output : output - target;
    if (distance > MaxCaseError) distance = MaxCaseError;
    sum += distance;
  }
  return PerfectFitness - sum;
}

std::uint32_t EvaluateNode(const Gene& node) {
  switch (node.Value) {
    case Multiply:
    case Add:
    case Subtract: {
      const std::uint32_t a = EvaluateHook(node.Argument(0));
      const std::uint32_t b = EvaluateHook(*node.Argument(0).End());
      if (node.Value == Multiply) return a * b;
      return node.Value == Add ? a + b : a - b;
    }
    case Divide:
      return ProtectedDivide(node.Argument(0));
    case TerminalX:
      return CurrentX;
    default:
      return 0;
  }
}

std::uint32_t ProtectedDivide(const Gene& first) {
  const std::uint32_t dividend = EvaluateHook(first);
  const std::uint32_t divisor = EvaluateHook(*first.End());
  return divisor == 0 ? 0 : dividend / divisor;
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

void ResetProblemState() {
  Finalise();
  for (int i = 0; i < FitnessCases; ++i) CaseInputs[i] = CaseTargets[i] = 0;
  CurrentX = 0;
  PairRowsMade = false;
  EvaluateHook = nullptr;
  PrintHook = nullptr;
}

std::uint32_t FitnessCaseCount() { return FitnessCases; }

std::uint32_t SuccessFitness() { return PerfectFitness; }
