#include "tools/kelvra/commands.h"

namespace kelvra {

CLI::App* AddEvalCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand("eval", "(not built yet)");
  command->callback([]() { throw CommandError("eval: not built yet"); });
  return command;
}

}  // namespace kelvra
