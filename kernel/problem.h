#ifndef GP_KERNEL_PROBLEM_H_
#define GP_KERNEL_PROBLEM_H_

#include <cstdint>
#include <iosfwd>

// What the kernel needs from a problem, and what a problem may rely on.
//
// A problem is the part of a program that says what is being solved: its
// function and terminal sets, how a node is evaluated and printed, how an
// individual's fitness is measured, and which fitness counts as a success.
// The kernel defines the two hooks below; a problem defines every function
// declared here and is linked with the kernel, which calls them directly.
// Exactly one problem is linked into a program. The built-in problem
// (problem/problem.cc) is one such problem and has no other way in; a
// problem of one's own is written the same way and linked with the
// installed libraries (see the README, "Your own problem", and
// examples/csv_regression/).
//
// Because the kernel calls the problem, the problem's objects must be part
// of the program itself: list its sources in the executable (or in a CMake
// OBJECT library), not in a static library that the linker would search
// before the kernel's.
//
// The contract:
// - Initialise builds FunctionSets[t] and TerminalSets[t] (kernel/
//   primitives.h) for every tree index the problem supports, installs
//   EvaluateHook and PrintHook and sets up the fitness cases. It is called
//   once per run, after the generator is seeded and before any individual is
//   created. Ending the run through FatalError (kernel/fatal.h) is the way
//   to fail; NewOrDie (kernel/alloc.h) does so for an allocation.
// - Finalise destroys what Initialise built. It is called once at the end of
//   a run, after every individual is destroyed.
// - MeasureFitness returns the fitness of an individual (higher is better)
//   from its trees (GP::Tree, kernel/individual.h); only the trees the
//   problem's sets built are there. It is called for every individual the
//   run evaluates, in the order the run evaluates them, and may keep state
//   of its own between cases (the current input, say).
// - ResetProblemState returns the problem's run state to its program-start
//   state and destroys its sets, so that runs can follow one another in one
//   process; the hooks become null again. Data that the program loaded
//   before the run (fitness cases read from a file, say) is input rather
//   than run state and may stay.
// - FitnessCaseCount is the number of fitness cases one evaluation runs,
//   for the statistics of evaluated node-cases.
// - SuccessFitness is the fitness that counts as solving the problem; runs
//   that stop on success, and the records that say whether a run succeeded,
//   use it.
//
// The draws: every random decision of a run draws from the one generator
// (kernel/gplrand.h), in the order creation, selection and the operators
// make them, so that a seed gives one run. Initialise, Finalise,
// MeasureFitness, the evaluator and the printer must not draw from it. The
// sets decide what the kernel draws: each node drawn at creation or mutation
// draws from the function or terminal set of its tree (FS::Choose,
// TS::Choose), and a terminal slot holding ERCMarker makes creation draw the
// node's constant as well (DrawTerminalValue). Two problems with the same
// sets and the same fitnesses give the same run for the same seed.
//
// The hooks: the node evaluator returns the value of the subtree rooted at a
// node (the node and its arguments, read through Gene::Argument or
// Gene::Arguments, kernel/gene.h; whatever follows the subtree in the array
// is not part of it), evaluating arguments through EvaluateHook rather than
// by a direct call, so that whichever evaluator is installed evaluates the
// whole tree. The printer writes one node's token and nothing else; the
// report's prefix walk visits the nodes in preorder and writes " )" after
// the subtree of every last argument of a function and after the root's, so
// a function's token opens a parenthesis (" ( +") and a terminal's does not
// (" X"). Every token begins with a blank. A node value the problem does not
// know is evaluated and printed in some fixed way (the built-in problem: 0
// and " Error"); it must not crash.

struct Gene;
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
