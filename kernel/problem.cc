#include "kernel/problem.h"

#include <cmath>
#include <ostream>
#include <sstream>

#include "kernel/alloc.h"
#include "kernel/constants.h"
#include "kernel/fatal.h"
#include "kernel/gene.h"
#include "kernel/individual.h"
#include "kernel/primitives.h"
#include "params/variables.h"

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

void Problem::AllowADFs(const std::string& arguments, bool subroutines) {
  MaxADFs = MaxADFsAllowed;
  ADFSubroutines = subroutines;
  if (subroutines) {
    Parameters.push_back(
        {"adf-args", "0",
         "the arguments of each ADF: 0 (its body takes the terminals)", false,
         true});
  } else {
    Parameters.push_back(
        {"adf-args", arguments,
         "the arguments of each ADF (with --set ADFs=N): one count for every "
         "ADF, or N counts A1,...,AN, each 1 to " +
             std::to_string(MaxADFArguments),
         false, true});
  }
  Parameters.push_back(
      {"adf-calls", "earlier",
       "what an ADF's body may call: earlier (the ADFs defined before it) or "
       "none",
       false, true});
}

std::string Problem::ReadADFSettings(const ProblemSettings& settings) {
  const auto args = settings.find("adf-args");
  const auto calls = settings.find("adf-calls");
  if (args == settings.end() || calls == settings.end()) return "";
  const std::uint32_t low = ADFSubroutines ? 0 : 1;
  const std::uint32_t high = ADFSubroutines ? 0 : MaxADFArguments;
  const std::string range =
      low == high ? std::to_string(low)
                  : std::to_string(low) + " to " + std::to_string(high);
  std::vector<std::uint32_t> arities;
  std::string item;
  std::istringstream in(args->second);
  bool good = !args->second.empty() && args->second.back() != ',';
  while (good && std::getline(in, item, ',')) {
    good = !item.empty() && item.size() <= 2 &&
           item.find_first_not_of("0123456789") == std::string::npos;
    if (!good) break;
    const auto value = static_cast<std::uint32_t>(std::stoul(item));
    good = value >= low && value <= high;
    arities.push_back(value);
  }
  if (!good && ADFSubroutines) {
    return "adf-args is '" + args->second +
           "'; the ADFs of this problem take no arguments, so it must be 0";
  }
  if (!good || arities.size() > MaxADFsAllowed) {
    return "adf-args is '" + args->second +
           "'; it must be one argument count, or one for each ADF (at most " +
           std::to_string(MaxADFsAllowed) + "), each " + range;
  }
  if (calls->second != "earlier" && calls->second != "none") {
    return "adf-calls is '" + calls->second + "'; it must be earlier or none";
  }
  ADFArgumentsGiven = arities;
  ADFCallsEarlier = calls->second == "earlier";
  return "";
}

std::string Problem::UseADFs(std::uint32_t adfs) {
  if (adfs > MaxADFs) {
    return MaxADFs == 0
               ? "ADFs is " + std::to_string(adfs) +
                     ", but the problem has primitives for one tree only; "
                     "set ADFs to 0"
               : "ADFs is " + std::to_string(adfs) +
                     ", above what the problem allows; set ADFs from 0 to " +
                     std::to_string(MaxADFs);
  }
  std::vector<std::uint32_t> arities = ADFArgumentsGiven;
  if (arities.empty()) arities.push_back(ADFSubroutines ? 0 : 2);
  if (arities.size() == 1) arities.assign(adfs, arities[0]);
  if (arities.size() != adfs && adfs > 0) {
    return "adf-args gives " + std::to_string(ADFArgumentsGiven.size()) +
           " argument counts for " + std::to_string(adfs) +
           " ADFs; give one count, or " + std::to_string(adfs);
  }
  ADFs = adfs;
  ADFArities = arities;
  if (adfs == 0) ADFArities.clear();
  return "";
}

std::vector<const Gene*> Problem::TreesOf(const Gene& root) const {
  std::vector<const Gene*> trees{&root};
  for (std::uint32_t i = 0; i < ADFs; ++i) {
    trees.push_back(trees.back() + trees.back()->Size);
  }
  return trees;
}

std::uint64_t Problem::EvaluatedNodes(const Gene& root) const {
  if (ADFs == 0) return root.Size;
  const std::vector<const Gene*> trees = TreesOf(root);
  // The bodies' costs in order: a body calls only the ADFs before it.
  std::vector<std::uint64_t> cost(ADFs + 1, 0);
  for (std::uint32_t t = 1; t <= ADFs + 1; ++t) {
    const std::uint32_t tree = t % (ADFs + 1);  // the bodies, then tree 0
    const Gene* node = trees[tree];
    std::uint64_t nodes = 0;
    for (const Gene* end = node->End(); node != end; ++node) {
      const std::uint32_t called = CalledADF(node->Value);
      nodes += 1;
      if (called < ADFs && (tree == 0 || called + 1 < tree)) {
        nodes += cost[called + 1];
      }
    }
    cost[tree] = nodes;
  }
  return cost[0];
}

Problem::TreeSet Problem::SetOfTree(std::uint32_t t) const {
  TreeSet set;
  for (std::size_t i = 0; i < Functions.size(); ++i) {
    set.Functions.emplace_back(FunctionLabel(i), Functions[i].Arity);
  }
  const std::uint32_t calls = t == 0 ? ADFs : (ADFCallsEarlier ? t - 1 : 0);
  for (std::uint32_t i = 0; i < calls && i < ADFs; ++i) {
    // A call of no arguments is a terminal.
    if (ADFArities[i] == 0) {
      set.Terminals.push_back(CallLabel(i));
    } else {
      set.Functions.emplace_back(CallLabel(i), ADFArities[i]);
    }
  }
  if (t == 0 || ADFSubroutines) {
    for (std::size_t j = 0; j < Terminals.size(); ++j) {
      set.Terminals.push_back(TerminalLabel(j));
    }
  } else if (t <= ADFs) {
    for (std::uint32_t j = 0; j < ADFArities[t - 1]; ++j) {
      set.Terminals.push_back(ArgumentLabel(j));
    }
  }
  if (ConstantRange > 0) set.Terminals.push_back(ERCMarker);
  return set;
}

std::string Problem::TreeName(std::uint32_t t) {
  return t == 0 ? "result" : "ADF" + std::to_string(t - 1);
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
  if (IsPooled(value)) return out << ' ' << NumberText(PooledValue(value));
  return out << " Error";
}

// The sets of tree 0 without ADFs.
void BuildSets(const Problem& problem) {
  const auto functions = static_cast<std::uint32_t>(problem.Functions.size());
  const auto terminals = static_cast<std::uint32_t>(
      problem.Terminals.size() + (problem.ConstantRange > 0 ? 1 : 0));
  FunctionSets[0] = NewOrDie<FS>("Initialise", functions,
                                 std::initializer_list<std::int64_t>{});
  for (std::uint32_t i = 0; i < problem.Functions.size(); ++i) {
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
}

// The sets of tree t of a program with ADFs.
void BuildSets(const Problem& problem, std::uint32_t t) {
  const Problem::TreeSet set = problem.SetOfTree(t);
  const auto functions = static_cast<std::uint32_t>(set.Functions.size());
  const auto terminals = static_cast<std::uint32_t>(set.Terminals.size());
  FunctionSets[t] = NewOrDie<FS>("Initialise", functions,
                                 std::initializer_list<std::int64_t>{});
  for (std::uint32_t i = 0; i < functions; ++i) {
    FunctionSets[t]->Entries[i].Function = set.Functions[i].first;
    FunctionSets[t]->Entries[i].Arguments =
        static_cast<std::int32_t>(set.Functions[i].second);
  }
  TerminalSets[t] = NewOrDie<TS>("Initialise", terminals,
                                 std::initializer_list<std::uint32_t>{});
  for (std::uint32_t j = 0; j < terminals; ++j) {
    TerminalSets[t]->Terminals[j] = set.Terminals[j];
  }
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
  Problem& problem = TheProblem();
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
  if (problem.MaxADFs > 0) {
    const std::string error =
        problem.UseADFs(TreesPerGP > 0 ? TreesPerGP - 1 : 0);
    if (!error.empty()) FatalError("Initialise: " + error);
  }
  if (problem.ADFs > 0) {
    ERCRange = problem.ConstantRange;
    for (std::uint32_t t = 0; t <= problem.ADFs; ++t) BuildSets(problem, t);
  } else {
    BuildSets(problem);
  }
  PrintTokens.assign(1, std::string());
  for (const Primitive& function : problem.Functions) {
    PrintTokens.push_back(" ( " + function.Token);
  }
  for (const Primitive& terminal : problem.Terminals) {
    PrintTokens.push_back(" " + terminal.Token);
  }
  for (std::uint32_t i = 0; i < problem.ADFs; ++i) {
    // A call of no arguments prints as a terminal.
    PrintTokens.push_back(std::string(problem.ADFArities[i] > 0 ? " ( " : " ") +
                          "ADF" + std::to_string(i));
  }
  if (problem.ADFs > 0) {
    for (std::uint32_t j = 0; j < Problem::MaxADFArguments; ++j) {
      PrintTokens.push_back(" ARG" + std::to_string(j));
    }
  }
  CurrentOrder = problem.Order;
  PrintHook = PrintNode;
}

void Finalise() {
  for (std::uint32_t t = 0; t < MaxTreeSets; ++t) {
    delete FunctionSets[t];
    delete TerminalSets[t];
    FunctionSets[t] = nullptr;
    TerminalSets[t] = nullptr;
  }
}

double MeasureFitness(const GP& gp, std::uint32_t evaluations) {
  // Tree 0 begins the individual's block.
  const double fitness = InUse->Measure(*gp.Nodes, evaluations);
  return std::isnan(fitness) ? WorstFitness(InUse->Order) : fitness;
}

void ImproveProgram(GP& gp) {
  if (gp.Nodes != nullptr) InUse->Improve(*gp.Nodes);
}

std::uint32_t CreatedConstantLabel(std::uint32_t drawn) {
  if (InUse == nullptr || !InUse->RealConstants) return drawn;
  return PooledLabel(InUse->Constant(drawn - ERCBase));
}

bool IsRealConstant(std::uint32_t value) {
  return InUse != nullptr && InUse->RealConstants && InUse->ConstantRange > 0 &&
         IsPooled(value);
}

bool ConstantValue(std::uint32_t value, double& constant) {
  if (InUse == nullptr) return false;
  if (value >= ERCBase && value - ERCBase < InUse->ConstantRange) {
    constant = InUse->Constant(value - ERCBase);
    return true;
  }
  if (!IsRealConstant(value)) return false;
  constant = PooledValue(value);
  return true;
}

std::uint64_t EvaluatedNodeCount(const GP& gp) {
  if (InUse == nullptr || InUse->ADFs == 0 || gp.Nodes == nullptr ||
      gp.TreeCount != InUse->ADFs + 1) {
    return gp.Length;
  }
  return InUse->EvaluatedNodes(*gp.Nodes);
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
  } else if (problem.CalledADF(value) < problem.ADFs) {
    token = "ADF" + std::to_string(problem.CalledADF(value));
  } else if (problem.ArgumentOf(value) < Problem::MaxADFArguments) {
    token = "ARG" + std::to_string(problem.ArgumentOf(value));
  } else if (value >= ERCBase && value - ERCBase < problem.ConstantRange) {
    token = NumberText(problem.Constant(value - ERCBase));
  } else if (IsRealConstant(value)) {
    token = NumberText(PooledValue(value));
  } else {
    found = false;
  }
  if (known != nullptr) *known = found;
  return token;
}
