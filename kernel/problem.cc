#include "kernel/problem.h"

#include <cmath>
#include <ostream>

#include "kernel/alloc.h"
#include "kernel/fatal.h"
#include "kernel/gene.h"
#include "kernel/individual.h"
#include "kernel/primitives.h"

const char* ValueTypeName(ValueType type) {
  switch (type) {
    case ValueType::Unsigned32:
      return "uint32";
    case ValueType::Boolean:
      return "boolean";
    case ValueType::Real:
      break;
  }
  return "real";
}

std::string Problem::SetUp(const ProblemSettings& /*settings*/) { return ""; }

double Problem::MeasureTest(const Gene& /*root*/,
                            std::uint32_t /*evaluations*/) {
  return WorstFitness(Order);
}

Explanation Problem::Explain(const Gene& root, std::uint32_t evaluations) {
  Explanation explanation;
  explanation.Fitness = Measure(root, evaluations);
  return explanation;
}

Explanation Problem::ExplainTest(const Gene& root, std::uint32_t evaluations) {
  Explanation explanation;
  explanation.Fitness = MeasureTest(root, evaluations);
  return explanation;
}

bool Problem::Outputs(const Gene& /*root*/,
                      const std::vector<std::vector<double>>& /*inputs*/,
                      std::vector<double>& outputs) {
  outputs.clear();
  return false;
}

double Problem::Constant(std::uint32_t index) const { return index; }

ProblemSettings Problem::DefaultSettings() const {
  ProblemSettings settings;
  for (const ProblemParameter& parameter : Parameters) {
    settings[parameter.Key] = parameter.Default;
  }
  return settings;
}

namespace {

// The problem runs use (UseProblem).
Problem* InUse = nullptr;

// The printed token of every primitive by node value, blanks and
// parenthesis included; slot 0 is unused.
std::vector<std::string> PrintTokens;

std::ostream& PrintNode(std::ostream& out, const Gene& node) {
  const std::uint32_t value = node.Value;
  if (value < PrintTokens.size() && value > 0) return out << PrintTokens[value];
  if (value >= ERCBase && value - ERCBase < ERCRange) {
    return out << ' ' << NumberText(InUse->Constant(value - ERCBase));
  }
  return out << " Error";
}

}  // namespace

FitnessOrder CurrentOrder = FitnessOrder::HigherIsBetter;
NodePrinter PrintHook = nullptr;

void UseProblem(Problem* problem) { InUse = problem; }

Problem* ActiveProblem() { return InUse; }

Problem& TheProblem() {
  if (InUse == nullptr) FatalError("Initialise: no problem is chosen");
  return *InUse;
}

void Initialise() {
  Finalise();  // a second set-up replaces the sets instead of leaking them
  const Problem& problem = TheProblem();
  // Every tree draws its root from the function set and its leaves from the
  // terminal set: an empty one leaves nothing to draw.
  if (problem.Functions.empty()) {
    FatalError("Initialise: the problem '" + Printable(problem.Name) +
               "' has no functions");
  }
  if (problem.Terminals.empty() && problem.ConstantRange == 0) {
    FatalError("Initialise: the problem '" + Printable(problem.Name) +
               "' has no terminals (no variables and no constants)");
  }
  const auto functions = static_cast<std::uint32_t>(problem.Functions.size());
  const auto terminals = static_cast<std::uint32_t>(
      problem.Terminals.size() + (problem.ConstantRange > 0 ? 1 : 0));
  FunctionSets[0] = NewOrDie<FS>("Initialise", functions,
                                 std::initializer_list<std::int64_t>{});
  for (std::uint32_t i = 0; i < functions; ++i) {
    FunctionSets[0]->Entries[i].Function = problem.FunctionLabel(i);
    FunctionSets[0]->Entries[i].Arguments =
        static_cast<std::int32_t>(problem.Functions[i].Arity);
  }
  TerminalSets[0] = NewOrDie<TS>("Initialise", terminals,
                                 std::initializer_list<std::uint32_t>{});
  for (std::uint32_t j = 0; j < problem.Terminals.size(); ++j) {
    TerminalSets[0]->Terminals[j] = problem.TerminalLabel(j);
  }
  ERCRange = problem.ConstantRange;
  if (problem.ConstantRange > 0) {
    TerminalSets[0]->Terminals[terminals - 1] = ERCMarker;
  }
  PrintTokens.assign(1, std::string());
  for (const Primitive& function : problem.Functions) {
    PrintTokens.push_back(" ( " + function.Token);
  }
  for (const Primitive& terminal : problem.Terminals) {
    PrintTokens.push_back(" " + terminal.Token);
  }
  CurrentOrder = problem.Order;
  PrintHook = PrintNode;
}

void Finalise() {
  delete FunctionSets[0];
  delete TerminalSets[0];
  FunctionSets[0] = nullptr;
  TerminalSets[0] = nullptr;
}

double MeasureFitness(const GP& gp, std::uint32_t evaluations) {
  // Tree 0 begins the individual's block.
  const double fitness = InUse->Measure(*gp.Nodes, evaluations);
  return std::isnan(fitness) ? WorstFitness(InUse->Order) : fitness;
}

void ResetProblemState() {
  Finalise();
  PrintTokens.clear();
  PrintHook = nullptr;
  CurrentOrder = FitnessOrder::HigherIsBetter;
}

std::uint64_t FitnessCaseCount() { return TheProblem().CaseCount(); }

double SuccessFitness() { return TheProblem().SuccessFitness; }

std::string TokenOf(std::uint32_t value, bool* known) {
  const Problem& problem = TheProblem();
  bool found = true;
  std::string token = "Error";
  const std::size_t functions = problem.Functions.size();
  if (value >= 1 && value <= functions) {
    token = problem.Functions[value - 1].Token;
  } else if (value > functions &&
             value - functions <= problem.Terminals.size()) {
    token = problem.Terminals[value - functions - 1].Token;
  } else if (value >= ERCBase && value - ERCBase < problem.ConstantRange) {
    token = NumberText(problem.Constant(value - ERCBase));
  } else {
    found = false;
  }
  if (known != nullptr) *known = found;
  return token;
}
