#ifndef GP_PROBLEMS_BENCHMARKS_REGRESSION_H_
#define GP_PROBLEMS_BENCHMARKS_REGRESSION_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "problems/benchmarks/case_sets.h"

// The real-valued symbolic regression problems: their primitives, function
// sets, error rule, and an evaluator that runs a program one node at a time
// over a block of cases held in contiguous arrays.

namespace benchmarks {

// The real-valued primitives. Protected division gives 1 for a divisor of
// exactly 0; rlog is log |n| and 0 at n = 0; inv and sqrt are unprotected
// (a NaN or an infinity costs the case the capped error). Pow is n^m, the
// form the sets' n^c takes when c is a constant terminal.
enum class RealOp : std::uint8_t {
  Variable,
  Constant,
  Add,
  Sub,
  Mul,
  Div,
  Sin,
  Cos,
  Exp,
  Rlog,
  Inv,
  Neg,
  Sqrt,
  Square,
  Cube,
  Tan,
  Tanh,
  Pow,
  ExpNeg,
};

struct RealPrimitive {
  RealOp Op;
  const char* Name;   // as the formula writes a call: "pdiv"
  const char* Token;  // as programs print it: "%"
  int Arity;
};

// Every function primitive (Variable and Constant excluded), in a fixed
// order.
const std::vector<RealPrimitive>& RealFunctions();

// The primitive with the token or the name `name`, or null.
const RealPrimitive* FindRealFunction(const std::string& name);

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

// The standard normal quantile of p, 0 < p < 1, to a relative error below
// 1.2e-9 (a rational approximation in three regions).
double NormalQuantile(double p);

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
  const double error = output > target ? output - target : target - output;
  if (!(error < ErrorCap)) return ErrorCap;  // NaN or infinite too
  return error < ErrorFloor ? 0.0 : error;
}

// One instruction of a program in postfix order: its arguments come before
// it, the first argument first.
struct RealInstr {
  RealOp Op = RealOp::Constant;
  std::uint32_t Variable = 0;  // RealOp::Variable
  double Constant = 0.0;       // RealOp::Constant
};

// Appends the operation `op` to a postfix program whose last instructions
// are its arguments; when every argument is a constant, replaces them with
// the constant result, computed by the same code as a whole evaluation, so
// that a subtree without variables costs one value rather than one per case.
void AppendOperation(std::vector<RealInstr>& program, RealOp op);

// Fitness cases: points with their targets.
struct RealCases {
  Points Inputs;
  std::vector<double> Targets;
  std::size_t Size() const { return Targets.size(); }
};

// The summed error, hits and RMSE of a program over a case set.
struct RealScore {
  double ErrorSum = 0.0;
  std::size_t Hits = 0;
  double Rmse = 0.0;
};

// Evaluates postfix programs over case sets, a block of cases at a time:
// each instruction runs as one loop over the block, on a stack of block-long
// buffers. Keeps its buffers between calls; not shared between threads.
class RealEvaluator {
 public:
  static constexpr std::size_t Block = 256;

  // The outputs of `program` on every case of `cases`, in order.
  // REQUIRES: `program` is a well-formed postfix program whose variables
  // are below cases.Inputs.Variables.
  void Outputs(const std::vector<RealInstr>& program, const RealCases& cases,
               std::vector<double>* outputs);

  // The program's score over `cases`.
  RealScore Score(const std::vector<RealInstr>& program,
                  const RealCases& cases);

 private:
  // Runs `program` over cases [first, first + count) into the bottom
  // buffer, which it returns.
  const double* RunBlock(const std::vector<RealInstr>& program,
                         const Points& inputs, std::size_t first,
                         std::size_t count);

  std::vector<double> stack_;
};

// The arity of an instruction's operation.
int RealArity(RealOp op);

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
