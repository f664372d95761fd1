#ifndef GP_PROBLEMS_BUILTIN_H_
#define GP_PROBLEMS_BUILTIN_H_

#include <cstdint>

#include "kernel/case_problem.h"

// The problems that come with the kernel, and the built-in one.

// The name of the built-in problem, the default of every program.
inline constexpr const char* BuiltInProblemName = "quartic-uint32";

// Registers the built-in problem, the default. Call once.
void RegisterBuiltInProblems();

// Registers every problem that comes with Kelvra, as the kelvra program
// has them: the built-in one first (the default), then the benchmark
// problems and regression on one's own CSV file, "data"
// (problems/benchmarks/classic.h). Call once, and register a problem of
// one's own after it.
void RegisterShippedProblems();

// Regression in the built-in problem's arithmetic: multiply (node value 1),
// add (2), subtract (3), protected divide (4, 0 where the divisor is 0) and
// the terminal X (5), in unsigned 32-bit arithmetic that wraps. A case's
// error is the distance of output and target, at most 100; the fitness is
// 100 per case less the sum of the errors (IdealFitness and SuccessFitness,
// set with the cases), higher is better; a hit is a case met exactly.
class CappedErrorProblem : public CaseProblem<ValueType::Unsigned32> {
 public:
  static constexpr double MaxCaseError = 100;

  CappedErrorProblem();

  // Sets the cases, x and y each, and the fitness of a program that meets
  // every one.
  void UseCases(const std::vector<std::uint32_t>& x,
                const std::vector<std::uint32_t>& y);
};

// The built-in problem: x^4 + x^3 + x^2 + x over the ten cases x = 0 ... 9;
// 1000 is a success. Its measure is the one CappedErrorProblem gives, taken
// in one walk of the tree with the ten cases fixed at compile time, since
// gp's runs spend most of their time in it. It takes the trees that runs
// make and that checkpoints and kelvra's readers accept: each function node
// with its two arguments. Explain, the case evaluator, takes any tree.
class BuiltInQuartic : public CappedErrorProblem {
 public:
  static constexpr int FitnessCases = 10;
  BuiltInQuartic();
  double Measure(const Gene& root, std::uint32_t evaluations) override;
};

#endif  // GP_PROBLEMS_BUILTIN_H_
