#ifndef GP_PROBLEM_PROBLEM_H_
#define GP_PROBLEM_PROBLEM_H_

#include <cstdint>
#include <iosfwd>

// The built-in problem: symbolic regression of x^4 + x^3 + x^2 + x over
// x = 0 ... 9 with multiply (1), add (2), subtract (3), protected divide (4)
// and the terminal X (5). All arithmetic is unsigned 32-bit and wraps.

class Gene;
struct GP;

constexpr int FitnessCases = 10;

extern std::uint32_t CaseInputs[FitnessCases];
extern std::uint32_t CaseTargets[FitnessCases];
extern std::uint32_t CurrentX;  // the value of X for the case being evaluated

// The node evaluator and node printer in use; arguments are evaluated through
// EvaluateHook, so whichever evaluator is installed evaluates the whole tree.
using NodeEvaluator = std::uint32_t (*)(const Gene& node);
using NodePrinter = std::ostream& (*)(std::ostream& out, const Gene& node);
extern NodeEvaluator EvaluateHook;
extern NodePrinter PrintHook;

// Builds FunctionSets[0] and TerminalSets[0] (destroying any built before),
// installs EvaluateNode and
// PrintNode, fills the fitness cases. Ends the run through
// FatalError("Initialise") when a set cannot be allocated.
void Initialise();

// Destroys the two sets.
void Finalise();

// 1000 minus the sum over the cases of |output - target|, each capped at 100;
// only Trees[0] is evaluated and `evaluations` is not used.
std::uint32_t MeasureFitness(const GP& gp, std::uint32_t evaluations);

// The value of the subtree rooted at `node` (its own siblings excluded);
// 0 for any value outside 1 to 5.
std::uint32_t EvaluateNode(const Gene& node);

// The quotient of `first` by its Next, or 0 when the divisor is 0. Both are
// evaluated, the dividend first.
std::uint32_t ProtectedDivide(const Gene& first);

// Writes the token of one node: " ( *", " ( +", " ( -", " ( %", " X", or
// " Error" for any other value.
std::ostream& PrintNode(std::ostream& out, const Gene& node);

// Returns the problem's variables and hooks to their program-start state and
// destroys its sets. For tests.
void ResetProblemState();

#endif  // GP_PROBLEM_PROBLEM_H_
