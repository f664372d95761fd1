#ifndef GP_PROBLEMS_BENCHMARKS_REGRESSION_H_
#define GP_PROBLEMS_BENCHMARKS_REGRESSION_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kernel/case_errors.h"
#include "kernel/case_problem.h"
#include "problems/benchmarks/case_sets.h"
#include "problems/tables.h"

// The real-valued symbolic regression problems: their function sets (of
// the real table, problems/tables.h), error rule and cases. They are case
// problems (kernel/case_problem.h), evaluated by its engine.

namespace benchmarks {

// How a set's constants are drawn at creation.
enum class ConstantKind {
  None,       // no constants
  Normal,     // N(0, 5^2)
  AnyFinite,  // any finite double
  Range5,     // uniform on [-5, 5]
};

// The constant of kind `kind` for a draw `draw` from 0 to range - 1, the
// draw's midpoint u = (draw + 0.5) / range standing for a uniform variate:
// Normal gives 5 z with z the standard normal quantile of u; AnyFinite
// gives a sign and a magnitude spread evenly in its logarithm from 1e-10 to
// 1e10 (the draw's low bit the sign); Range5 gives -5 + 10 u.
// REQUIRES: kind != None, draw < range.
double ConstantFromDraw(ConstantKind kind, std::uint32_t draw,
                        std::uint32_t range);

struct FunctionSet {
  std::string Name;
  std::vector<RealOp> Functions;
  ConstantKind Constants = ConstantKind::None;
};

// The named sets: koza, keijzer, korns, vlad-A, vlad-B, vlad-C.
const std::vector<FunctionSet>& FunctionSets();

// The named set `text`, or a set from a comma list of primitive names
// of tokens or names ("+,-,*,%,sin"), which takes its constants from `fallback`
// (the problem's own set). Returns an empty string and fills `set`, or returns
// a message naming the unknown name and listing the known ones, or naming a
// primitive listed twice.
std::string ParseFunctionSet(const std::string& text,
                             const FunctionSet& fallback, FunctionSet* set);

// The error of one case: |output - target|, with a NaN, an infinity or an
// error of 10^15 or more counted as 10^15 and one below 1.11e-15 as 0.
constexpr double ErrorCap = 1e15;
constexpr double ErrorFloor = 1.11e-15;
constexpr double HitError = 0.01;  // a case is a hit at this error or less

inline double CaseError(double output, double target) {
  return CaseErrorOf(output, target, ErrorCap, ErrorFloor);
}

// A measure of regression (--problem-set measure=NAME): how the case
// errors make the fitness, its order and ideal, the fitness that counts as
// a success, and the note's words for it.
struct MeasureChoice {
  const char* Name;
  CaseMeasure Measuring;
  FitnessOrder Order;
  double Ideal;
  double Success;
  const char* Fitness;
};

// sae (success: at most 0.01, every case a hit), mse (at most 1e-4), rmse
// (at most 0.01), nmse (at most 0.001) and r2 (at least 0.999).
const std::vector<MeasureChoice>& Measures();

// The measure called `name`, or null.
const MeasureChoice* FindMeasure(const std::string& name);

// Makes `problem` measure by `measure`, its outputs linearly scaled or not:
// its Measuring, Order, IdealFitness, SuccessFitness, LinearScaling and
// MeasureNote.
void UseRegressionMeasure(const MeasureChoice& measure, bool scaled,
                          CaseProblem<ValueType::Real>& problem);

// Fitness cases: points with their targets.
struct RealCases {
  Points Inputs;
  std::vector<double> Targets;
  std::size_t Size() const { return Targets.size(); }
};

// One classic problem, as its table gives it.
struct RegressionDefinition {
  const char* Name;
  const char* Summary;  // the target, in the table's notation
  std::size_t Variables;
  double (*Target)(const double* x);  // x[0] ... x[Variables - 1]
  SetDefinition Training;
  SetDefinition Test;  // Type None: the training set is the test set
  const char* FunctionSet;
};

// The 52 problems, in the order of the table.
const std::vector<RegressionDefinition>& RegressionProblems();

// The problem called `name`, or null.
const RegressionDefinition* FindRegressionProblem(const std::string& name);

// The training (or, with `test`, the test) cases of `definition`: its points
// and the target at each. With `runSeed`, drawn training points are those
// of the run of that seed: drawn by the same generator, seeded from
// "<problem>/training/<seed>" instead of "<problem>/training".
RealCases MakeCases(const RegressionDefinition& definition, bool test,
                    std::optional<std::uint32_t> runSeed = std::nullopt);

// The variable names of a problem with `count` variables: x, y, z for up to
// three, x1 ... x5 for more.
std::vector<std::string> VariableNames(std::size_t count);

}  // namespace benchmarks

#endif  // GP_PROBLEMS_BENCHMARKS_REGRESSION_H_
