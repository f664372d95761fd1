#ifndef GP_TESTS_FUZZ_BUILTIN_PROBLEM_H_
#define GP_TESTS_FUZZ_BUILTIN_PROBLEM_H_

#include "kernel/problem.h"
#include "problems/builtin.h"

// The fuzz targets measure programs of the built-in problem, chosen before
// the first input.
inline const bool FuzzBuiltInProblemChosen = [] {
  static BuiltInQuartic problem;
  UseProblem(&problem);
  return true;
}();

#endif  // GP_TESTS_FUZZ_BUILTIN_PROBLEM_H_
