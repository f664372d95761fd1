#include "tools/kelvra/commands.h"

namespace kelvra {

CLI::App* AddRunCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand("run", "(not built yet)");
  command->callback([]() { throw CommandError("run: not built yet"); });
  return command;
}

}  // namespace kelvra
