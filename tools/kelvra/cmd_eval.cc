#include <algorithm>
#include <cmath>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kernel/fitness.h"
#include "kernel/problem.h"
#include "tools/kelvra/besttrees.h"
#include "tools/kelvra/commands.h"
#include "tools/kelvra/formats.h"
#include "tools/kelvra/problem_choice.h"
#include "tools/kelvra/record.h"

namespace kelvra {
namespace {

struct EvalOptions {
  std::string program;
  ProblemChoice problem;
  std::uint32_t evaluations = 400;
  bool json = false;
  std::optional<std::uint32_t> seed;  // the run whose cases to take
};

// A table of columns, right-aligned, two blanks apart, each at least as
// wide as its minimum.
std::string Table(const std::vector<std::vector<std::string>>& rows,
                  std::vector<std::size_t> widths) {
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      widths[c] = std::max(widths[c], row[c].size());
    }
  }
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) out += "  ";
      out += std::string(widths[c] - row[c].size(), ' ') + row[c];
    }
    out += '\n';
  }
  return out;
}

std::string CaseTable(const Problem& problem, const Explanation& explained) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header;
  for (const Primitive& terminal : problem.Terminals) {
    header.push_back(terminal.Name);
  }
  const std::size_t inputs = header.size();
  header.insert(header.end(), {"output", "target", "error"});
  rows.push_back(header);
  for (const CaseResult& c : explained.Cases) {
    std::vector<std::string> row;
    for (std::size_t k = 0; k < inputs; ++k) {
      row.push_back(k < c.Inputs.size() ? NumberText(c.Inputs[k]) : "");
    }
    row.insert(row.end(), {NumberText(c.Output), NumberText(c.Target),
                           NumberText(c.Error)});
    rows.push_back(row);
  }
  std::vector<std::size_t> widths(inputs, 2);
  widths.insert(widths.end(), {10, 10, 5});
  return Table(rows, widths);
}

nlohmann::ordered_json CasesJson(const Explanation& explained) {
  nlohmann::ordered_json cases = nlohmann::ordered_json::array();
  for (const CaseResult& c : explained.Cases) {
    nlohmann::ordered_json inputs = nlohmann::ordered_json::array();
    for (double input : c.Inputs) inputs.push_back(NumberJson(input));
    cases.push_back({{"inputs", inputs},
                     {"output", NumberJson(c.Output)},
                     {"target", NumberJson(c.Target)},
                     {"error", NumberJson(c.Error)}});
  }
  return cases;
}

void Eval(const EvalOptions& options) {
  const ChosenProblem& chosen = UseChosenProblem(options.problem);
  Problem& problem = *chosen.Instance;
  if (options.seed) {
    if (const std::string refusal = problem.UseRunSeed(*options.seed);
        !refusal.empty())
      throw CommandError(chosen.Name + ": " + refusal);
  }
  const std::string& text = options.program;
  // A program with ADFs names its branches: result, ADF0, ...
  const std::uint32_t branches = BranchesNamed(text);
  const std::uint32_t adfs = branches > 0 ? branches - 1 : 0;
  if (const std::string refused = problem.UseADFs(adfs); !refused.empty()) {
    throw CommandError("eval: the program names " + std::to_string(branches) +
                       " branches: " + refused);
  }
  const Primitives primitives = Primitives::OfProblem(static_cast<int>(adfs));
  // The report's prefix form, else the infix form show prints; when
  // neither reads, the form that read further is the one meant.
  OwnedTree tree;
  try {
    tree = ParsePrefix(text, primitives);
  } catch (const ProgramError& prefix) {
    std::size_t column = prefix.column();
    std::string problem = prefix.what();
    std::string form = "prefix";
    try {
      tree = ParseInfix(text, primitives);
    } catch (const ProgramError& infix) {
      if (infix.column() > column) {
        column = infix.column();
        problem = infix.what();
        form = "infix";
      }
    }
    if (!tree) {
      // The text and a mark under the column, then the message.
      if (text.find_first_of("\t\n\r") == std::string::npos) {
        std::cerr << "  " << text << "\n  " << std::string(column - 1, ' ')
                  << "^\n";
      }
      throw CommandError("eval: column " + std::to_string(column) + ": " +
                         problem + " (read as the " + form +
                         " form; eval reads the report's prefix form, "
                         "\"( + X ( * X X ) )\", or the infix form show "
                         "prints, \"X + X * X\")");
    }
  }
  const double fitness = FitnessOf(*tree, options.evaluations);
  const Explanation explained = problem.Explain(*tree, options.evaluations);
  const bool test = problem.TestCaseCount() > 0;
  if (options.json) {
    nlohmann::ordered_json out;
    out["problem"] = chosen.Name;
    out["fitness"] = NumberJson(fitness);
    out["hits"] = explained.Hits;
    out["success"] = problem.SuccessByHits
                         ? explained.Hits == problem.CaseCount()
                         : problem.Succeeds(fitness);
    out["cases"] = CasesJson(explained);
    if (test) {
      const Explanation tested =
          problem.ExplainTest(*tree, options.evaluations);
      out["test_fitness"] = NumberJson(tested.Fitness);
      out["test_hits"] = tested.Hits;
      out["test_cases"] = CasesJson(tested);
    }
    if (problem.Type == ValueType::Real) {
      BestProgram fit;
      DescribeFit(*tree, fit);
      if (fit.Scale) {
        out["scale"] = {{"a", NumberJson(fit.Scale->A)},
                        {"b", NumberJson(fit.Scale->B)}};
      }
      for (const auto& [quality, prefix] :
           {std::pair(&fit.Training, ""), std::pair(&fit.Test, "test_")}) {
        if (!*quality) continue;
        out[std::string(prefix) + "r2"] = NumberJson((*quality)->R2);
        out[std::string(prefix) + "rmse"] = NumberJson((*quality)->Rmse);
        out[std::string(prefix) + "nmse"] = NumberJson((*quality)->Nmse);
      }
    }
    std::cout << out.dump(2) << "\n";
    return;
  }
  std::cout << "program  " << PrefixForm(*tree) << "\n"
            << "infix    " << InfixForm(*tree) << "\n"
            << "fitness  " << NumberText(fitness) << "\n"
            << "length   " << TreeLength(*tree) << "\n"
            << "depth    " << TreeDepth(*tree) << "\n";
  if (!explained.Cases.empty()) {
    std::cout << "\n" << CaseTable(problem, explained);
  }
  if (test) {
    const Explanation tested = problem.ExplainTest(*tree, options.evaluations);
    std::cout << "\ntest fitness  " << NumberText(tested.Fitness) << "\n";
    if (!tested.Cases.empty()) std::cout << "\n" << CaseTable(problem, tested);
  }
  if (!explained.Note.empty()) std::cout << "\n" << explained.Note << "\n";
}

}  // namespace

CLI::App* AddEvalCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "eval",
      "Evaluate a program given in the report's prefix form or in the "
      "infix form show prints");
  command->footer(
      "PROGRAM as the report prints it, \"( ( + X ( * X X ) ) )\", as a bare "
      "tree, \"( + X ( * X X ) )\", or as 'kelvra show --format infix' "
      "prints it, \"X + X * X\" (products bind tighter than sums and "
      "differences, each groups from the left, other functions are calls "
      "by name: \"pdiv(X, X + X)\"); quote it for the shell. A constant is "
      "written as its value, as the report prints it. A program with ADFs "
      "names each branch, as show prints it: \"result: ( ( ADF0 D0 D1 ) ) "
      "ADF0: ( ( AND ARG0 ARG1 ) )\". Prints its fitness, "
      "length and depth and its output, target and error on each fitness "
      "case (and test case); with --json, {\"problem\", \"fitness\", "
      "\"hits\", \"success\", \"cases\": [{\"inputs\", \"output\", "
      "\"target\", \"error\"}, ...]} and, where the problem has test cases, "
      "\"test_fitness\", \"test_hits\" and \"test_cases\"; for a "
      "real-valued problem \"r2\", \"rmse\" and \"nmse\" (and \"test_r2\", "
      "...), and \"scale\": {\"a\", \"b\"} where the problem scales its "
      "outputs.");
  auto options = std::make_shared<EvalOptions>();
  command->add_option("PROGRAM", options->program, "The program")->required();
  AddProblemOptions(command, options->problem);
  command
      ->add_option("--evaluations", options->evaluations,
                   "The run parameter Evaluations the measure is given, a "
                   "budget some problems use (default 400, gp.ini's)")
      ->type_name("N");
  command
      ->add_option("--seed", options->seed,
                   "Measure on the training cases of the run of seed S, for "
                   "a problem whose cases are drawn per run "
                   "(--problem-set cases=per-run)")
      ->type_name("S");
  command->add_flag("--json", options->json, "Print the result as JSON");
  command->callback([options]() { Eval(*options); });
  return command;
}

}  // namespace kelvra
