#ifndef GP_TOOLS_KELVRA_COMMANDS_H_
#define GP_TOOLS_KELVRA_COMMANDS_H_

// The subcommands of kelvra. Each Add...Command registers its subcommand on
// `app` and returns it; the callback it sets runs the command and throws
// CommandError (exit status 1) or UsageError (exit status 2) on failure.

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "tools/kelvra/errors.h"
#include "tools/kelvra/problem_choice.h"

namespace kelvra {

// The whole of the input file `path`, read as every command reads a file
// (a regular file, within the bound of app/files.h); throws CommandError
// naming the file and why it cannot be read.
std::string ReadInput(const std::string& path);

CLI::App* AddRunCommand(CLI::App& app);
CLI::App* AddShowCommand(CLI::App& app);
CLI::App* AddEvalCommand(CLI::App& app);
CLI::App* AddResumeCommand(CLI::App& app);
CLI::App* AddPlotCommand(CLI::App& app);
CLI::App* AddStatsCommand(CLI::App& app);
CLI::App* AddBatchCommand(CLI::App& app);
CLI::App* AddProblemsCommand(CLI::App& app);

// Adds --problem and --problem-set to `command`, filling `choice`.
void AddProblemOptions(CLI::App* command, ProblemChoice& choice);

// Adds --problem-set alone (repeatable, KEY=VALUE), filling `sets`.
void AddProblemSetOption(CLI::App* command, std::vector<std::string>& sets,
                         const std::string& help);

// The whole program: parses `argv`, runs the chosen subcommand and returns
// the exit status (0, 1 on an error, 2 on a usage error). Its messages and
// help begin with `name`; without one, with the last part of argv[0], so
// that a program of one's own (my_kelvra) speaks under its own name.
int KelvraMain(int argc, char** argv);
int KelvraMain(int argc, char** argv, const std::string& name);

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_COMMANDS_H_
