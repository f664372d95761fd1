#ifndef GP_PROBLEM_PROBLEM_H_
#define GP_PROBLEM_PROBLEM_H_

#include <cstdint>
#include <iosfwd>

#include "kernel/problem.h"

// The built-in problem: symbolic regression of x^4 + x^3 + x^2 + x over
// x = 0 ... 9 with multiply (1), add (2), subtract (3), protected divide (4)
// and the terminal X (5). All arithmetic is unsigned 32-bit and wraps.

struct Gene;
struct GP;

constexpr int FitnessCases = 10;

extern std::uint32_t CaseInputs[FitnessCases];
extern std::uint32_t CaseTargets[FitnessCases];
extern std::uint32_t CurrentX;  // the value of X for the case being evaluated

// The fitness of a program that meets every case.
constexpr std::uint32_t PerfectFitness = 1000;

// The problem's side of kernel/problem.h:
// - Initialise builds FunctionSets[0] and TerminalSets[0] (destroying any
//   built before), installs EvaluateNode and PrintNode and fills the fitness
//   cases; it ends the run through FatalError("Initialise") when a set
//   cannot be allocated.
// - Finalise destroys the two sets.
// - MeasureFitness is 1000 minus the sum over the cases of
//   |output - target|, each capped at 100; only Trees[0] is evaluated and
//   `evaluations` is not used.
// - FitnessCaseCount is 10 and SuccessFitness is 1000.

// The value of the subtree rooted at `node` (its own siblings excluded);
// 0 for any value outside 1 to 5.
std::uint32_t EvaluateNode(const Gene& node);

// The quotient of `first` by the argument after it (the node at
// first.End()), or 0 when the divisor is 0. Both are
// evaluated, the dividend first.
std::uint32_t ProtectedDivide(const Gene& first);

// Writes the token of one node: " ( *", " ( +", " ( -", " ( %", " X", or
// " Error" for any other value.
std::ostream& PrintNode(std::ostream& out, const Gene& node);

#endif  // GP_PROBLEM_PROBLEM_H_
