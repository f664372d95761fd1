// kelvra problems: the problems the program knows.

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "kernel/fitness.h"
#include "kernel/registry.h"
#include "tools/kelvra/commands.h"
#include "tools/kelvra/problem_choice.h"
#include "tools/kelvra/text_table.h"

namespace kelvra {
namespace {

// SuccessByHits is tested first, so such a problem never shows its SuccessFitness. Otherwise the
// sign follows the order: a problem where higher is better and success is 1000 reads "fitness >=
// 1000", any other order gives "<=".
std::string Success(const Problem& problem) {
  if (problem.SuccessByHits) return "every case a hit";
  const bool higher = problem.Order == FitnessOrder::HigherIsBetter;
  return std::string("fitness ") + (higher ? ">= " : "<= ") +
         NumberText(problem.SuccessFitness);
}

// One line per problem: name, value type, cases (training and test), the
// success rule and the summary, in columns that widen to fit their longest
// cell. A problem that cannot be set up with its defaults (it needs a data
// file, say) shows why instead of its cases, on a line below its own.
void List() {
  std::vector<std::vector<std::string>> rows = {
      {"NAME", "TYPE", "CASES", "SUCCESS", "SUMMARY"}};
  // Runs parallel to rows: the empty first entry belongs to the heading, so errors[i] is the error
  // of rows[i]. Push to both or neither.
  std::vector<std::string> errors = {""};
  for (const std::string& name : ProblemNames()) {
    std::string error;
    // The empty list of settings means the problem's defaults. A null result leaves the reason in
    // error.
    std::unique_ptr<Problem> problem = SetUpProblem(name, {}, error);
    std::string cases = "-";
    if (problem == nullptr) {
      // The problem without its set-up still tells its type, success rule and summary, but not its
      // cases, which stay "-". Success below dereferences the pointer, so each name from
      // ProblemNames must be one that MakeProblem knows.
      problem = MakeProblem(name);
    } else {
      cases = std::to_string(problem->CaseCount());
      // With 100 training and 50 test cases the cell reads "100+50"; without test cases it is just
      // "100".
      if (problem->TestCaseCount() > 0) {
        cases += "+" + std::to_string(problem->TestCaseCount());
      }
    }
    rows.push_back({name, ValueTypeName(problem->Type), cases,
                    Success(*problem), problem->Summary});
    // Pushed even when empty, to keep the index in step with rows.
    errors.push_back(error);
  }
  const std::vector<std::string> lines =
      TableLines(rows, {18, 9, 10, 18}, Alignment::Left);
  // Takes line i to be row i, which is how an error lands directly below its own problem.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::cout << lines[i] << "\n";
    if (!errors[i].empty()) std::cout << "  (" << errors[i] << ")\n";
  }
}

// Joins the primitives with commas, adding the name only where it differs from the token and the
// arity only above zero. A token "+" named "Add" with two arguments gives "+ (Add)/2"; an empty
// list gives "none".
std::string Tokens(const std::vector<Primitive>& primitives) {
  std::string text;
  for (const Primitive& p : primitives) {
    text += (text.empty() ? "" : ", ") + p.Token;
    if (p.Name != p.Token) text += " (" + p.Name + ")";
    if (p.Arity > 0) text += "/" + std::to_string(p.Arity);
  }
  return text.empty() ? "none" : text;
}

// Everything the description of one problem holds.
void Describe(const std::string& name, const std::vector<std::string>& sets) {
  std::string error;
  std::unique_ptr<Problem> problem = SetUpProblem(name, sets, error);
  if (problem == nullptr) {
    // Setting up fails for an unknown name and for a known problem with bad settings or data
    // alike. Making the bare problem tells them apart: the first is a usage error, the second a
    // command error, both with the same text.
    if (MakeProblem(name) == nullptr) throw UsageError(error);
    throw CommandError(error);
  }
  const bool higher = problem->Order == FitnessOrder::HigherIsBetter;
  std::cout << name << ": " << problem->Summary << "\n"
            << "value type  " << ValueTypeName(problem->Type) << "\n"
            << "fitness     " << (higher ? "higher" : "lower")
            << " is better; ideal " << NumberText(problem->IdealFitness)
            << "; success: " << Success(*problem) << "\n"
            << "cases       " << problem->CaseCount() << " training, "
            << problem->TestCaseCount() << " test\n"
            << "functions   " << Tokens(problem->Functions) << "\n"
            << "terminals   " << Tokens(problem->Terminals) << "\n";
  // A range of 0 means the problem has no constants. The guard also keeps ConstantRange - 1 below
  // from going under zero.
  if (problem->ConstantRange > 0) {
    // Constants are indexed from 0 to ConstantRange - 1, so the two ends printed are the first and
    // the last. Their count is left out for real constants, which may take any finite value.
    std::cout << "constants   "
              << (problem->RealConstants
                      ? std::string("real (any finite value), drawn")
                      : std::to_string(problem->ConstantRange))
              << ", from " << NumberText(problem->Constant(0)) << " to "
              << NumberText(problem->Constant(problem->ConstantRange - 1))
              << "\n";
  }
  for (const ProblemParameter& parameter : problem->Parameters) {
    std::cout << "parameter   " << parameter.Key << " (default '"
              << parameter.Default << "'): " << parameter.Meaning << "\n";
  }
}

struct ProblemsOptions {
  std::string name;
  std::vector<std::string> sets;
};

}  // namespace

CLI::App* AddProblemsCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "problems", "List the problems this program knows, or describe one");
  // The option parser writes into this object and the callback reads it after this function has
  // returned, so the callback's copy of the pointer keeps it alive.
  auto options = std::make_shared<ProblemsOptions>();
  command->add_option("NAME", options->name,
                      "Describe this problem: its primitives, constants, "
                      "parameters and measure");
  AddProblemSetOption(command, options->sets,
                      "Describe the problem set up with KEY=VALUE; repeatable");
  command->footer(
      "The list gives each problem's name (for --problem), value type "
      "(uint32, real, boolean), number of fitness cases (training+test), "
      "what counts as a success and a summary. The first is the default.");
  command->callback([options]() {
    if (options->name.empty()) {
      List();
    } else {
      Describe(options->name, options->sets);
    }
  });
  return command;
}

}  // namespace kelvra
