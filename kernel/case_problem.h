#ifndef GP_KERNEL_CASE_PROBLEM_H_
#define GP_KERNEL_CASE_PROBLEM_H_

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "kernel/case_errors.h"
#include "kernel/constants.h"
#include "kernel/fatal.h"
#include "kernel/gene.h"
#include "kernel/parallel.h"
#include "kernel/primitives.h"
#include "kernel/problem.h"

// A problem measured on fitness cases, each case a row of input values and
// a target: symbolic regression, Boolean functions, and the built-in
// problem. A program is evaluated once per measure, one node at a time over
// all the cases at once (for Boolean values, 64 cases per machine word),
// and its outputs are compared with the targets.
//
// A program is compiled into postfix steps, each a variable's column, a
// constant or a function's operation, and run over the cases a block at a
// time: each step is one call of its operation over the block, so that the
// work per case is the operation's loop alone, with no branch on the node.
// A function whose arguments are all constants is computed once, by its
// own operation, when the program is compiled.
//
// A problem built on it names its value type, adds its functions (from a
// table of primitives, CaseFunction, such as problems/primitives.h gives,
// or with an operation of its own that computes the function over a block
// of cases), its variables (input column k is the k-th variable added) and
// optionally constants, fills Training (and Test) with SetCases, and
// chooses how case errors make the fitness: Measuring (the sum of errors,
// their mean square or its root, that over the targets' variance or R^2,
// hits, or IdealFitness less the sum) with an optional cap and floor on a
// case's error, or its own Combine. A real-valued problem may scale each
// program's output by its least-squares line (LinearScaling).
//
// Threads (kernel/parallel.h): each thread compiles and runs programs with
// scratch of its own, so that several programs are measured at once; and a
// program measured on many cases (ParallelWords words or more) runs its
// blocks of cases on the threads, each block's results kept in its own
// place and taken in case order afterwards, so the fitness is the same for
// any number of threads.
//
// Column types: std::uint32_t for ValueType::Unsigned32, double for Real,
// std::uint64_t (64 cases, bit i of word w being case 64 w + i) for Boolean.

template <ValueType Type>
struct ColumnOf;
template <>
struct ColumnOf<ValueType::Unsigned32> {
  using Word = std::uint32_t;
};
template <>
struct ColumnOf<ValueType::Real> {
  using Word = double;
};
template <>
struct ColumnOf<ValueType::Boolean> {
  using Word = std::uint64_t;
};

// How a case problem's case errors make its fitness.
enum class CaseMeasure {
  SumOfErrors,          // lower is better
  RootMeanSquareError,  // lower is better
  Hits,                 // the cases with an error within HitTolerance; higher
  IdealLessErrors,      // IdealFitness less the sum of errors; higher
  MeanSquareError,      // lower is better
  // The mean square error over the targets' variance (their mean square
  // deviation from their mean; 1 where the targets are all equal); lower.
  NormalisedMeanSquareError,
  RSquared,  // 1 less the normalised mean square error; higher is better
};

// The least-squares line through a program's outputs: the scaled output is
// A + B * output.
struct LinearScale {
  double A = 0;
  double B = 1;
};

// The A and B that make sum (A + B * outputs[i] - targets[i])^2, i < n, least:
// B = cov(output, target) / var(output), A = mean target - B * mean output,
// from the centred sums. Outputs that do not vary give B = 0 and A the mean
// target; a NaN or an infinity among the outputs gives A = 0, B = 1 (the
// output as it is), and so does n = 0.
// The same from the sums of the outputs and of the targets, each added up
// in case order, where they are at hand.
inline LinearScale FitLinearScaleWithSums(const double* outputs,
                                          const double* targets, std::size_t n,
                                          double sumOutput, double sumTarget) {
  LinearScale scale;
  if (n == 0) return scale;
  if (!std::isfinite(sumOutput)) return scale;
  const double meanOutput = sumOutput / static_cast<double>(n);
  const double meanTarget = sumTarget / static_cast<double>(n);
  double variance = 0, covariance = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = outputs[i] - meanOutput;
    variance += d * d;
    covariance += d * (targets[i] - meanTarget);
  }
  if (!std::isfinite(variance) || !std::isfinite(covariance)) return scale;
  // Outputs that vary less than rounding does are taken as constant.
  const double tiny =
      1e-24 * static_cast<double>(n) * std::max(1.0, meanOutput * meanOutput);
  scale.B = variance > tiny ? covariance / variance : 0;
  scale.A = meanTarget - scale.B * meanOutput;
  if (!std::isfinite(scale.A) || !std::isfinite(scale.B)) return LinearScale();
  return scale;
}
inline LinearScale FitLinearScale(const double* outputs, const double* targets,
                                  std::size_t n) {
  double sumOutput = 0, sumTarget = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sumOutput += outputs[i];
    sumTarget += targets[i];
  }
  return FitLinearScaleWithSums(outputs, targets, n, sumOutput, sumTarget);
}

// A prediction as the outputs on new inputs and on test cases give it: an
// infinity, which finite inputs reach only by an overflow (exp of a large
// value, a product or a quotient beyond the doubles, a + b * f), as the
// largest finite value of its sign; a finite value and NaN as they are.
inline double Saturated(double value) {
  return std::isinf(value)
             ? std::copysign(std::numeric_limits<double>::max(), value)
             : value;
}

// One function of a table of primitives: what the problem lists, and the
// operation that computes it over a block of cases, out[i] from
// arguments[a][i] for i < count. `out` is never one of the arguments.
template <typename Word>
struct CaseFunction {
  using Operation = void (*)(Word* out, const Word* const* arguments,
                             std::size_t count);
  // The partial derivative with respect to argument `k` at each case, for
  // work that tunes constants; null where a table gives none.
  using Partial = void (*)(Word* out, const Word* const* arguments,
                           std::size_t k, std::size_t count);

  const char* Name;   // in lists and in the formula's calls: "pdiv"
  const char* Token;  // as programs print and read it: "%"
  std::uint32_t Arity;
  Operation Apply;
  Notation Infix = Notation::Call;
  Partial Derivative = nullptr;
  // The function of one argument costs more than a look-up (a call of the
  // C library per value): its values on a variable, or on such a value,
  // are computed once per set of cases and kept.
  bool Remember = false;
};

// An allocator of storage aligned to 64 bytes, a cache line: the columns
// and blocks of the case evaluator, whose vector loads and stores then
// never straddle two lines.
template <typename T>
struct LineAligned {
  using value_type = T;
  static constexpr std::align_val_t Alignment{64};
  LineAligned() = default;
  template <typename U>
  LineAligned(const LineAligned<U>& /*other*/) {}
  T* allocate(std::size_t n) {
    return static_cast<T*>(::operator new(n * sizeof(T), Alignment));
  }
  void deallocate(T* p, std::size_t /*n*/) { ::operator delete(p, Alignment); }
  template <typename U>
  bool operator==(const LineAligned<U>& /*other*/) const {
    return true;
  }
  template <typename U>
  bool operator!=(const LineAligned<U>& /*other*/) const {
    return false;
  }
};

template <ValueType Kind>
class CaseProblem : public Problem {
 public:
  using Word = typename ColumnOf<Kind>::Word;
  using Function = CaseFunction<Word>;
  using Column = std::vector<Word, LineAligned<Word>>;
  // Computes a function over `count` words: out[i] from arguments[a][i].
  using Operation = typename Function::Operation;

  // The cases as rows, inputs in variable order.
  struct Case {
    std::vector<double> Inputs;
    double Target = 0;
  };

  // Cases a block holds (for Boolean values, words of 64 cases).
  static constexpr std::size_t Block = 256;
  // The blocks of one program go to the threads when its set of cases has
  // ParallelWords words or more, BlocksPerShare blocks to a share. By
  // default only past a million: bench/threads_bench.cc finds no gain up to
  // 400,000 cases, where the case errors' sum in case order, on one thread,
  // takes most of a measure of a short program.
  static constexpr std::size_t DefaultParallelWords = std::size_t{1} << 20;
  static constexpr std::size_t BlocksPerShare = 16;

  CaseProblem() { Type = Kind; }

  // The primitives.
  void AddFunction(const std::string& name, const std::string& token,
                   std::uint32_t arity, Operation operation,
                   Notation infix = Notation::Call, bool remember = false) {
    if (arity == 0 || arity > MaxArity) {
      FatalError("CaseProblem: the function '" + name + "' takes " +
                 std::to_string(arity) + " arguments; 1 to " +
                 std::to_string(MaxArity) + " are possible");
    }
    Functions.push_back({name, token, arity, infix});
    operations_.push_back({operation, arity, remember && arity == 1});
  }
  // A function of a table, under its own name and token.
  void AddFunction(const Function& function) {
    AddFunction(function.Name, function.Token, function.Arity, function.Apply,
                function.Infix, function.Remember);
  }
  void AddVariable(const std::string& name, const std::string& token) {
    Terminals.push_back({name, token, 0, Notation::Call});
  }
  // Forgets every function and variable, to choose them afresh in SetUp.
  void ClearPrimitives() {
    Functions.clear();
    Terminals.clear();
    operations_.clear();
  }

  // Sets the training (or test) cases. Boolean inputs and targets are 0 or
  // not 0.
  void SetCases(const std::vector<Case>& cases, bool test = false) {
    std::vector<std::vector<double>> inputs(
        cases.empty() ? 0 : cases[0].Inputs.size(),
        std::vector<double>(cases.size()));
    std::vector<double> targets(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      for (std::size_t k = 0; k < inputs.size(); ++k) {
        inputs[k][i] = cases[i].Inputs[k];
      }
      targets[i] = cases[i].Target;
    }
    SetColumns(std::move(inputs), std::move(targets), test);
  }
  // The same from columns: inputs[k][i] is variable k of case i.
  // REQUIRES: every column has targets.size() values.
  void SetColumns(std::vector<std::vector<double>> inputs,
                  std::vector<double> targets, bool test = false) {
    (test ? test_ : training_) = Pack(std::move(inputs), std::move(targets));
  }
  // The training (or test) cases as rows.
  std::vector<Case> Cases(bool test = false) const {
    const Columns& set = test ? test_ : training_;
    std::vector<Case> rows(set.Count);
    for (std::size_t i = 0; i < set.Count; ++i) {
      rows[i].Inputs = InputsOf(set, i);
      rows[i].Target = set.Targets[i];
    }
    return rows;
  }

  std::size_t ParallelWords = DefaultParallelWords;

  CaseMeasure Measuring = CaseMeasure::SumOfErrors;
  double HitTolerance = 0;  // a case with an error this small is a hit
  // Real values: each program's output is measured as A + B * output, the
  // least-squares line through it on the training cases (FitLinearScale),
  // on the training and the test cases and on new inputs alike.
  bool LinearScaling = false;
  double ErrorCap = INFINITY;
  double ErrorFloor = 0;

  // The error of one case: |output - target|, ErrorCap for a NaN, an
  // infinity or an error of ErrorCap or more, and 0 below ErrorFloor. For
  // Boolean values a case's error is 1 when the output differs from the
  // target and 0 when it does not, and hits are the cases without an error.
  double CaseError(double output, double target) const {
    return CaseErrorOf(output, target, ErrorCap, ErrorFloor);
  }

  // The fitness of a program with these case errors (`count` of them), and
  // its hits: by Measuring, unless a problem measures otherwise.
  virtual double Combine(const double* errors, std::size_t count,
                         std::uint64_t& hits) const {
    // The sum case by case, in order, and the hits beside it: the count
    // costs nothing while each addition waits for the one before.
    double sum = 0;
    std::uint64_t within = 0;
    const double tolerance = HitTolerance;
    if (Measuring == CaseMeasure::Hits) {
      within = CountAtMost(errors, count, tolerance);
    } else if (Measuring != CaseMeasure::SumOfErrors &&
               Measuring != CaseMeasure::IdealLessErrors) {
      for (std::size_t i = 0; i < count; ++i) {
        const double error = errors[i];
        sum += error * error;
        within += error <= tolerance ? 1 : 0;
      }
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        const double error = errors[i];
        sum += error;
        within += error <= tolerance ? 1 : 0;
      }
    }
    hits = within;
    switch (Measuring) {
      case CaseMeasure::Hits:
        return static_cast<double>(hits);
      case CaseMeasure::RootMeanSquareError:
        return count == 0 ? 0 : std::sqrt(sum / static_cast<double>(count));
      case CaseMeasure::IdealLessErrors:
        return IdealFitness - sum;
      case CaseMeasure::MeanSquareError:
        return count == 0 ? 0 : sum / static_cast<double>(count);
      case CaseMeasure::NormalisedMeanSquareError:
      case CaseMeasure::RSquared: {
        const Scratch* measured = scratch_[WorkerIndex()].get();
        const double variance = measured == nullptr ? 1 : measured->Variance;
        const double nmse =
            count == 0 ? 0 : sum / static_cast<double>(count) / variance;
        return Measuring == CaseMeasure::RSquared ? 1 - nmse : nmse;
      }
      case CaseMeasure::SumOfErrors:
        break;
    }
    return sum;
  }

  // The targets of the training (or test) cases, in case order.
  const std::vector<double>& CaseTargets(bool test = false) const {
    return (test ? test_ : training_).Targets;
  }

  // The scale of `root`'s output: its least-squares line on the training
  // cases with LinearScaling, else A = 0 and B = 1.
  LinearScale ScaleOf(const Gene& root) {
    if (!ScalesOutputs()) return LinearScale();
    std::vector<double> outputs;
    OutputsOn(root, training_, outputs);
    return FitLinearScale(outputs.data(), training_.Targets.data(),
                          training_.Count);
  }

  // The scale `root` is shown and stored with (a record's, a formula's):
  // ScaleOf, unless a problem measures a program in another form than its
  // own (its constants tuned for the measure alone).
  virtual LinearScale ShownScale(const Gene& root) { return ScaleOf(root); }

  bool MeasuresConcurrently() const override { return true; }

  std::uint64_t CaseCount() const override { return training_.Count; }
  std::uint64_t TestCaseCount() const override { return test_.Count; }

  double Measure(const Gene& root, std::uint32_t /*evaluations*/) override {
    return Score(root, training_, nullptr);
  }
  double MeasureTest(const Gene& root, std::uint32_t /*evaluations*/) override {
    return Score(root, test_, nullptr);
  }
  Explanation Explain(const Gene& root,
                      std::uint32_t /*evaluations*/) override {
    return ExplainOn(root, training_);
  }
  Explanation ExplainTest(const Gene& root,
                          std::uint32_t /*evaluations*/) override {
    return ExplainOn(root, test_);
  }

  // The program's output for every case of the training (or test) set, in
  // case order (Boolean outputs as 0 and 1).
  std::vector<double> Outputs(const Gene& root, bool test = false) {
    std::vector<double> outputs;
    ScaledOutputsOn(root, test ? test_ : training_, outputs);
    return outputs;
  }

  // On new inputs, real outputs are Saturated: never an infinity.
  bool Outputs(const Gene& root, const std::vector<std::vector<double>>& rows,
               std::vector<double>& outputs) override {
    std::vector<std::vector<double>> inputs(Terminals.size(),
                                            std::vector<double>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (std::size_t k = 0; k < inputs.size() && k < rows[i].size(); ++k) {
        inputs[k][i] = rows[i][k];
      }
    }
    const Columns set =
        Pack(std::move(inputs), std::vector<double>(rows.size()));
    ScaledOutputsOn(root, set, outputs);
    if constexpr (RealWords) {
      for (double& output : outputs) output = Saturated(output);
    }
    return true;
  }

 private:
  // A set of cases as columns of words: one per variable, and the targets.
  struct Columns {
    std::size_t Count = 0;  // cases
    std::size_t Words = 0;  // words per column
    std::vector<Column> Inputs;
    Column TargetWords;
    std::vector<double> Targets;
    // The inputs as given, for the value types whose words differ from
    // them.
    std::vector<std::vector<double>> Given;
    // The targets' mean square deviation from their mean, 1 where that is
    // 0 (the divisor of the normalised mean square error).
    double Variance = 1;
    // The targets' sum, in case order.
    double TargetSum = 0;
    // Values of remembered functions (CaseFunction::Remember) on a column
    // of the set, an input's or one of these.
    struct Remembered {
      Operation Apply;
      const Word* Argument;
      Column Values;
    };
    mutable std::vector<Remembered> Kept;
    mutable std::size_t KeptWords = 0;
  };

  static constexpr bool Boolean = Kind == ValueType::Boolean;
  static constexpr bool RealWords = Kind == ValueType::Real;

  // A value as a word: for 32-bit unsigned integers, a value outside 0 to
  // 2^32 - 1 (or not a number) gives 0.
  static Word ToWord(double value) {
    if constexpr (Kind == ValueType::Unsigned32) {
      return value >= 0 && value < 4294967296.0 ? static_cast<Word>(value) : 0;
    } else {
      return value;
    }
  }

  static std::vector<double> InputsOf(const Columns& set, std::size_t i) {
    std::vector<double> inputs;
    if constexpr (RealWords) {
      for (const Column& column : set.Inputs) inputs.push_back(column[i]);
    } else {
      for (const std::vector<double>& column : set.Given) {
        inputs.push_back(column[i]);
      }
    }
    return inputs;
  }

  static Column PackColumn(const std::vector<double>& values,
                           std::size_t words) {
    Column column(words, Word{});
    for (std::size_t i = 0; i < values.size(); ++i) {
      if constexpr (Boolean) {
        if (values[i] != 0) column[i / 64] |= std::uint64_t{1} << (i % 64);
      } else {
        column[i] = ToWord(values[i]);
      }
    }
    return column;
  }

  static Columns Pack(std::vector<std::vector<double>> inputs,
                      std::vector<double> targets) {
    Columns set;
    set.Count = targets.size();
    set.Words = Boolean ? (set.Count + 63) / 64 : set.Count;
    for (const std::vector<double>& column : inputs) {
      set.Inputs.push_back(PackColumn(column, set.Words));
    }
    if constexpr (!RealWords) {
      set.Given = std::move(inputs);
      set.TargetWords = PackColumn(targets, set.Words);
    }
    set.Targets = std::move(targets);
    if (set.Count > 0) {
      double mean = 0, variance = 0;
      for (const double t : set.Targets) mean += t;
      set.TargetSum = mean;
      mean /= static_cast<double>(set.Count);
      for (const double t : set.Targets) variance += (t - mean) * (t - mean);
      variance /= static_cast<double>(set.Count);
      set.Variance = variance > 0 && std::isfinite(variance) ? variance : 1;
    }
    return set;
  }

  Word ConstantWord(std::uint32_t index) const {
    return WordOf(Constant(index));
  }
  static Word WordOf(double value) {
    if constexpr (Boolean) {
      return value != 0 ? ~std::uint64_t{0} : 0;
    } else {
      return ToWord(value);
    }
  }

  // One step of a compiled program: a variable's column, a constant, or a
  // function applied to the values the steps before it left.
  // A call of an ADF is compiled in place: its arguments' steps, then its
  // body's, whose argument terminals take the arguments' values (a Ref to
  // a buffer, or the column or constant itself), then a Return that leaves
  // the body's value in the place of the arguments'.
  enum class StepKind : std::uint8_t { Column, Constant, Apply, Ref, Return };
  struct Step {
    StepKind Does;
    std::uint32_t Arity;   // Apply; Return: the call's arguments
    const Word* Column;    // Column: the column; Return: the value's, if one
    std::uint32_t Buffer;  // Constant and Apply: the buffer of the value;
                           // Ref and Return: the buffer it lies in
    Operation Apply;       // Apply
    Word Value;            // Constant
  };

  struct Operator {
    Operation Apply;
    std::uint32_t Arity;
    bool Remember;
  };

  // A value the compiled program holds: made by steps Start to Step, the
  // last, and kept in Buffer.
  struct Held {
    std::uint32_t Start;
    std::uint32_t Step;
    std::uint32_t Buffer;
  };

  // What measuring a program writes: one per thread.
  struct Scratch {
    // The compiled program, the values it holds while compiling, its free
    // buffers and their count.
    std::vector<Step> Steps;
    std::vector<Held> Holding;
    std::vector<std::uint32_t> Free;
    std::uint32_t Buffers = 0;
    // The run's stack and its blocks, and the case errors.
    std::vector<const Word*> Height;
    Column Blocks;
    std::vector<double> Errors;
    // The outputs of a program that is scaled, before its scale, and the
    // variance of the targets measured.
    std::vector<double> Scaled;
    double Variance = 1;
    // The trees of the program compiled, for its calls.
    std::vector<const Gene*> Trees;
  };

  Scratch& ScratchOf(unsigned worker) {
    std::unique_ptr<Scratch>& scratch = scratch_[worker];
    if (scratch == nullptr) scratch = std::make_unique<Scratch>();
    return *scratch;
  }
  Scratch& Mine() { return ScratchOf(WorkerIndex()); }

  static std::uint32_t TakeBuffer(Scratch& s) {
    if (s.Free.empty()) return s.Buffers++;
    const std::uint32_t buffer = s.Free.back();
    s.Free.pop_back();
    return buffer;
  }
  static void Drop(Scratch& s, std::size_t values) {
    for (std::size_t k = 0; k < values; ++k) {
      if (s.Holding.back().Buffer != NoBuffer) {
        s.Free.push_back(s.Holding.back().Buffer);
      }
      s.Holding.pop_back();
    }
  }
  static void PushConstant(Scratch& s, Word value) {
    PushConstant(s, value, static_cast<std::uint32_t>(s.Steps.size()));
  }
  static void PushConstant(Scratch& s, Word value, std::uint32_t start) {
    NewStep(s, StepKind::Constant, start, TakeBuffer(s)).Value = value;
  }
  // Appends a step and holds its value. The fields are written one by one
  // in place: a step built whole elsewhere and copied in is read back
  // before its parts are stored, which stalls the processor.
  static Step& NewStep(Scratch& s, StepKind does, std::uint32_t start,
                       std::uint32_t buffer) {
    s.Holding.emplace_back();
    Held& held = s.Holding.back();
    held.Start = start;
    held.Step = static_cast<std::uint32_t>(s.Steps.size());
    held.Buffer = buffer;
    s.Steps.emplace_back();
    Step& step = s.Steps.back();
    step.Does = does;
    step.Buffer = buffer;
    return step;
  }

  // Compiles `root` for a set of `variables` columns. The nodes are taken
  // from the last to the first, so that each function finds its arguments
  // on top of the values held, the first on top; the steps keep that order,
  // and run with a stack that grows downwards. A function node whose
  // arguments do not match its arity, and a value the problem does not
  // know, give zeros; a function of constants becomes its value. Each
  // constant and function value has a buffer that no value held at the
  // same time shares, so that no operation writes one of its arguments.
  void Compile(const Gene& root, const Columns& set, Scratch& s) {
    s.Steps.clear();
    s.Holding.clear();
    s.Free.clear();
    s.Buffers = 0;
    if (ADFs > 0) s.Trees = TreesOf(root);
    CompileTree(root, set, 0, nullptr, s);
    if (s.Height.size() < s.Steps.size()) s.Height.resize(s.Steps.size());
  }

  // Where a value held lies, for the argument terminals bound to it.
  struct Binding {
    StepKind Does;  // Column, Constant or Ref
    const Word* Column;
    Word Value;
    std::uint32_t Buffer;
  };
  static Binding BindingOf(const Held& held, const Scratch& s) {
    const Step& step = s.Steps[held.Step];
    if (step.Does == StepKind::Column ||
        (step.Does == StepKind::Return && step.Column != nullptr)) {
      return {StepKind::Column, step.Column, Word{}, NoBuffer};
    }
    if (step.Does == StepKind::Constant) {
      return {StepKind::Constant, nullptr, step.Value, NoBuffer};
    }
    return {StepKind::Ref, nullptr, Word{}, step.Buffer};
  }

  // Compiles tree `tree` (0, or the body of ADF tree - 1, its arguments
  // bound to `bound`).
  void CompileTree(const Gene& root, const Columns& set, std::uint32_t tree,
                   const Binding* bound, Scratch& s) {
    const std::size_t variables = set.Inputs.size();
    const std::size_t functions = operations_.size();
    for (const Gene* node = &root + root.Size; node-- != &root;) {
      const std::uint32_t label = node->Value;
      if (ADFs > 0 && CompileAdfNode(*node, set, tree, bound, s)) continue;
      if (label >= 1 && label <= functions) {
        const Operator& op = operations_[label - 1];
        std::size_t arguments = 0;
        for (const Gene* a = node + 1; a < node->End(); a += a->Size) {
          ++arguments;
        }
        const auto start = static_cast<std::uint32_t>(
            arguments == 0 ? s.Steps.size()
                           : s.Holding[s.Holding.size() - arguments].Start);
        if (arguments != op.Arity) {
          // The arguments' steps go too: they would leave values nobody
          // takes.
          Drop(s, arguments);
          s.Steps.resize(start);
          PushConstant(s, Word{});
          continue;
        }
        bool constant = true;
        for (std::size_t a = 0; a < arguments; ++a) {
          constant = constant &&
                     s.Steps[s.Holding[s.Holding.size() - 1 - a].Step].Does ==
                         StepKind::Constant;
        }
        if (constant) {
          // The arguments are the last steps, the first argument last.
          const Word* values[MaxArity];
          for (std::size_t a = 0; a < arguments; ++a) {
            values[a] = &s.Steps[s.Steps.size() - 1 - a].Value;
          }
          Word value{};
          op.Apply(&value, values, 1);
          Drop(s, arguments);
          s.Steps.resize(start);
          PushConstant(s, value);
          continue;
        }
        if (op.Remember) {
          const Step& argument = s.Steps[s.Holding.back().Step];
          const Word* kept = argument.Does == StepKind::Column
                                 ? KeptValues(set, op.Apply, argument.Column)
                                 : nullptr;
          if (kept != nullptr) {
            Drop(s, 1);
            s.Steps.resize(start);
            NewStep(s, StepKind::Column, start, NoBuffer).Column = kept;
            continue;
          }
        }
        Drop(s, arguments);
        Step& step = NewStep(s, StepKind::Apply, start, TakeBuffer(s));
        step.Arity = op.Arity;
        step.Apply = op.Apply;
      } else if (label > functions && label - functions - 1 < variables) {
        NewStep(s, StepKind::Column, static_cast<std::uint32_t>(s.Steps.size()),
                NoBuffer)
            .Column = set.Inputs[label - functions - 1].data();
      } else if (label >= ERCBase && label - ERCBase < ConstantRange) {
        PushConstant(s, ConstantWord(label - ERCBase));
      } else if (RealConstants && IsPooled(label)) {
        PushConstant(s, WordOf(PooledValue(label)));
      } else {
        PushConstant(s, Word{});
      }
    }
  }

  // Compiles `node` of tree `tree` when it is a call or an argument
  // terminal; false for any other node.
  bool CompileAdfNode(const Gene& node, const Columns& set, std::uint32_t tree,
                      const Binding* bound, Scratch& s) {
    const std::uint32_t label = node.Value;
    const std::uint32_t called = CalledADF(label);
    if (called < ADFs) {
      CompileCall(node, called, set, tree, s);
      return true;
    }
    const std::uint32_t argument = ArgumentOf(label);
    if (argument >= MaxADFArguments) return false;
    if (tree == 0 || argument >= ADFArities[tree - 1]) {
      PushConstant(s, Word{});
      return true;
    }
    const Binding& b = bound[argument];
    const auto start = static_cast<std::uint32_t>(s.Steps.size());
    if (b.Does == StepKind::Column) {
      NewStep(s, StepKind::Column, start, NoBuffer).Column = b.Column;
    } else if (b.Does == StepKind::Constant) {
      PushConstant(s, b.Value);
    } else {
      NewStep(s, StepKind::Ref, start, NoBuffer).Buffer = b.Buffer;
    }
    return true;
  }

  // Compiles a call of ADF `called` at `node` of tree `tree`, whose
  // arguments' values are held on top, the first on top. A call that tree
  // may not make, or whose arguments do not match the ADF's, gives zeros; a
  // body whose value is a constant makes the call that constant.
  void CompileCall(const Gene& node, std::uint32_t called, const Columns& set,
                   std::uint32_t tree, Scratch& s) {
    const std::size_t arguments = node.Arity();
    const auto start = static_cast<std::uint32_t>(
        arguments == 0 ? s.Steps.size()
                       : s.Holding[s.Holding.size() - arguments].Start);
    if ((tree != 0 && called + 1 >= tree) || arguments != ADFArities[called]) {
      Drop(s, arguments);
      s.Steps.resize(start);
      PushConstant(s, Word{});
      return;
    }
    Binding bound[MaxADFArguments];
    std::uint32_t owned[MaxADFArguments];
    for (std::size_t a = 0; a < arguments; ++a) {
      const Held& held = s.Holding[s.Holding.size() - 1 - a];
      bound[a] = BindingOf(held, s);
      owned[a] = held.Buffer;
    }
    CompileTree(*s.Trees[called + 1], set, called + 1, bound, s);
    const Held result = s.Holding.back();
    const Binding value = BindingOf(result, s);
    if (value.Does == StepKind::Constant) {
      Drop(s, arguments + 1);
      s.Steps.resize(start);
      PushConstant(s, value.Value);
      return;
    }
    // The value's buffer stays; a value that is an argument's takes the
    // argument's buffer over.
    std::uint32_t keeps = result.Buffer;
    s.Holding.pop_back();
    for (std::size_t a = 0; a < arguments; ++a) {
      if (owned[a] != NoBuffer && owned[a] == value.Buffer) {
        keeps = owned[a];
      } else if (owned[a] != NoBuffer) {
        s.Free.push_back(owned[a]);
      }
      s.Holding.pop_back();
    }
    Step& step = NewStep(s, StepKind::Return, start, keeps);
    step.Arity = static_cast<std::uint32_t>(arguments);
    step.Column = value.Does == StepKind::Column ? value.Column : nullptr;
    step.Buffer = value.Buffer;
  }

  // The values of `apply` on `argument`, a column of `set`, computed the
  // first time they are asked for; null once the set keeps as many words
  // as KeptLimit allows. The values are the operation's on the column, so
  // a program's values do not depend on whether they were kept.
  const Word* KeptValues(const Columns& set, Operation apply,
                         const Word* argument) {
    std::lock_guard<std::mutex> hold(keeping_);
    for (const typename Columns::Remembered& kept : set.Kept) {
      if (kept.Apply == apply && kept.Argument == argument) {
        return kept.Values.data();
      }
    }
    if (set.Kept.size() >= KeptColumns ||
        set.KeptWords + set.Words > KeptWordLimit) {
      return nullptr;
    }
    Column values(set.Words);
    apply(values.data(), &argument, set.Words);
    set.KeptWords += set.Words;
    set.Kept.push_back({apply, argument, std::move(values)});
    return set.Kept.back().Values.data();
  }

  // Runs the program compiled in `program` over `count` words from word
  // `first` of its set, with the stack and blocks of `work` (which may be
  // `program`); returns its values there.
  static const Word* RunBlock(const Scratch& program, Scratch& work,
                              std::size_t first, std::size_t count) {
    const Word** top = work.Height.data() + program.Steps.size();
    for (const Step& step : program.Steps) {
      switch (step.Does) {
        case StepKind::Column:
          *--top = step.Column + first;
          break;
        case StepKind::Constant: {
          Word* out = &work.Blocks[step.Buffer * Block];
          for (std::size_t i = 0; i < count; ++i) out[i] = step.Value;
          *--top = out;
          break;
        }
        case StepKind::Apply: {
          Word* out = &work.Blocks[step.Buffer * Block];
          step.Apply(out, top, count);
          top += step.Arity;
          *--top = out;
          break;
        }
        case StepKind::Ref:
          *--top = &work.Blocks[step.Buffer * Block];
          break;
        case StepKind::Return: {
          const Word* value = *top;
          top += step.Arity + 1;
          *--top = value;
          break;
        }
      }
    }
    return *top;
  }

  // Makes room in `work` to run the program compiled in `program`.
  static void MakeRoom(const Scratch& program, Scratch& work) {
    if (work.Blocks.size() < program.Buffers * Block) {
      work.Blocks.resize(program.Buffers * Block);
    }
    if (work.Height.size() < program.Steps.size()) {
      work.Height.resize(program.Steps.size());
    }
  }

  // Calls `use(first, count, values)` for each block of `set`, with the
  // program's values for words [first, first + count), compiling it in
  // `s`: in order, or, for a set of ParallelWords words or more, on the
  // threads at once and in no fixed order.
  template <typename Use>
  void Run(const Gene& root, const Columns& set, Scratch& s, Use use) {
    Compile(root, set, s);
    MakeRoom(s, s);
    const std::size_t blocks = (set.Words + Block - 1) / Block;
    if (set.Words >= ParallelWords && Threads() > 1 && !InParallel()) {
      const std::size_t shares = (blocks + BlocksPerShare - 1) / BlocksPerShare;
      ParallelFor(shares, [&](std::size_t share) {
        Scratch& work = Mine();
        MakeRoom(s, work);
        const std::size_t last =
            std::min(set.Words, (share + 1) * BlocksPerShare * Block);
        for (std::size_t first = share * BlocksPerShare * Block; first < last;
             first += Block) {
          const std::size_t count = std::min(Block, last - first);
          use(first, count, RunBlock(s, work, first, count));
        }
      });
      return;
    }
    for (std::size_t first = 0; first < set.Words; first += Block) {
      const std::size_t count = std::min(Block, set.Words - first);
      use(first, count, RunBlock(s, s, first, count));
    }
  }

  void OutputsOn(const Gene& root, const Columns& set,
                 std::vector<double>& outputs) {
    outputs.resize(set.Count);
    Run(root, set, Mine(),
        [&](std::size_t first, std::size_t count, const Word* out) {
          for (std::size_t w = 0; w < count; ++w) {
            if constexpr (Boolean) {
              for (std::size_t b = 0;
                   b < 64 && 64 * (first + w) + b < set.Count; ++b) {
                outputs[64 * (first + w) + b] =
                    static_cast<double>((out[w] >> b) & 1u);
              }
            } else {
              outputs[first + w] = static_cast<double>(out[w]);
            }
          }
        });
  }

  bool ScalesOutputs() const { return RealWords && LinearScaling; }

  // The outputs on `set`, scaled by the line fitted on the training cases
  // where LinearScaling asks for it.
  void ScaledOutputsOn(const Gene& root, const Columns& set,
                       std::vector<double>& outputs) {
    if (!ScalesOutputs()) {
      OutputsOn(root, set, outputs);
      return;
    }
    const LinearScale scale =
        &set == &training_ ? LinearScale() : ScaleOf(root);
    OutputsOn(root, set, outputs);
    if (&set == &training_) {
      ApplyScale(FitLinearScale(outputs.data(), set.Targets.data(), set.Count),
                 outputs);
    } else {
      ApplyScale(scale, outputs);
    }
  }
  static void ApplyScale(const LinearScale& scale,
                         std::vector<double>& outputs) {
    for (double& output : outputs) output = scale.A + scale.B * output;
  }

  double Score(const Gene& root, const Columns& set, Explanation* explained) {
    const std::size_t n = set.Count;
    Scratch& s = Mine();
    s.Variance = set.Variance;
    if constexpr (Boolean) {
      if (explained == nullptr && (Measuring == CaseMeasure::SumOfErrors ||
                                   Measuring == CaseMeasure::Hits ||
                                   Measuring == CaseMeasure::IdealLessErrors)) {
        // 64 cases a word: the wrong ones are the bits that differ.
        std::atomic<std::uint64_t> wrong{0};
        Run(root, set, s,
            [&](std::size_t first, std::size_t count, const Word* out) {
              for (std::size_t w = 0; w < count; ++w) {
                std::uint64_t differ = out[w] ^ set.TargetWords[first + w];
                if (first + w + 1 == set.Words && n % 64 != 0) {
                  differ &= (std::uint64_t{1} << (n % 64)) - 1;
                }
                wrong.fetch_add(
                    static_cast<std::uint64_t>(__builtin_popcountll(differ)),
                    std::memory_order_relaxed);
              }
            });
        const std::uint64_t count = wrong.load(std::memory_order_relaxed);
        return Measuring == CaseMeasure::Hits ? static_cast<double>(n - count)
                                              : static_cast<double>(count);
      }
    }
    std::vector<double>& errors = s.Errors;
    errors.resize(n);
    if (ScalesOutputs()) {
      // The outputs, their line and the errors of the scaled outputs, in
      // one pass over the outputs after the line's.
      const bool training = &set == &training_;
      const LinearScale scale = training ? LinearScale() : ScaleOf(root);
      // The outputs' sum is added up as they are copied, where the blocks
      // come in order.
      std::vector<double>& outputs = s.Scaled;
      outputs.resize(n);
      const bool inOrder =
          !(set.Words >= ParallelWords && Threads() > 1 && !InParallel());
      double sum = 0;
      Run(root, set, s,
          [&](std::size_t first, std::size_t count, const Word* out) {
            double* to = outputs.data() + first;
            if (inOrder) {
              // Held here, not through the reference, which the stores
              // might alias.
              double total = sum;
              for (std::size_t w = 0; w < count; ++w) {
                to[w] = out[w];
                total += out[w];
              }
              sum = total;
            } else {
              std::copy(out, out + count, to);
            }
          });
      if (training && !inOrder) {
        for (std::size_t i = 0; i < n; ++i) sum += outputs[i];
      }
      const LinearScale line =
          training ? FitLinearScaleWithSums(outputs.data(), set.Targets.data(),
                                            n, sum, set.TargetSum)
                   : scale;
      ScaledCaseErrors(s.Scaled.data(), line.A, line.B, set.Targets.data(), n,
                       ErrorCap, ErrorFloor, errors.data());
    } else if constexpr (RealWords) {
      Run(root, set, s,
          [&](std::size_t first, std::size_t count, const Word* out) {
            CaseErrors(out, set.Targets.data() + first, count, ErrorCap,
                       ErrorFloor, errors.data() + first);
          });
    } else {
      std::vector<double> outputs;
      OutputsOn(root, set, outputs);
      for (std::size_t i = 0; i < n; ++i) {
        errors[i] = Boolean ? (outputs[i] != (set.Targets[i] != 0 ? 1 : 0))
                            : CaseError(outputs[i], set.Targets[i]);
      }
    }
    if (explained != nullptr) {
      std::vector<double> outputs;
      ScaledOutputsOn(root, set, outputs);
      if constexpr (RealWords) {
        // The test cases are new inputs to the program; their errors are
        // those of the outputs as computed, the cap making them the same.
        if (&set != &training_) {
          for (double& output : outputs) output = Saturated(output);
        }
      }
      for (std::size_t i = 0; i < n; ++i) {
        explained->Cases.push_back(
            {InputsOf(set, i), outputs[i], set.Targets[i], errors[i]});
      }
    }
    std::uint64_t hits = 0;
    const double fitness = Combine(errors.data(), n, hits);
    if (explained != nullptr) {
      explained->Fitness = fitness;
      explained->Hits = hits;
    }
    return fitness;
  }

  Explanation ExplainOn(const Gene& root, const Columns& set) {
    Explanation explanation;
    Score(root, set, &explanation);
    explanation.Note = MeasureNote;
    return explanation;
  }

  static constexpr std::size_t MaxArity = 16;
  // At most so many remembered columns and words of them per set of cases.
  static constexpr std::size_t KeptColumns = 64;
  static constexpr std::size_t KeptWordLimit = std::size_t{1} << 22;
  static constexpr std::uint32_t NoBuffer = ~std::uint32_t{0};

  std::vector<Operator> operations_;
  Columns training_;
  Columns test_;
  // The scratch of each thread by WorkerIndex, made when first needed.
  std::vector<std::unique_ptr<Scratch>> scratch_ =
      std::vector<std::unique_ptr<Scratch>>(MaxThreads);
  // Guards the remembered columns of both sets; a problem copied or
  // moved has a lock of its own.
  struct Lock : std::mutex {
    Lock() = default;
    Lock(const Lock& /*other*/) {}
    Lock& operator=(const Lock& /*other*/) { return *this; }
  };
  Lock keeping_;
};

#endif  // GP_KERNEL_CASE_PROBLEM_H_
