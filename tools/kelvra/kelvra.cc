#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <streambuf>
#include <string>
#include <vector>

#include "app/files.h"
#include "kernel/fatal.h"
#include "kernel/version.h"
#include "tools/kelvra/commands.h"

namespace kelvra {

namespace {

// The process's own standard output and error, as they were before any
// caller redirected std::cout or std::cerr (the standard streams are set up
// before this file's objects, since it includes <iostream>).
std::streambuf* const ProcessOutput = std::cout.rdbuf();
std::streambuf* const ProcessErrors = std::cerr.rdbuf();

// A file descriptor written through a buffer of its own with write(2), so
// that a failed write is known with the system's reason: the first failure
// is kept, the output waiting is dropped, and every later write fails.
// Line by line on a terminal, as the C library's standard output is.
class DescriptorOutput final : public std::streambuf {
 public:
  explicit DescriptorOutput(int fd) : fd_(fd), lines_(isatty(fd) == 1) {
    setp(buffer_, buffer_ + sizeof buffer_);
  }
  DescriptorOutput(const DescriptorOutput&) = delete;
  DescriptorOutput& operator=(const DescriptorOutput&) = delete;

  // The errno of the first failed write, or 0.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (Drain() != 0) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof()))
      return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    if (lines_ && traits_type::to_char_type(c) == '\n' && Drain() != 0)
      return traits_type::eof();
    return c;
  }

  std::streamsize xsputn(const char* text, std::streamsize n) override {
    if (error_ != 0) return 0;
    const std::streamsize put = std::streambuf::xsputn(text, n);
    if (lines_ && std::memchr(text, '\n', static_cast<std::size_t>(put)) &&
        Drain() != 0)
      return 0;
    return put;
  }

  int sync() override { return Drain(); }

 private:
  // Writes what waits in the buffer; 0, or -1 once a write has failed.
  int Drain() {
    const char* from = pbase();
    while (error_ == 0 && from < pptr()) {
      const ssize_t n =
          write(fd_, from, static_cast<std::size_t>(pptr() - from));
      if (n > 0) {
        from += n;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        error_ = n < 0 ? errno : EIO;
      }
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return error_ == 0 ? 0 : -1;
  }

  int fd_;
  bool lines_;
  int error_ = 0;
  char buffer_[16384];
};

// Standard output and error checked for the life of one command line:
// std::cout, when it is the process's own standard output, goes through a
// DescriptorOutput meanwhile. Finish flushes both and reports a failed
// write; a caller that has redirected the streams has its own buffers
// checked the same way.
class CheckedStreams {
 public:
  CheckedStreams() {
    // On the heap: a command may run on a small stack of its own.
    if (std::cout.rdbuf() == ProcessOutput) {
      output_.reset(new (std::nothrow) DescriptorOutput(STDOUT_FILENO));
    }
    if (output_ != nullptr) {
      std::cout.flush();
      std::cout.rdbuf(output_.get());
    }
    std::cout.clear();
    std::cerr.clear();
    if (std::cerr.rdbuf() == ProcessErrors) clearerr(stderr);
    active_ = this;
  }
  ~CheckedStreams() { Finish(0); }
  CheckedStreams(const CheckedStreams&) = delete;
  CheckedStreams& operator=(const CheckedStreams&) = delete;

  // The one in effect, if any.
  static CheckedStreams* Active() { return active_; }

  // Flushes both streams and puts back the process's standard output; then
  // `status`, or 1 in its place if it is 0 and a write failed. A failed
  // write to standard output is said on standard error with its reason.
  int Finish(int status) {
    if (active_ != this) return status;
    active_ = nullptr;
    std::cout.flush();
    const bool outputFailed = !std::cout.good();
    const int reason = output_ != nullptr ? output_->error() : 0;
    if (output_ != nullptr) {
      std::cout.rdbuf(ProcessOutput);
      output_.reset();
    }
    std::cout.clear();
    if (outputFailed) {
      std::cerr << ProgramName() << ": cannot write standard output"
                << (reason != 0 ? std::string(": ") + std::strerror(reason)
                                : std::string())
                << "\n";
    }
    std::cerr.flush();
    const bool errorsFailed =
        !std::cerr.good() ||
        (std::cerr.rdbuf() == ProcessErrors && std::ferror(stderr) != 0);
    return status == 0 && (outputFailed || errorsFailed) ? 1 : status;
  }

 private:
  std::unique_ptr<DescriptorOutput> output_;
  static CheckedStreams* active_;
};

CheckedStreams* CheckedStreams::active_ = nullptr;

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
  std::cerr << ProgramName() << ": " << text << std::endl;
  if (CheckedStreams* streams = CheckedStreams::Active()) streams->Finish(1);
  std::exit(1);
}

std::vector<std::string> CommandNames(CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands({})) {
    names.push_back(command->get_name());
  }
  return names;
}

// The command whose options were being read: the one given, else kelvra.
CLI::App& CommandGiven(CLI::App& app) {
  for (CLI::App* sub : app.get_subcommands()) {
    if (sub->get_name() != "help") return *sub;
  }
  return app;
}

// The names of the options of `command`: "--seed", "-q", ...
std::vector<std::string> OptionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      names.push_back("--" + name);
    }
    for (const std::string& name : option->get_snames()) {
      names.push_back("-" + name);
    }
  }
  return names;
}

std::string UnknownOption(const std::string& word, const CLI::App& command) {
  const std::string option = word.substr(0, word.find('='));
  return "unknown option '" + option + "'" +
         Suggestion(option, OptionNames(command));
}

// The message for words the command line did not expect: the first unknown
// option, named with the nearest option of its command; else the words.
std::string UnexpectedWords(CLI::App& app, const CLI::ExtrasError& error) {
  CLI::App& command = CommandGiven(app);
  for (const std::string& word : command.remaining()) {
    if (word.size() >= 2 && word[0] == '-') return UnknownOption(word, command);
  }
  return error.what();
}

// "X is missing" (or "X and Y are missing") for the positionals of `command`
// not given, and its usage line; "" when all are there. Every positional
// but the last takes a number (POPULATION, GENERATIONS), so a word that is
// not one given where a number goes is taken as the last: "500 results/x"
// lacks GENERATIONS, not NAME.
std::string MissingPositionals(const CLI::App& command) {
  std::vector<const CLI::Option*> slots;
  std::vector<std::string> words;
  for (const CLI::Option* option : command.get_options()) {
    if (option->nonpositional()) continue;
    slots.push_back(option);
    if (option->count() > 0) words.push_back(option->results().front());
  }
  if (words.size() == slots.size()) return "";
  std::vector<std::string> missing;
  std::size_t next = 0;
  for (std::size_t slot = 0; slot < slots.size(); ++slot) {
    const bool last = slot + 1 == slots.size();
    if (next < words.size() &&
        (last ||
         words[next].find_first_not_of("0123456789") == std::string::npos)) {
      ++next;
    } else {
      missing.push_back(slots[slot]->get_name());
    }
  }
  if (next < words.size()) {
    missing.clear();
    for (std::size_t slot = words.size(); slot < slots.size(); ++slot) {
      missing.push_back(slots[slot]->get_name());
    }
  }
  std::string text;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    text += (i == 0                    ? ""
             : i + 1 == missing.size() ? " and "
                                       : ", ") +
            missing[i];
  }
  text += missing.size() == 1 ? " is missing" : " are missing";
  text += "\nUsage: " + ProgramName() + " " + command.get_name() + " [OPTIONS]";
  for (const CLI::Option* slot : slots) text += " " + slot->get_name();
  return text;
}

// The hint after a usage error: the help of the command given, if any.
std::string HelpHint(CLI::App& app) {
  std::string command = ProgramName();
  CLI::App& given = CommandGiven(app);
  if (&given != &app) command += " " + given.get_name();
  return "Run '" + command + " --help' for more information.";
}

}  // namespace

std::string ReadInput(const std::string& path) {
  std::string text;
  if (const std::string failure = ReadRegularFile(path, text); !failure.empty())
    throw CommandError(failure);
  return text;
}

namespace {

// The command line carried out under the program's name: the exit status.
int CarryOut(int argc, char** argv) {
  const std::string& kelvra = ProgramName();
  CLI::App app(kelvra +
               ": seeded genetic programming runs, their records, "
               "programs and charts");
  app.name(kelvra);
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
      std::cout << app.get_formatter()->make_help(&app, kelvra,
                                                  CLI::AppFormatMode::Normal);
      return;
    }
    for (CLI::App* command : app.get_subcommands({})) {
      if (command->get_name() == topic) {
        std::cout << command->help(kelvra);
        return;
      }
    }
    throw UsageError("no command '" + topic + "'" +
                     Suggestion(topic, CommandNames(app)));
  });
  // kelvra alone shows what it can do.
  if (argc <= 1) {
    std::cout << app.help();
    return 0;
  }
  try {
    // A first word that is neither an option nor a command is named as
    // such, rather than as a missing command.
    // So is an option kelvra itself does not have.
    const std::string first = argv[1];
    const std::vector<std::string> names =
        first[0] == '-' ? OptionNames(app) : CommandNames(app);
    if (std::find(names.begin(), names.end(),
                  first.substr(0, first.find('='))) == names.end()) {
      throw UsageError(first[0] == '-' ? UnknownOption(first, app)
                                       : "no command '" + first + "'" +
                                             Suggestion(first, names));
    }
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << app.version() << "\n";
    return 0;
  } catch (const CLI::ExtrasError& e) {
    std::cerr << kelvra << ": " << UnexpectedWords(app, e) << "\n"
              << HelpHint(app) << "\n";
    return 2;
  } catch (const CLI::RequiredError& e) {
    std::string message = MissingPositionals(CommandGiven(app));
    if (message.empty()) message = e.what();
    std::cerr << kelvra << ": " << message << "\n" << HelpHint(app) << "\n";
    return 2;
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::cerr << kelvra << ": " << e.what() << "\n" << HelpHint(app) << "\n";
    return 2;
  } catch (const UsageError& e) {
    std::cerr << kelvra << ": " << e.what() << "\n" << HelpHint(app) << "\n";
    return e.status();
  } catch (const CommandError& e) {
    // An empty message: the command has said what went wrong itself.
    if (*e.what() != '\0') std::cerr << kelvra << ": " << e.what() << "\n";
    return e.status();
  } catch (const std::bad_alloc&) {
    std::cerr << kelvra << ": out of memory\n";
    return 1;
  }
  return 0;
}

}  // namespace

int KelvraMain(int argc, char** argv) {
  std::string name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  name = name.substr(name.rfind('/') + 1);
  return KelvraMain(argc, argv, name.empty() ? "kelvra" : name);
}

int KelvraMain(int argc, char** argv, const std::string& name) {
  ProgramName() = name;
  // Every command, its help and its version among them, ends by writing out
  // what it has said; a failed write is a failure of the command.
  CheckedStreams streams;
  const int status = CarryOut(argc, argv);
  return streams.Finish(status);
}

}  // namespace kelvra
