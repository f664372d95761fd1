#ifndef GP_KERNEL_CASE_PROBLEM_H_
#define GP_KERNEL_CASE_PROBLEM_H_

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "kernel/fatal.h"
#include "kernel/gene.h"
#include "kernel/primitives.h"
#include "kernel/problem.h"

// A problem measured on fitness cases, each case a row of input values and
// a target: symbolic regression, Boolean functions, and the built-in
// problem. A program is evaluated once per measure, one node at a time over
// all the cases at once (for Boolean values, 64 cases per machine word),
// and its outputs are compared with the targets.
//
// A problem built on it names its value type, adds its functions with the
// operation that computes each over whole columns, its variables (input
// column k is the k-th variable added) and optionally constants, fills
// Training (and Test) with SetCases, and chooses how case errors make the
// fitness: Measuring (the sum of errors, their root mean square, hits, or
// IdealFitness less the sum) with an optional cap on a case's error, or its
// own Combine.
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
};

template <ValueType Kind>
class CaseProblem : public Problem {
 public:
  using Word = typename ColumnOf<Kind>::Word;
  // Computes a function over `count` words: out[i] from arguments[a][i].
  using Operation = void (*)(Word* out, const Word* const* arguments,
                             std::size_t count);

  // The cases as rows, inputs in variable order.
  struct Case {
    std::vector<double> Inputs;
    double Target = 0;
  };

  CaseProblem() { Type = Kind; }

  // The primitives.
  void AddFunction(const std::string& name, const std::string& token,
                   std::uint32_t arity, Operation operation,
                   Notation infix = Notation::Call) {
    if (arity == 0 || arity > MaxArity) {
      FatalError("CaseProblem: the function '" + name + "' takes " +
                 std::to_string(arity) + " arguments; 1 to " +
                 std::to_string(MaxArity) + " are possible");
    }
    Functions.push_back({name, token, arity, infix});
    operations_.push_back({operation, arity});
    if (arity > maxArity_) maxArity_ = arity;
  }
  void AddVariable(const std::string& name, const std::string& token) {
    Terminals.push_back({name, token, 0, Notation::Call});
  }
  // Forgets every function and variable, to choose them afresh in SetUp.
  void ClearPrimitives() {
    Functions.clear();
    Terminals.clear();
    operations_.clear();
    maxArity_ = 1;
  }

  // Sets the training (or test) cases. Boolean inputs and targets are 0 or
  // not 0.
  void SetCases(std::vector<Case> cases, bool test = false) {
    (test ? test_ : training_) = Pack(std::move(cases));
  }
  const std::vector<Case>& Cases(bool test = false) const {
    return (test ? test_ : training_).Rows;
  }

  CaseMeasure Measuring = CaseMeasure::SumOfErrors;
  double HitTolerance = 0;  // a case with an error this small is a hit
  double ErrorCap = INFINITY;

  // The error of one case: |output - target|, at most ErrorCap, and
  // infinite (or ErrorCap) when that is not a finite number. For Boolean
  // values a case's error is 1 when the output differs from the target and
  // 0 when it does not, and hits are the cases without an error.
  double CaseError(double output, double target) const {
    double error = std::fabs(output - target);
    if (!std::isfinite(error)) error = INFINITY;
    return error > ErrorCap ? ErrorCap : error;
  }

  // The fitness of a program with these case errors (`count` of them), and
  // its hits: by Measuring, unless a problem measures otherwise.
  virtual double Combine(const double* errors, std::size_t count,
                         std::uint64_t& hits) const {
    double sum = 0;
    hits = 0;
    const bool squares = Measuring == CaseMeasure::RootMeanSquareError;
    for (std::size_t i = 0; i < count; ++i) {
      sum += squares ? errors[i] * errors[i] : errors[i];
      if (errors[i] <= HitTolerance) ++hits;
    }
    switch (Measuring) {
      case CaseMeasure::Hits:
        return static_cast<double>(hits);
      case CaseMeasure::RootMeanSquareError:
        return count == 0 ? 0 : std::sqrt(sum / static_cast<double>(count));
      case CaseMeasure::IdealLessErrors:
        return IdealFitness - sum;
      case CaseMeasure::SumOfErrors:
        break;
    }
    return sum;
  }

  std::uint64_t CaseCount() const override { return training_.Rows.size(); }
  std::uint64_t TestCaseCount() const override { return test_.Rows.size(); }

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
    const Columns& set = test ? test_ : training_;
    const Word* words = Run(root, set);
    std::vector<double> outputs(set.Rows.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      outputs[i] = Unpack(words, i);
    }
    return outputs;
  }

 private:
  // A set of cases as columns of words: one per variable, and the targets.
  struct Columns {
    std::vector<Case> Rows;
    std::vector<std::vector<Word>> Inputs;
    std::vector<Word> Targets;
    std::size_t Words = 0;  // words per column
  };

  static constexpr bool Boolean = Kind == ValueType::Boolean;

  // A value as a word: for 32-bit unsigned integers, a value outside 0 to
  // 2^32 - 1 (or not a number) gives 0.
  static Word ToWord(double value) {
    if constexpr (Kind == ValueType::Unsigned32) {
      return value >= 0 && value < 4294967296.0 ? static_cast<Word>(value) : 0;
    } else {
      return value;
    }
  }

  static double Unpack(const Word* words, std::size_t i) {
    if constexpr (Boolean) {
      return static_cast<double>((words[i / 64] >> (i % 64)) & 1u);
    } else {
      return static_cast<double>(words[i]);
    }
  }

  static Columns Pack(std::vector<Case> rows) {
    Columns set;
    const std::size_t n = rows.size();
    set.Words = Boolean ? (n + 63) / 64 : n;
    const std::size_t variables = rows.empty() ? 0 : rows[0].Inputs.size();
    set.Inputs.assign(variables, std::vector<Word>(set.Words, Word{}));
    set.Targets.assign(set.Words, Word{});
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = 0; k < variables; ++k) {
        Put(set.Inputs[k], i, rows[i].Inputs[k]);
      }
      Put(set.Targets, i, rows[i].Target);
    }
    set.Rows = std::move(rows);
    return set;
  }

  static void Put(std::vector<Word>& column, std::size_t i, double value) {
    if constexpr (Boolean) {
      if (value != 0) column[i / 64] |= std::uint64_t{1} << (i % 64);
    } else {
      column[i] = ToWord(value);
    }
  }

  // The words of a level of the evaluation: room for the arguments of one
  // node at that depth, made when a tree first reaches it.
  Word* Level(std::size_t depth, std::size_t words) {
    if (depth >= levels_.size()) levels_.resize(depth + 1);
    std::vector<Word>& level = levels_[depth];
    if (level.size() < maxArity_ * words) level.resize(maxArity_ * words);
    return level.data();
  }

  // The values of the subtree at `node` for every case of `set`: a column
  // of `set` itself for a variable, else written into `out`. A value the
  // problem does not know gives zeros.
  const Word* Evaluate(const Gene& node, const Columns& set, std::size_t depth,
                       Word* out) {
    const std::uint32_t label = node.Value;
    const std::size_t n = set.Words;
    if (label >= 1 && label <= operations_.size()) {
      Word* scratch = Level(depth, n);
      const Word* arguments[MaxArity];
      std::size_t a = 0;
      for (const Gene& argument : node.Arguments()) {
        if (a == MaxArity) {
          ++a;  // more arguments than any function takes
          break;
        }
        arguments[a] = Evaluate(argument, set, depth + 1, scratch + a * n);
        ++a;
      }
      const Operator& op = operations_[label - 1];
      if (a == op.Arity) {
        op.Apply(out, arguments, n);
        return out;
      }
    } else {
      const std::size_t variable = label - operations_.size() - 1;
      if (label > operations_.size() && variable < set.Inputs.size()) {
        return set.Inputs[variable].data();
      }
      if (label >= ERCBase && label - ERCBase < ConstantRange) {
        const Word value = ConstantWord(label - ERCBase);
        for (std::size_t i = 0; i < n; ++i) out[i] = value;
        return out;
      }
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = Word{};
    return out;
  }

  Word ConstantWord(std::uint32_t index) const {
    const double value = Constant(index);
    if constexpr (Boolean) {
      return value != 0 ? ~std::uint64_t{0} : 0;
    } else {
      return ToWord(value);
    }
  }

  const Word* Run(const Gene& root, const Columns& set) {
    if (root_.size() < set.Words) root_.resize(set.Words);
    return Evaluate(root, set, 0, root_.data());
  }

  double Score(const Gene& root, const Columns& set, Explanation* explained) {
    const Word* outputs = Run(root, set);
    const std::size_t n = set.Rows.size();
    errors_.resize(n);
    if constexpr (Boolean) {
      if (explained == nullptr &&
          Measuring != CaseMeasure::RootMeanSquareError) {
        // 64 cases a word: the wrong ones are the bits that differ.
        std::uint64_t wrong = 0;
        for (std::size_t w = 0; w < set.Words; ++w) {
          std::uint64_t differ = outputs[w] ^ set.Targets[w];
          if (w + 1 == set.Words && n % 64 != 0) {
            differ &= (std::uint64_t{1} << (n % 64)) - 1;
          }
          wrong += static_cast<std::uint64_t>(__builtin_popcountll(differ));
        }
        return Measuring == CaseMeasure::Hits ? static_cast<double>(n - wrong)
                                              : static_cast<double>(wrong);
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      const double output = Unpack(outputs, i);
      errors_[i] = Boolean ? (output != (set.Rows[i].Target != 0 ? 1 : 0))
                           : CaseError(output, set.Rows[i].Target);
      if (explained != nullptr) {
        explained->Cases.push_back(
            {set.Rows[i].Inputs, output, set.Rows[i].Target, errors_[i]});
      }
    }
    std::uint64_t hits = 0;
    const double fitness = Combine(errors_.data(), n, hits);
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

  struct Operator {
    Operation Apply;
    std::uint32_t Arity;
  };
  std::vector<Operator> operations_;
  Columns training_;
  Columns test_;
  std::vector<std::vector<Word>> levels_;
  std::vector<Word> root_;
  std::vector<double> errors_;
  std::uint32_t maxArity_ = 1;
};

#endif  // GP_KERNEL_CASE_PROBLEM_H_
