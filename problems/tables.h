#ifndef GP_PROBLEMS_TABLES_H_
#define GP_PROBLEMS_TABLES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/case_problem.h"

// The tables of primitives: every function of each value type that the
// problems of this tree use, one entry each, with its name, token, arity,
// the operation that computes it over a block of cases and how the formula
// writes it (CaseFunction, kernel/case_problem.h). The case problems, the
// benchmarks, `data`, Python's `table` and problems of one's own take their
// functions from here, so that adding a primitive is one entry.
//
// The operations run on the instruction set chosen (kernel/instruction_set.h)
// with the same results on each.

using RealFunction = CaseFunction<double>;
using BooleanFunction = CaseFunction<std::uint64_t>;

// The real-valued functions, in this order (RealOp numbers them):
//   add (+), sub (-), mul (*), pdiv (%: a / b, 1 where b is 0),
//   sin, cos, exp, rlog (log |a|, 0 at 0), inv (1 / a), neg, sqrt,
//   square, cube, tan, tanh, pow (a^b), expneg (exp(-a)),
//   aq (the analytic quotient a / sqrt(1 + b^2)).
// Each real function gives the partial derivative of each argument
// (CaseFunction::Derivative), exact, for the tuning of constants.
// aq is finite wherever its arguments are, as pdiv is but without its
// jump at 0; inv, sqrt, pow and the rest are unprotected: a NaN or an infinity
// is left to the case-error rule.
enum class RealOp : std::uint8_t {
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
  Aq,
};
const std::vector<RealFunction>& RealFunctions();
const RealFunction& RealFunctionOf(RealOp op);
// The function whose name or token is `name`, or null.
const RealFunction* FindRealFunction(const std::string& name);

// The Boolean functions, 64 cases a word, named as programs print them:
// AND, OR, NOT, IF (IF a b c: b where a, else c), NAND, NOR.
enum class BoolOp : std::uint8_t { And, Or, Not, If, Nand, Nor };
const std::vector<BooleanFunction>& BooleanFunctions();
const BooleanFunction& BooleanFunctionOf(BoolOp op);

#endif  // GP_PROBLEMS_TABLES_H_
