#ifndef GP_TOOLS_KELVRA_COMMANDS_H_
#define GP_TOOLS_KELVRA_COMMANDS_H_

// The subcommands of kelvra. Each Add...Command registers its subcommand on
// `app` and returns it; the callback it sets runs the command and throws
// CommandError (exit status 1) or UsageError (exit status 2) on failure.

#include <CLI/CLI.hpp>
#include <stdexcept>
#include <string>

namespace kelvra {

// A failure of a command: its message goes to standard error after
// "kelvra: ", and the process ends with `status`.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& message, int status = 1)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// A command line that cannot be carried out as written: exit status 2, with a
// hint to --help.
class UsageError : public CommandError {
 public:
  explicit UsageError(const std::string& message) : CommandError(message, 2) {}
};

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

// The whole program: parses `argv`, runs the chosen subcommand and returns
// the exit status (0, 1 on an error, 2 on a usage error).
int KelvraMain(int argc, char** argv);

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_COMMANDS_H_
