#ifndef GP_PYTHON_SRC_TABLE_PROBLEM_H_
#define GP_PYTHON_SRC_TABLE_PROBLEM_H_

#include <string>
#include <vector>

#include "kernel/case_problem.h"

// The problem "table": symbolic regression on cases handed over in memory
// (KelvraRegressor.fit gives its X and y), real-valued, the root mean
// square error to be made as small as it goes. Its parameters:
//   variables  the variables' names, comma-separated (default "x"); each a
//              letter or '_' followed by letters, digits, '_' and '.'
//   functions  the function set, a comma list of add, sub, mul, pdiv
//              (protected: 1 where the divisor is 0), neg, sin, cos, exp,
//              rlog (log |a|, 0 at 0), sqrt (unprotected: a negative
//              argument costs the case the largest error) and square, named
//              as the benchmark problems name them; default
//              "add,sub,mul,pdiv"
//   constants  N ephemeral random constants evenly spread over [-R, R]
//              (the k-th is (2k - (N - 1)) R / (N - 1), one alone 0);
//              default 0, none
//   constant-range  R, default 1
//   scaling    linear: each program's output fitted as a + b * output by
//              least squares on the cases; none (the default): as it is
//   measure    sae, mse, rmse (the default), nmse or r2
// A problem made while no table is handed over has no cases, so that a
// program of it can still be read, printed and evaluated on other inputs.

namespace kelvra_python {

inline constexpr const char* TableProblemName = "table";

// Hands the cases to the next "table" problems made (an empty table: none).
// REQUIRES: every case has as many inputs as the first.
void HandOverTable(std::vector<CaseProblem<ValueType::Real>::Case> cases);

// Registers "table".
void RegisterTableProblem();

}  // namespace kelvra_python

#endif  // GP_PYTHON_SRC_TABLE_PROBLEM_H_
