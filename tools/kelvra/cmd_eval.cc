#include <cstdio>
#include <iostream>
#include <string>

#include "kernel/problem.h"
#include "tools/kelvra/besttrees.h"
#include "tools/kelvra/cases.h"
#include "tools/kelvra/commands.h"
#include "tools/kelvra/formats.h"

namespace kelvra {
namespace {

CaseLister Lister = nullptr;

void Eval(const std::string& text) {
  const Primitives primitives = Primitives::OfProblem();
  OwnedTree tree;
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
            << "depth    " << TreeDepth(*tree) << "\n";
  if (Lister == nullptr) return;
  const CaseTable table = Lister(*tree);
  char line[80];
  std::snprintf(line, sizeof line, "\n%2s  %10s  %10s  %5s\n", "x", "output",
                "target", "error");
  std::cout << line;
  for (const CaseResult& row : table.Rows) {
    std::snprintf(line, sizeof line, "%2u  %10u  %10u  %5u\n", row.Input,
                  row.Output, row.Target, row.Error);
    std::cout << line;
  }
  if (!table.Note.empty()) std::cout << "\n" << table.Note << "\n";
}

}  // namespace

CaseLister SetCaseLister(CaseLister lister) {
  const CaseLister before = Lister;
  Lister = lister;
  return before;
}

CaseLister CurrentCaseLister() { return Lister; }

CLI::App* AddEvalCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "eval", "Evaluate a program given in the report's prefix form");
  command->footer(
      "PROGRAM as the report prints it, \"( ( + X ( * X X ) ) )\", or a bare "
      "tree, \"( + X ( * X X ) )\"; quote it for the shell. Prints its "
      "fitness, length and depth and, for the built-in problem, its output "
      "on each of the ten cases.");
  auto program = std::make_shared<std::string>();
  command->add_option("PROGRAM", *program, "The program")->required();
  command->callback([program]() { Eval(*program); });
  return command;
}

}  // namespace kelvra
