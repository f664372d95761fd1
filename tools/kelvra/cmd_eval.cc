#include <cstdio>
#include <iostream>
#include <string>

#include "problem/problem.h"
#include "tools/kelvra/besttrees.h"
#include "tools/kelvra/commands.h"
#include "tools/kelvra/formats.h"

namespace kelvra {
namespace {

// What one case may add to the fitness shortfall, as the problem counts it.
constexpr std::uint32_t MaxCaseError = 100;

void Eval(const std::string& text) {
  const Primitives primitives = Primitives::OfProblem();
  std::unique_ptr<Gene> tree;
  try {
    tree = ParsePrefix(text, primitives);
  } catch (const ProgramError& e) {
    // The text and a mark under the column, then the message.
    if (text.find_first_of("\t\n\r") == std::string::npos) {
      std::cerr << "  " << text << "\n  " << std::string(e.column() - 1, ' ')
                << "^\n";
    }
    throw CommandError("eval: column " + std::to_string(e.column()) + ": " +
                       e.what());
  }
  const std::uint32_t fitness = FitnessOf(*tree);
  std::cout << "program  " << PrefixForm(*tree) << "\n"
            << "infix    " << InfixForm(*tree) << "\n"
            << "fitness  " << fitness << "\n"
            << "length   " << TreeLength(*tree) << "\n"
            << "depth    " << TreeDepth(*tree) << "\n\n";
  char line[80];
  std::snprintf(line, sizeof line, "%2s  %10s  %10s  %5s\n", "x", "output",
                "target", "error");
  std::cout << line;
  for (int i = 0; i < FitnessCases; ++i) {
    CurrentX = CaseInputs[i];
    const std::uint32_t output = EvaluateHook(*tree);
    const std::uint32_t target = CaseTargets[i];
    std::uint32_t error = target > output ? target - output : output - target;
    if (error > MaxCaseError) error = MaxCaseError;
    std::snprintf(line, sizeof line, "%2u  %10u  %10u  %5u\n", CaseInputs[i],
                  output, target, error);
    std::cout << line;
  }
  std::cout << "\nerror: the distance of output and target, at most "
            << MaxCaseError << "; fitness: " << PerfectFitness
            << " less the sum of the errors\n";
}

}  // namespace

CLI::App* AddEvalCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "eval", "Evaluate a program given in the report's prefix form");
  command->footer(
      "PROGRAM as the report prints it, \"( ( + X ( * X X ) ) )\", or a bare "
      "tree, \"( + X ( * X X ) )\"; quote it for the shell. Prints its "
      "fitness, length and depth and its output on each of the ten cases.");
  auto program = std::make_shared<std::string>();
  command->add_option("PROGRAM", *program, "The program")->required();
  command->callback([program]() { Eval(*program); });
  return command;
}

}  // namespace kelvra
