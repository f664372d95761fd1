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
    const double q =
        static_cast<double>(a[i]) / static_cast<double>(b[i] == 0 ? 1 : b[i]);
    out[i] = b[i] == 0 ? 0 : static_cast<std::uint32_t>(q);
  }
}

// out = the function `Label` (1 to 4) of a and b, case by case.
template <std::uint32_t Label>
void Combine(const std::uint32_t* a, const std::uint32_t* b,
             std::uint32_t* out) {
  if (Label == Divide) {
    Quotients(a, b, out);
    return;
  }
  for (int i = 0; i < FitnessCases; ++i) {
    out[i] = Label == Multiply ? a[i] * b[i]
             : Label == Add    ? a[i] + b[i]
                               : a[i] - b[i];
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
  Combine<Multiply>(PairInputs, PairInputs, PairRows[Multiply]);
  Combine<Add>(PairInputs, PairInputs, PairRows[Add]);
  Combine<Subtract>(PairInputs, PairInputs, PairRows[Subtract]);
  Combine<Divide>(PairInputs, PairInputs, PairRows[Divide]);
  PairRowsMade = true;
}

// What an argument is, as far as its values go: X (the inputs), a label
// outside 1 to 5 (zeros), a function of X and X (its pair row), or any
// other function node (evaluated).
enum Kind : unsigned { InputKind, ZeroKind, PairKind, FunctionKind };

// Stands in for a node of another size, so that KindOf reads the two nodes
// after a node of three, and nothing past a tree's end, without a branch.
const Gene NotAPair[3] = {{0, 0}, {0, 0}, {0, 0}};

unsigned KindOf(const Gene& node) {
  const unsigned function = node.Value - Multiply < 4u;
  const Gene* three = node.Size == 3 ? &node : NotAPair;
  const unsigned pair = function & (three[1].Size == 1) &
                        (three[1].Value == TerminalX) &
                        (three[2].Value == TerminalX);
  const unsigned zero = (node.Value != TerminalX) & (function ^ 1u);
  return zero * ZeroKind + function * (FunctionKind - pair);
}

void EvaluateCases(const Gene& node, std::uint32_t* out);

template <unsigned K>
const std::uint32_t* Values(const Gene& node, std::uint32_t* scratch) {
  if (K == InputKind) return CaseInputs;
  if (K == ZeroKind) return NoCases;
  if (K == PairKind) return PairRows[node.Value];
  EvaluateCases(node, scratch);
  return scratch;
}

using Step = void (*)(const Gene& first, const Gene& second,
                      std::uint32_t* out);

template <std::uint32_t Label, unsigned A, unsigned B>
void Evaluate(const Gene& first, const Gene& second, std::uint32_t* out) {
  std::uint32_t firstValues[FitnessCases];
  std::uint32_t secondValues[FitnessCases];
  Combine<Label>(Values<A>(first, firstValues), Values<B>(second, secondValues),
                 out);
}

template <std::uint32_t Label, unsigned A>
constexpr Step Steps[4] = {Evaluate<Label, A, 0>, Evaluate<Label, A, 1>,
                           Evaluate<Label, A, 2>, Evaluate<Label, A, 3>};

// One step per function and pair of argument kinds, so that a function
// node costs one jump whatever its arguments are.
const Step* const StepTable[4][4] = {
    {Steps<Multiply, 0>, Steps<Multiply, 1>, Steps<Multiply, 2>,
     Steps<Multiply, 3>},
    {Steps<Add, 0>, Steps<Add, 1>, Steps<Add, 2>, Steps<Add, 3>},
    {Steps<Subtract, 0>, Steps<Subtract, 1>, Steps<Subtract, 2>,
     Steps<Subtract, 3>},
    {Steps<Divide, 0>, Steps<Divide, 1>, Steps<Divide, 2>, Steps<Divide, 3>},
};

const std::uint32_t* Argument(const Gene& root, std::uint32_t* out);

// The step of a node whose second argument lies far ahead of its first: its
// first argument is evaluated before the second is looked at, so that the
// walk reads the tree in order (and a tree not in the cache streams in)
// instead of jumping ahead for the second argument's kind.
template <std::uint32_t Label>
void EvaluateInOrder(const Gene& first, std::uint32_t* out) {
  std::uint32_t firstValues[FitnessCases];
  std::uint32_t secondValues[FitnessCases];
  const std::uint32_t* a = Argument(first, firstValues);
  Combine<Label>(a, Argument(*first.End(), secondValues), out);
}

using InOrderStep = void (*)(const Gene& first, std::uint32_t* out);
const InOrderStep InOrderSteps[4] = {
    EvaluateInOrder<Multiply>, EvaluateInOrder<Add>, EvaluateInOrder<Subtract>,
    EvaluateInOrder<Divide>};

// A first argument of more nodes than this leaves the second on another
// cache line.
constexpr std::uint32_t NearNodes = 8;

// The value of the function node `node` for all ten cases at once, into
// `out`: what EvaluateNode gives case by case, with the same wrapping
// arithmetic and the same arguments looked at, in one walk of the tree.
// REQUIRES: node.Value is 1 to 4.
void EvaluateCases(const Gene& node, std::uint32_t* out) {
  const Gene& first = node.Argument(0);
  if (first.Size > NearNodes) {
    InOrderSteps[node.Value - Multiply](first, out);
    return;
  }
  const Gene& second = *first.End();
  StepTable[node.Value - Multiply][KindOf(first)][KindOf(second)](first, second,
                                                                  out);
}

// The values of the tree rooted at `root`, into `out` or where Values
// points.
const std::uint32_t* Argument(const Gene& root, std::uint32_t* out) {
  switch (KindOf(root)) {
    case InputKind:
      return CaseInputs;
    case ZeroKind:
      return NoCases;
    case PairKind:
      return PairRows[root.Value];
    default:
      EvaluateCases(root, out);
      return out;
  }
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
