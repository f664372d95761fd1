#ifndef GP_KERNEL_PROBLEM_H_
#define GP_KERNEL_PROBLEM_H_

#include <cstdint>
#include <iosfwd>

// What the kernel needs from a problem. The kernel defines the two hooks
// below; a problem defines every function declared here and links with the
// kernel, which calls them directly. Exactly one problem is linked into a
// program.
//
// The contract:
// - Initialise builds FunctionSets[t] and TerminalSets[t] for every tree
//   index the problem supports (see kernel/primitives.h), installs
//   EvaluateHook and PrintHook and sets up the fitness cases. It is called
//   once per run, after the generator is seeded and before any individual is
//   created, and must not draw from gplrand: every draw of a run belongs to
//   creation, selection and the operators, in their documented order.
// - Finalise destroys what Initialise built. It is called once at the end of
//   a run, after every individual is destroyed.
// - MeasureFitness returns the fitness of an individual (higher is better)
//   and must not draw from gplrand either. It is called for every individual
//   the run evaluates, in the order the run evaluates them.
// - ResetProblemState returns every variable of the problem to its
//   program-start state and destroys its sets, so that runs can follow one
//   another in one process.
// - FitnessCaseCount is the number of fitness cases one evaluation runs,
//   for the statistics of evaluated node-cases.
// - SuccessFitness is the fitness that counts as solving the problem.

class Gene;
struct GP;

// The node evaluator and node printer in use. A problem's evaluator evaluates
// a function node's arguments through EvaluateHook, so that whichever
// evaluator is installed evaluates the whole tree; the printer writes one
// node's token and nothing else. Both are null until Initialise.
using NodeEvaluator = std::uint32_t (*)(const Gene& node);
using NodePrinter = std::ostream& (*)(std::ostream& out, const Gene& node);
extern NodeEvaluator EvaluateHook;
extern NodePrinter PrintHook;

// Defined by the problem.
void Initialise();
void Finalise();
std::uint32_t MeasureFitness(const GP& gp, std::uint32_t evaluations);
void ResetProblemState();
std::uint32_t FitnessCaseCount();
std::uint32_t SuccessFitness();

#endif  // GP_KERNEL_PROBLEM_H_
