#ifndef KELVRA_EXAMPLES_CSV_REGRESSION_PROBLEM_H_
#define KELVRA_EXAMPLES_CSV_REGRESSION_PROBLEM_H_

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "cases.h"
#include "kernel/problem.h"

// Symbolic regression on fitness cases read from a CSV file, with the
// primitives of gp's built-in problem: multiply (1), add (2), subtract (3),
// protected divide (4) and the terminal X (5), all unsigned 32-bit
// arithmetic that wraps. Each case costs the distance between the program's
// output and the case's y, capped at 100; the fitness is 100 per case minus
// the summed cost, so with the built-in problem's ten cases a run gives
// exactly the files gp gives.
//
// The problem's side of kernel/problem.h (Initialise, Finalise,
// MeasureFitness, ResetProblemState, FitnessCaseCount, SuccessFitness) is
// defined in problem.cc; a program sets the cases before the run.

struct Gene;

namespace csv_regression {

// The cases of the runs to come. They are the program's input, not run
// state: ResetProblemState leaves them in place.
// REQUIRES: 1 to MaxFitnessCases cases.
void SetFitnessCases(std::vector<FitnessCase> cases);
const std::vector<FitnessCase>& FitnessCases();

// The value of X for the case being evaluated.
extern std::uint32_t CurrentX;

// The node evaluator and printer Initialise installs: as gp's own, values
// outside 1 to 5 evaluate to 0 and print as " Error".
std::uint32_t EvaluateNode(const Gene& node);
std::ostream& PrintNode(std::ostream& out, const Gene& node);

}  // namespace csv_regression

#endif  // KELVRA_EXAMPLES_CSV_REGRESSION_PROBLEM_H_
