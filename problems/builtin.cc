#include "problems/builtin.h"

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kernel/registry.h"
#include "problems/benchmarks/classic.h"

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

constexpr int FitnessCases = BuiltInQuartic::FitnessCases;
using CaseValues = std::uint32_t[FitnessCases];

enum Label : std::uint32_t {
  MultiplyLabel = 1,
  AddLabel = 2,
  SubtractLabel = 3,
  DivideLabel = 4,
  XLabel = 5,
};

const CaseValues Inputs = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
// x^4 + x^3 + x^2 + x.
const CaseValues Targets = {0, 4, 30, 120, 340, 780, 1554, 2800, 4680, 7380};
const CaseValues Zeros = {};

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

// out = the function `F` (1 to 4) of a and b, case by case.
template <std::uint32_t F>
void Combine(const std::uint32_t* a, const std::uint32_t* b,
             std::uint32_t* out) {
  if (F == DivideLabel) {
    Quotients(a, b, out);
    return;
  }
  for (int i = 0; i < FitnessCases; ++i) {
    out[i] = F == MultiplyLabel ? a[i] * b[i]
             : F == AddLabel    ? a[i] + b[i]
                                : a[i] - b[i];
  }
}

// The rows of the four functions of X and X: a function node whose two
// arguments are X takes its values from here instead of computing them.
struct PairTable {
  CaseValues Rows[DivideLabel + 1];
  PairTable() : Rows{} {
    Combine<MultiplyLabel>(Inputs, Inputs, Rows[MultiplyLabel]);
    Combine<AddLabel>(Inputs, Inputs, Rows[AddLabel]);
    Combine<SubtractLabel>(Inputs, Inputs, Rows[SubtractLabel]);
    Combine<DivideLabel>(Inputs, Inputs, Rows[DivideLabel]);
  }
};
const PairTable Pairs;

// What an argument is, as far as its values go: X (the inputs), a label
// outside 1 to 5 (zeros), a function of X and X (its pair row), or any
// other function node (evaluated).
enum Kind : unsigned { InputKind, ZeroKind, PairKind, FunctionKind };

// Stands in for a node of another size, so that KindOf reads the two nodes
// after a node of three, and nothing past a tree's end, without a branch.
const Gene NotAPair[3] = {{0, 0}, {0, 0}, {0, 0}};

unsigned KindOf(const Gene& node) {
  const unsigned function = node.Value - MultiplyLabel < 4u;
  const Gene* three = node.Size == 3 ? &node : NotAPair;
  const unsigned pair = function & (three[1].Size == 1) &
                        (three[1].Value == XLabel) & (three[2].Value == XLabel);
  const unsigned zero = (node.Value != XLabel) & (function ^ 1u);
  return zero * ZeroKind + function * (FunctionKind - pair);
}

void EvaluateCases(const Gene& node, std::uint32_t* out);

template <unsigned K>
const std::uint32_t* Values(const Gene& node, std::uint32_t* scratch) {
  if (K == InputKind) return Inputs;
  if (K == ZeroKind) return Zeros;
  if (K == PairKind) return Pairs.Rows[node.Value];
  EvaluateCases(node, scratch);
  return scratch;
}

using Step = void (*)(const Gene& first, const Gene& second,
                      std::uint32_t* out);

template <std::uint32_t F, unsigned A, unsigned B>
void Evaluate(const Gene& first, const Gene& second, std::uint32_t* out) {
  CaseValues firstValues;
  CaseValues secondValues;
  Combine<F>(Values<A>(first, firstValues), Values<B>(second, secondValues),
             out);
}

template <std::uint32_t F, unsigned A>
constexpr Step Steps[4] = {Evaluate<F, A, 0>, Evaluate<F, A, 1>,
                           Evaluate<F, A, 2>, Evaluate<F, A, 3>};

// One step per function and pair of argument kinds, so that a function
// node costs one jump whatever its arguments are.
const Step* const StepTable[4][4] = {
    {Steps<MultiplyLabel, 0>, Steps<MultiplyLabel, 1>, Steps<MultiplyLabel, 2>,
     Steps<MultiplyLabel, 3>},
    {Steps<AddLabel, 0>, Steps<AddLabel, 1>, Steps<AddLabel, 2>,
     Steps<AddLabel, 3>},
    {Steps<SubtractLabel, 0>, Steps<SubtractLabel, 1>, Steps<SubtractLabel, 2>,
     Steps<SubtractLabel, 3>},
    {Steps<DivideLabel, 0>, Steps<DivideLabel, 1>, Steps<DivideLabel, 2>,
     Steps<DivideLabel, 3>},
};

const std::uint32_t* Argument(const Gene& root, std::uint32_t* out);

// The step of a node whose second argument lies far ahead of its first: its
// first argument is evaluated before the second is looked at, so that the
// walk reads the tree in order (and a tree not in the cache streams in)
// instead of jumping ahead for the second argument's kind.
template <std::uint32_t F>
void EvaluateInOrder(const Gene& first, std::uint32_t* out) {
  CaseValues firstValues;
  CaseValues secondValues;
  const std::uint32_t* a = Argument(first, firstValues);
  Combine<F>(a, Argument(*first.End(), secondValues), out);
}

using InOrderStep = void (*)(const Gene& first, std::uint32_t* out);
const InOrderStep InOrderSteps[4] = {
    EvaluateInOrder<MultiplyLabel>, EvaluateInOrder<AddLabel>,
    EvaluateInOrder<SubtractLabel>, EvaluateInOrder<DivideLabel>};

// A first argument of more nodes than this leaves the second on another
// cache line.
constexpr std::uint32_t NearNodes = 8;

// The value of the function node `node` for all ten cases at once, into
// `out`: what the problem's case evaluator gives, with the same wrapping
// arithmetic, in one walk of the tree.
// REQUIRES: node.Value is 1 to 4 and the node has two arguments.
void EvaluateCases(const Gene& node, std::uint32_t* out) {
  const Gene& first = node.Argument(0);
  if (first.Size > NearNodes) {
    InOrderSteps[node.Value - MultiplyLabel](first, out);
    return;
  }
  const Gene& second = *first.End();
  StepTable[node.Value - MultiplyLabel][KindOf(first)][KindOf(second)](
      first, second, out);
}

// The values of the tree rooted at `root`, into `out` or where Values
// points.
const std::uint32_t* Argument(const Gene& root, std::uint32_t* out) {
  switch (KindOf(root)) {
    case InputKind:
      return Inputs;
    case ZeroKind:
      return Zeros;
    case PairKind:
      return Pairs.Rows[root.Value];
    default:
      EvaluateCases(root, out);
      return out;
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

void RegisterShippedProblems() {
  RegisterBuiltInProblems();
  benchmarks::RegisterBenchmarkProblems();
}
