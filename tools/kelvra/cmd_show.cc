#include "tools/kelvra/commands.h"

namespace kelvra {

CLI::App* AddShowCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand("show", "(not built yet)");
  command->callback([]() { throw CommandError("show: not built yet"); });
  return command;
}

}  // namespace kelvra
