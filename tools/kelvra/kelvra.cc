#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <new>

#include "app/files.h"
#include "kernel/fatal.h"
#include "kernel/version.h"
#include "tools/kelvra/commands.h"

namespace kelvra {

namespace {

// A failure deep inside a run: the message on standard error, exit status 1,
// and never a key wait.
void ReportFatal(const char* message) {
  std::string text = message;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) {
    text.pop_back();
  }
  if (text.empty()) text = "the run failed";
  std::cout.flush();
  // Clears a progress line that may stand on the terminal.
  if (isatty(STDERR_FILENO) == 1) std::cerr << "\r\033[K" << std::flush;
  std::cerr << "kelvra: " << text << std::endl;
  std::exit(1);
}

// The hint after a usage error: the help of the command given, if any.
std::string HelpHint(CLI::App& app) {
  std::string command = "kelvra";
  for (CLI::App* sub : app.get_subcommands()) {
    if (sub->get_name() != "help") command += " " + sub->get_name();
  }
  return "Run '" + command + " --help' for more information.";
}

}  // namespace

std::string ReadInput(const std::string& path) {
  std::string text;
  if (const std::string failure = ReadRegularFile(path, text); !failure.empty())
    throw CommandError(failure);
  return text;
}

int KelvraMain(int argc, char** argv) {
  CLI::App app(
      "kelvra: seeded genetic programming runs, their records, "
      "programs and charts");
  app.name("kelvra");
  app.set_version_flag("--version", std::string("kelvra ") + KelvraVersion);
  SetFatalHandler(ReportFatal);
  app.require_subcommand(1);
  app.fallthrough(false);
  CLI::App* help = app.add_subcommand("help", "Show the help of a command");
  std::string topic;
  help->add_option("command", topic, "The command to explain");
  AddRunCommand(app);
  AddResumeCommand(app);
  AddShowCommand(app);
  AddEvalCommand(app);
  AddPlotCommand(app);
  AddBatchCommand(app);
  AddStatsCommand(app);
  AddProblemsCommand(app);
  // An option given an empty value is refused like any other bad value:
  // --seed "$SEED" with SEED unset must not run from the clock unsaid.
  const CLI::Validator notEmpty(
      [](std::string& value) {
        return value.empty() ? std::string("an empty value is not allowed")
                             : std::string();
      },
      "");
  for (CLI::App* command : app.get_subcommands({})) {
    for (CLI::Option* option : command->get_options()) {
      if (option->get_type_size() != 0 && option->nonpositional())
        option->check(notEmpty);
    }
  }
  // Past a file-size limit a write fails and is reported, instead of the
  // process being killed without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  help->callback([&]() {
    if (topic.empty()) {
      // app.help() would show the help of the command chosen, "help".
      std::cout << app.get_formatter()->make_help(&app, "kelvra",
                                                  CLI::AppFormatMode::Normal);
      return;
    }
    for (CLI::App* command : app.get_subcommands({})) {
      if (command->get_name() == topic) {
        std::cout << command->help("kelvra");
        return;
      }
    }
    throw UsageError("no command '" + topic + "'");
  });
  try {
    // A first word that is neither an option nor a command is named as
    // such, rather than as a missing command.
    if (argc > 1 && argv[1][0] != '-') {
      bool known = false;
      for (const CLI::App* command : app.get_subcommands({})) {
        known = known || command->get_name() == argv[1];
      }
      if (!known) throw UsageError(std::string("no command '") + argv[1] + "'");
    }
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << app.version() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::cerr << "kelvra: " << e.what() << "\n" << HelpHint(app) << "\n";
    return 2;
  } catch (const UsageError& e) {
    std::cerr << "kelvra: " << e.what() << "\n" << HelpHint(app) << "\n";
    return e.status();
  } catch (const CommandError& e) {
    // An empty message: the command has said what went wrong itself.
    if (*e.what() != '\0') std::cerr << "kelvra: " << e.what() << "\n";
    return e.status();
  } catch (const std::bad_alloc&) {
    std::cerr << "kelvra: out of memory\n";
    return 1;
  }
  return 0;
}

}  // namespace kelvra
