#include "tools/kelvra/commands.h"

namespace kelvra {

CLI::App* AddPlotCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand("plot", "(not built yet)");
  command->callback([]() { throw CommandError("plot: not built yet"); });
  return command;
}

}  // namespace kelvra
