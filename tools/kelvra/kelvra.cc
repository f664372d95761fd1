#include <iostream>

#include "kernel/version.h"
#include "tools/kelvra/commands.h"

namespace kelvra {

int KelvraMain(int argc, char** argv) {
  CLI::App app(
      "kelvra: seeded genetic programming runs, their records, "
      "programs and charts");
  app.name("kelvra");
  app.set_version_flag("--version", std::string("kelvra ") + KelvraVersion);
  app.require_subcommand(1);
  app.fallthrough(false);
  CLI::App* help = app.add_subcommand("help", "Show the help of a command");
  std::string topic;
  help->add_option("command", topic, "The command to explain");
  AddRunCommand(app);
  AddShowCommand(app);
  AddEvalCommand(app);
  AddPlotCommand(app);
  AddBatchCommand(app);
  AddStatsCommand(app);
  help->callback([&]() {
    if (topic.empty()) {
      std::cout << app.help();
      return;
    }
    for (CLI::App* command : app.get_subcommands({})) {
      if (command->get_name() == topic) {
        std::cout << command->help();
        return;
      }
    }
    throw UsageError("no command '" + topic + "'");
  });
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << app.version() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::cerr << "kelvra: " << e.what() << "\n"
              << "Run 'kelvra --help' for more information.\n";
    return 2;
  } catch (const UsageError& e) {
    std::cerr << "kelvra: " << e.what() << "\n"
              << "Run 'kelvra --help' for more information.\n";
    return e.status();
  } catch (const CommandError& e) {
    // An empty message: the command has said what went wrong itself.
    if (*e.what() != '\0') std::cerr << "kelvra: " << e.what() << "\n";
    return e.status();
  }
  return 0;
}

}  // namespace kelvra
