#ifndef GP_KERNEL_PROBLEM_H_
#define GP_KERNEL_PROBLEM_H_

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kernel/fitness.h"

// A problem is a value the kernel is given: what is being solved, described
// as data (its name, value type, primitives, parameters, fitness order and
// success), and how a program is measured on it. Any number of problems can
// be compiled into a program; a run uses the one chosen with UseProblem.
//
// A problem fills in its description in its constructor, and may redo any
// of it in SetUp, which is given the run's parameter values: a problem that
// reads its cases from a file, or chooses its function set by a parameter,
// does so there. The kernel then builds its function and terminal sets from
// the primitives (Initialise) and calls Measure for every individual the run
// evaluates, in the order it evaluates them.
//
// Node values: the functions are numbered 1, 2, ... in the order of
// Functions, the terminals after them in the order of Terminals, and an
// ephemeral random constant is ERCBase + its index (kernel/primitives.h), the
// index from 0 to ConstantRange - 1, drawn once at creation (one draw, as
// for every terminal slot that is a constant). Constant(index) is the value
// that index stands for, a full double, fixed for the problem, so a program
// and the files that hold it stay exact.
//
// The draws: every random decision of a run draws from the one generator
// (kernel/gplrand.h); SetUp, Measure and Explain must not draw from it. Two
// problems with the same numbers of functions (with the same arities),
// terminals and constants and the same fitnesses give the same run for the
// same seed.

struct Gene;
struct GP;

// How a problem's node values are computed.
enum class ValueType {
  Unsigned32,  // 32-bit unsigned integers whose arithmetic wraps
  Real,        // IEEE 754 doubles
  Boolean,     // truth values; case evaluators take 64 cases per word
};

// "uint32", "real", "boolean".
const char* ValueTypeName(ValueType type);

// How the formula (kelvra's infix form) writes a function.
enum class Notation {
  Call,        // Name(a, b, ...)
  Sum,         // a + b: associates, binds loosest
  Difference,  // a - b: binds as a sum, its right side bracketed if a sum
  Product,     // a * b: associates, binds tighter than a sum
};

// One primitive: a function (Arity 1 or more) or a terminal (Arity 0).
struct Primitive {
  std::string Name;   // in lists and in the formula's calls: "add", "pdiv"
  std::string Token;  // as programs print and read it: "+", "%", "X"
  std::uint32_t Arity = 0;
  Notation Infix = Notation::Call;
};

// A parameter of a problem, set with kelvra's --problem-set KEY=VALUE.
struct ProblemParameter {
  std::string Key;
  std::string Default;
  std::string Meaning;
  // The value names a file, relative to the working directory: a program
  // that hands the setting to a process elsewhere (kelvra batch) makes it
  // absolute first.
  bool File = false;
  // At its default the setting is left out of what a run records (see
  // SetUpProblem), so that records made before the parameter existed read
  // as they always did.
  bool RecordedOnlyIfSet = false;
};

// Every parameter of a problem by key, each with its value.
using ProblemSettings = std::map<std::string, std::string>;

// One fitness case as a program did on it.
struct CaseResult {
  std::vector<double> Inputs;
  double Output = 0;
  double Target = 0;
  double Error = 0;  // what the case adds to the fitness measure
};

// A program measured on a set of cases, case by case.
struct Explanation {
  double Fitness = 0;
  std::uint64_t Hits = 0;  // cases the program meets
  std::vector<CaseResult> Cases;
  std::string Note;  // how the case errors make the fitness
};

class Problem {
 public:
  virtual ~Problem() = default;

  // The description.
  std::string Name;     // the registry's key: lower case, digits, '-'
  std::string Summary;  // one line
  ValueType Type = ValueType::Real;
  FitnessOrder Order = FitnessOrder::LowerIsBetter;
  std::vector<Primitive> Functions;  // of tree 0
  std::vector<Primitive> Terminals;  // of tree 0, the constants aside
  std::uint32_t ConstantRange = 0;   // 0: no ephemeral random constants
  // Constants that hold their own value (kernel/constants.h): a constant is
  // drawn as an index, as above, and the node created then holds the double
  // Constant(index) as a pooled label, which constant mutation and tuning
  // may change to any other finite double.
  bool RealConstants = false;
  // The width of the range the constants are drawn from (R of [-R, R]),
  // which sets the smallest step of constant mutation.
  double ConstantScale = 1;
  std::vector<ProblemParameter> Parameters;
  // A program whose fitness is this good or better solves the problem.
  double SuccessFitness = 0;
  // True when, instead, a program solves the problem by meeting every
  // training case: Explain's Hits equal to CaseCount().
  bool SuccessByHits = false;
  // The best fitness there can be (0 for an error): standardized fitness is
  // the distance from it.
  double IdealFitness = 0;
  // How the case errors make the fitness, for the tables of kelvra eval:
  // "error: ...; fitness: ...". May be empty.
  std::string MeasureNote;

  // Prepares the problem for runs with `settings`, which holds every key of
  // Parameters (the default where none was given) and no other. Returns an
  // empty string, or what is wrong with the settings (naming the key).
  virtual std::string SetUp(const ProblemSettings& settings);

  // After SetUp, adds to `settings` what the problem found itself and a run
  // must record to be repeated exactly (a data file's checksum, say). The
  // default adds nothing.
  virtual void CompleteSettings(ProblemSettings& /*settings*/) const {}

  // The number of fitness cases one measure runs (for the statistics of
  // node-case evaluations) and of test cases (0: no test set).
  virtual std::uint64_t CaseCount() const = 0;
  virtual std::uint64_t TestCaseCount() const { return 0; }

  // The fitness of the program `root` (tree 0, and with ADFs in use the
  // body of each right after it, as an individual holds them: TreesOf) on
  // the training cases, and on the test cases. `evaluations` is the run's
  // Evaluations value, a budget a problem may use (the steps of an agent, say).
  // A result that is not a number is taken as the worst fitness there is.
  virtual double Measure(const Gene& root, std::uint32_t evaluations) = 0;
  virtual double MeasureTest(const Gene& root, std::uint32_t evaluations);

  // True when Measure may run on several threads at once, each call with a
  // program of its own (kernel/parallel.h): the problem keeps no state of a
  // measure but per thread (WorkerIndex). The default is false: one call at
  // a time.
  virtual bool MeasuresConcurrently() const { return false; }

  // The same, case by case. The default gives the fitness alone.
  virtual Explanation Explain(const Gene& root, std::uint32_t evaluations);
  virtual Explanation ExplainTest(const Gene& root, std::uint32_t evaluations);

  // Called with the seed of a run before it begins, for a problem whose
  // cases depend on the run; returns an empty string, or why the problem
  // cannot serve that run. The default does nothing.
  virtual std::string UseRunSeed(std::uint32_t /*seed*/) { return ""; }

  // The program's output on new inputs: for each row of `inputs` (a value
  // for each terminal, in the order of Terminals) the value the program
  // takes there (Boolean outputs as 0 and 1). Returns false, leaving
  // `outputs` empty, for a problem not measured on cases of inputs (the
  // default). REQUIRES: every row has Terminals.size() values.
  virtual bool Outputs(const Gene& root,
                       const std::vector<std::vector<double>>& inputs,
                       std::vector<double>& outputs);

  // The value of constant `index`, 0 to ConstantRange - 1. The default is
  // the index itself.
  virtual double Constant(std::uint32_t index) const;

  // Changes the constants of the program `root` (the values of its pooled
  // constants, never its shape) before the kernel measures it: a problem
  // that tunes constants and writes the tuned values back into the program
  // does so here. Called on the thread that then measures the program, one
  // program a call; must not draw from the generator. The default does
  // nothing.
  virtual void Improve(Gene& /*root*/) {}

  // The defaults of Parameters, as SetUp takes them.
  ProblemSettings DefaultSettings() const;

  bool Succeeds(double fitness) const {
    return !IsBetter(Order, SuccessFitness, fitness);
  }

  // Node values of the primitives (see above).
  std::uint32_t FunctionLabel(std::size_t i) const {
    return static_cast<std::uint32_t>(i + 1);
  }
  std::uint32_t TerminalLabel(std::size_t j) const {
    return static_cast<std::uint32_t>(Functions.size() + j + 1);
  }

  // Automatically defined functions. A problem that allows them calls
  // AllowADFs in its constructor; a run with ADFs = N then gives each
  // individual N + 1 trees. Tree 0, the result-producing branch, has the
  // problem's functions and terminals and the calls ADF0 ... ADF(N-1); tree
  // i + 1, the body of ADFi, has the problem's functions, the argument
  // terminals ARG0 ... ARG(Ai - 1), the constants, and, with adf-calls
  // "earlier", the calls of the ADFs before it (never its own, so no call
  // recurses). A subroutine problem (the ant) has ADFs of no arguments whose
  // bodies take the problem's terminals in place of arguments. The calls
  // are labelled after the terminals, the argument terminals after the
  // calls, so that the labels of the problem's own primitives never change.
  static constexpr std::uint32_t MaxADFsAllowed = 10;
  static constexpr std::uint32_t MaxADFArguments = 8;
  std::uint32_t MaxADFs = 0;  // 0: tree 0 only
  bool ADFSubroutines = false;
  // The ADFs in use (0 until UseADFs accepts a count), the argument count
  // of each, and whether a body may call the ADFs before it.
  std::uint32_t ADFs = 0;
  std::vector<std::uint32_t> ADFArities;
  bool ADFCallsEarlier = true;
  // The argument counts adf-args gives: one for all, or one per ADF.
  std::vector<std::uint32_t> ADFArgumentsGiven;

  // Adds the parameters adf-args (default `arguments`) and adf-calls, and
  // sets MaxADFs.
  void AllowADFs(const std::string& arguments, bool subroutines = false);
  // Reads adf-args and adf-calls from `settings` (the registry does so after
  // SetUp). Returns what is wrong, naming the key, or "".
  std::string ReadADFSettings(const ProblemSettings& settings);
  // Makes `adfs` ADFs the ones in use, their arities from adf-args (one
  // value for all, or one per ADF). Returns what is wrong, with the ranges,
  // or "" (and then sets ADFs and ADFArities).
  std::string UseADFs(std::uint32_t adfs);
  std::uint32_t CallLabel(std::size_t i) const {
    return static_cast<std::uint32_t>(Functions.size() + Terminals.size() + i +
                                      1);
  }
  std::uint32_t ArgumentLabel(std::size_t j) const {
    return static_cast<std::uint32_t>(Functions.size() + Terminals.size() +
                                      ADFs + j + 1);
  }
  // The ADF that `label` calls, or ADFs when it is no call.
  std::uint32_t CalledADF(std::uint32_t label) const {
    const std::uint32_t first = CallLabel(0);
    return label >= first && label - first < ADFs ? label - first : ADFs;
  }
  // The argument that `label` stands for, or MaxADFArguments when none.
  std::uint32_t ArgumentOf(std::uint32_t label) const {
    const std::uint32_t first = ArgumentLabel(0);
    return ADFs > 0 && label >= first && label - first < MaxADFArguments
               ? label - first
               : MaxADFArguments;
  }
  // The trees of a program whose tree 0 is `root`, the others right after
  // it, one per ADF in use.
  std::vector<const Gene*> TreesOf(const Gene& root) const;
  // The nodes a program evaluates once per case: those of tree 0, and for
  // each call the body's as evaluated. `root` as for TreesOf.
  std::uint64_t EvaluatedNodes(const Gene& root) const;
  // The primitives tree t may hold, as node values: functions (with their
  // arities) and terminals (ERCMarker for the constants).
  struct TreeSet {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Functions;
    std::vector<std::uint32_t> Terminals;
  };
  TreeSet SetOfTree(std::uint32_t t) const;
  // The name of tree t: "result" for tree 0, "ADF0" for tree 1, ...
  static std::string TreeName(std::uint32_t t);
};

// The problem runs use from now on; not owned, and it must outlive every
// run. Null: none.
void UseProblem(Problem* problem);
Problem* ActiveProblem();

// The active problem. Ends the process through FatalError when none is
// chosen.
Problem& TheProblem();

// The kernel's side of the active problem, for a run:
// - Initialise builds FunctionSets[0] and TerminalSets[0] from the
//   problem's primitives and constants (destroying any built before) and
//   installs PrintHook; for a problem that allows ADFs, it makes
//   TreesPerGP - 1 of them the ones in use (UseADFs, whose refusal ends the
//   run through FatalError("Initialise: ...")) and builds the sets of every
//   tree. It ends the run through FatalError("Initialise") when no problem
//   is chosen, when the problem has no functions or no terminals (no
//   variables and no constants: a set with nothing to draw), and when a set
//   cannot be allocated.
// - Finalise destroys the sets.
// - MeasureFitness is the problem's Measure of tree 0, the worst fitness
//   where that is not a number.
// - ResetProblemState destroys the sets and the hook; the problem chosen
//   stays chosen, since it is the program's input rather than run state.
// - FitnessCaseCount and SuccessFitness are the problem's.
void Initialise();
void Finalise();
double MeasureFitness(const GP& gp, std::uint32_t evaluations);
// The problem's Improve of tree 0 of `gp`, before it is measured.
void ImproveProgram(GP& gp);
// The label a created constant node holds for the drawn label `drawn`
// (ERCBase + index): `drawn` itself, or with RealConstants the pooled label
// of the problem's Constant(index).
std::uint32_t CreatedConstantLabel(std::uint32_t drawn);
// Whether `value` is a pooled constant a program of the active problem may
// hold: the problem has RealConstants and constants, and the pool has it.
bool IsRealConstant(std::uint32_t value);
// The value of the constant node value `value` of the active problem
// stands for: a drawn constant's Constant(index), or a real constant's own;
// false when `value` is no constant of it.
bool ConstantValue(std::uint32_t value, double& constant);
// The nodes of `gp` evaluated once per case: its Length, or with ADFs the
// problem's EvaluatedNodes.
std::uint64_t EvaluatedNodeCount(const GP& gp);
void ResetProblemState();
std::uint64_t FitnessCaseCount();
double SuccessFitness();

// The fitness order of the problem set up by Initialise (higher is better
// before any).
extern FitnessOrder CurrentOrder;

// The node printer in use: writes one node's token and nothing else, with a
// leading blank, a function's opening a parenthesis (" ( +") and a
// terminal's not (" X"); a constant (drawn or pooled) as NumberText of its
// value; a value the
// problem does not know as " Error". Null until Initialise.
using NodePrinter = std::ostream& (*)(std::ostream& out, const Gene& node);
extern NodePrinter PrintHook;

// The token of node value `value` of the active problem without blanks or
// parenthesis ("+", "X", "0.25"), and whether it is one of its primitives
// or constants.
std::string TokenOf(std::uint32_t value, bool* known = nullptr);

#endif  // GP_KERNEL_PROBLEM_H_
