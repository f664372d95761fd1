// Runs the built gp program as a separate process: a table of bad command
// lines and bad gp.ini files, each in a fresh folder of its own, and faults
// during a run (a signal part way, a result file that cannot be written
// whole, the key wait on an interactive terminal).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/fatal.h"
#include "tests/test_util.h"

#ifndef GP_BINARY
#error "GP_BINARY must name the gp program under test"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// No single run of the program may take longer than this; a run that does
// is killed and the case fails, so nothing can hang the suite.
constexpr auto RunLimit = std::chrono::seconds(20);

const char* const DefaultIni = DefaultIniText;

std::string Describe(int status) {
  if (WIFEXITED(status))
    return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// A fresh empty folder, removed with everything in it afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = fs::temp_directory_path().string() + "/gp_cli_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::permissions(Path("gp.ini"), fs::perms::owner_all, ignored);
    fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

  // The names in the folder, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// One run of gp in `dir`. By default standard input is /dev/null and
// standard output and error go into one pipe. With a terminal name, all
// three are that terminal, which becomes the controlling terminal of a new
// session, and the console is read from `master`, which the caller owns.
class GpProcess {
 public:
  GpProcess(const std::string& dir, const std::vector<std::string>& args,
            std::function<void()> inChild = nullptr)
      : GpProcess(dir, args, std::string(), -1, std::move(inChild)) {}

  GpProcess(const std::string& dir, const std::vector<std::string>& args,
            const std::string& tty, int master,
            std::function<void()> inChild = nullptr) {
    std::vector<std::string> words = {GP_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (tty.empty()) {
      if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
      read_ = pipeFds[0];
      ownsRead_ = true;
    } else {
      read_ = master;
    }
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls from here to exec.
      if (chdir(dir.c_str()) != 0) _exit(126);
      if (tty.empty()) {
        const int in = open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(pipeFds[1], 1) < 0 ||
            dup2(pipeFds[1], 2) < 0) {
          _exit(126);
        }
      } else {
        if (setsid() < 0) _exit(126);
        const int term = open(tty.c_str(), O_RDWR);
        if (term < 0 || dup2(term, 0) < 0 || dup2(term, 1) < 0 ||
            dup2(term, 2) < 0) {
          _exit(126);
        }
      }
      if (inChild) inChild();
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (pipeFds[1] >= 0) close(pipeFds[1]);
    if (read_ >= 0) fcntl(read_, F_SETFL, fcntl(read_, F_GETFL) | O_NONBLOCK);
  }

  ~GpProcess() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
    }
    if (ownsRead_) close(read_);
  }
  GpProcess(const GpProcess&) = delete;
  GpProcess& operator=(const GpProcess&) = delete;

  bool started() const { return pid_ > 0 && read_ >= 0; }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }
  int status() const { return status_; }

  // Reads the console for up to `wait`, or less once something arrived.
  void Pump(milliseconds wait) {
    if (closed_) {
      std::this_thread::sleep_for(wait);
      return;
    }
    pollfd p = {read_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
    char buffer[4096];
    ssize_t n;
    while ((n = read(read_, buffer, sizeof buffer)) > 0) {
      output_.append(buffer, static_cast<std::size_t>(n));
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) closed_ = true;
  }

  // True once the process has ended; it is then reaped.
  bool Exited() {
    if (!reaped_) reaped_ = waitpid(pid_, &status_, WNOHANG) == pid_;
    return reaped_;
  }

  // Reads the console until `done` holds, for at most `limit`.
  bool PumpUntil(const std::function<bool()>& done, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      Pump(milliseconds(20));
    }
    return true;
  }

  // Stops the process where it is and reads all it wrote to the console.
  bool Stop() {
    int stopped = 0;
    if (kill(pid_, SIGSTOP) != 0 ||
        waitpid(pid_, &stopped, WUNTRACED) != pid_) {
      return false;
    }
    if (!WIFSTOPPED(stopped)) {
      reaped_ = true;
      status_ = stopped;
      return false;
    }
    Pump(milliseconds(0));
    return true;
  }

  // Waits for the process to end, reading its console. At the deadline it
  // is killed and the result is false.
  bool Wait(Clock::duration limit = RunLimit) {
    const bool ended = PumpUntil([this] { return Exited(); }, limit);
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      reaped_ = true;
    }
    Pump(milliseconds(0));
    return ended;
  }

 private:
  pid_t pid_ = -1;
  int read_ = -1;
  bool ownsRead_ = false;
  bool reaped_ = false;
  bool closed_ = false;
  int status_ = 0;
  std::string output_;
};

// ---------------------------------------------------------------------------
// Bad inputs, one row per case.

enum class Ini {
  None,        // no gp.ini in the folder
  File,        // gp.ini holds `ini`
  Unreadable,  // gp.ini holds `ini` and has mode 000
  Directory,   // gp.ini is an empty directory
};

struct CliCase {
  const char* name;
  std::vector<std::string> args;
  Ini ini;
  const char* text;  // the gp.ini written for Ini::File and Ini::Unreadable
  int exit;
  const char* says;                // a fragment of the console output
  std::vector<std::string> after;  // the folder's entries afterwards, sorted
  const char* report;  // nullptr: no out.dat; "": empty; else a fragment
};

const std::vector<std::string> Ok = {"10", "1", "out"};
const std::vector<std::string> IniOnly = {"gp.ini"};
const std::vector<std::string> AllFiles = {"gp.ini", "out.dat", "outb.dat"};
const char* const Completed = "Genetic Programming System Completed";
const char* const Usage =
    "\nFormat is:  gp <PopulationSize> <Number of Generations> <Output File>\n";

std::string Ini7(const char* a, const char* b, const char* c, const char* d,
                 const char* e, const char* f, const char* g) {
  return std::string("CreationType  : ") + a + "\nEvaluations   : " + b +
         "\nMaxFitness    : " + c + "\nMaxCreation   : " + d +
         "\nMaxCrossover  : " + e + "\nADFs          : " + f +
         "\nMutation      : " + g + "\n";
}

const std::string TooLarge =
    Ini7("0", "4294967296", "100", "6", "17", "0", "0");
const std::string Letter = Ini7("0", "400", "abc", "6", "17", "0", "0");
const std::string Minus = Ini7("0", "400", "100", "6", "17", "0", "-3");
const std::string OneAdf = Ini7("0", "400", "100", "6", "17", "1", "0");
const std::string Creation0 = Ini7("0", "400", "100", "0", "17", "0", "0");
const std::string Creation1 = Ini7("0", "400", "100", "1", "17", "0", "0");
const std::string CrossBelow = Ini7("0", "400", "100", "6", "5", "0", "0");
const std::string Type7 = Ini7("7", "400", "100", "6", "17", "0", "0");
const std::string Extra = std::string(DefaultIni) + "Comment: 99\nfree text\n";
const std::string Truncated =
    "CreationType  : 0\nEvaluations   : 400\nMaxFitness    : 100\n";
const std::string Crlf =
    "// edited elsewhere\r\nCreationType  : 0\r\nEvaluations   : 400\r\n"
    "MaxFitness    : 100\r\nMaxCreation   : 6\r\nMaxCrossover  : 17\r\n"
    "ADFs          : 0\r\nMutation      : 0\r\n";

const CliCase CliCases[] = {
    // Command lines.
    {"NoArgumentsInEmptyFolder", {}, Ini::None, "", 1, Usage, {}, nullptr},
    {"NoArguments", {}, Ini::File, DefaultIni, 1, Usage, IniOnly, nullptr},
    {"OneArgument", {"10"}, Ini::File, DefaultIni, 1, Usage, IniOnly, nullptr},
    {"TwoArguments",
     {"10", "1"},
     Ini::File,
     DefaultIni,
     1,
     Usage,
     IniOnly,
     nullptr},
    {"ThreeArguments", Ok, Ini::File, DefaultIni, 0, Completed, AllFiles,
     Completed},
    {"FourArguments",
     {"10", "1", "out", "x"},
     Ini::File,
     DefaultIni,
     1,
     Usage,
     IniOnly,
     nullptr},
    {"PopulationZero",
     {"0", "1", "out"},
     Ini::File,
     DefaultIni,
     1,
     "PopulationSize '0'",
     IniOnly,
     nullptr},
    {"PopulationNegative",
     {"-5", "1", "out"},
     Ini::File,
     DefaultIni,
     1,
     "PopulationSize '-5'",
     IniOnly,
     nullptr},
    {"PopulationTrailingLetter",
     {"5x", "1", "out"},
     Ini::File,
     DefaultIni,
     1,
     "PopulationSize '5x'",
     IniOnly,
     nullptr},
    {"PopulationLeadingBlank",
     {" 5", "1", "out"},
     Ini::File,
     DefaultIni,
     1,
     "PopulationSize ' 5'",
     IniOnly,
     nullptr},
    {"PopulationAboveInt32",
     {"2147483648", "1", "out"},
     Ini::File,
     DefaultIni,
     1,
     "PopulationSize '2147483648'",
     IniOnly,
     nullptr},
    {"PopulationElevenDigits",
     {"99999999999", "1", "out"},
     Ini::File,
     DefaultIni,
     1,
     "PopulationSize '99999999999'",
     IniOnly,
     nullptr},
    {"GenerationsNegative",
     {"10", "-1", "out"},
     Ini::File,
     DefaultIni,
     1,
     "Number of Generations '-1'",
     IniOnly,
     nullptr},
    {"GenerationsLetters",
     {"10", "abc", "out"},
     Ini::File,
     DefaultIni,
     1,
     "Number of Generations 'abc'",
     IniOnly,
     nullptr},
    {"GenerationsAboveInt32",
     {"10", "2147483648", "out"},
     Ini::File,
     DefaultIni,
     1,
     "Number of Generations '2147483648'",
     IniOnly,
     nullptr},
    {"OutputInMissingFolder",
     {"10", "1", "nowhere/out"},
     Ini::File,
     DefaultIni,
     1,
     "nowhere/out.dat",
     IniOnly,
     nullptr},
    // gp.ini.
    {"IniMissing", Ok, Ini::None, "", 1,
     "Cannot find 'gp.ini'. Creating a default version and exiting\n \n",
     IniOnly, nullptr},
    {"IniEmpty", Ok, Ini::File, "", 1, "value 1 (CreationType) is missing",
     IniOnly, nullptr},
    {"IniUnreadable", Ok, Ini::Unreadable, DefaultIni, 1, "cannot be read",
     IniOnly, nullptr},
    {"IniIsDirectory", Ok, Ini::Directory, "", 1, "it is a directory", IniOnly,
     nullptr},
    {"IniTruncatedAfterThreeValues", Ok, Ini::File, Truncated.c_str(), 1,
     "value 4 (MaxCreation) is missing", IniOnly, nullptr},
    {"IniLetter", Ok, Ini::File, Letter.c_str(), 1,
     "value 3 (MaxFitness) must be a whole number", IniOnly, nullptr},
    {"IniMinusSign", Ok, Ini::File, Minus.c_str(), 1,
     "value 7 (Mutation) must be a whole number", IniOnly, nullptr},
    {"IniAboveUint32", Ok, Ini::File, TooLarge.c_str(), 1,
     "value 2 (Evaluations) must be a whole number", IniOnly, nullptr},
    {"IniOneAdf", Ok, Ini::File, OneAdf.c_str(), 1, "ADFs is 1", IniOnly,
     nullptr},
    {"IniMaxCreationZero", Ok, Ini::File, Creation0.c_str(), 1,
     "MaxCreation is 0", IniOnly, nullptr},
    {"IniMaxCreationOne", Ok, Ini::File, Creation1.c_str(), 1,
     "MaxCreation is 1", IniOnly, nullptr},
    {"IniMaxCrossoverBelowMaxCreation", Ok, Ini::File, CrossBelow.c_str(), 1,
     "MaxCrossover (5) is below MaxCreation (6)", IniOnly, nullptr},
    {"IniCreationTypeSeven", Ok, Ini::File, Type7.c_str(), 0,
     "\nCreation Type             : Error...\n", AllFiles,
     "\nCreation Type             : Error...\n"},
    {"IniExtraLines", Ok, Ini::File, Extra.c_str(), 0, Completed, AllFiles,
     Completed},
    {"IniWindowsLineEnds", Ok, Ini::File, Crlf.c_str(), 0, Completed, AllFiles,
     Completed},
};

void PrintTo(const CliCase& c, std::ostream* out) { *out << c.name; }

class CliTest : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliTest, ExitsWithItsStatusMessageAndFiles) {
  const CliCase& c = GetParam();
  if (c.ini == Ini::Unreadable && geteuid() == 0) {
    GTEST_SKIP() << "root reads a file of mode 000 anyway";
  }
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string ini = dir.Path("gp.ini");
  if (c.ini == Ini::File || c.ini == Ini::Unreadable) WriteFile(ini, c.text);
  if (c.ini == Ini::Unreadable) {
    ASSERT_EQ(chmod(ini.c_str(), 0), 0);
  }
  if (c.ini == Ini::Directory) {
    ASSERT_EQ(mkdir(ini.c_str(), 0755), 0);
  }

  GpProcess gp(dir.path(), c.args);
  ASSERT_TRUE(gp.started());
  ASSERT_TRUE(gp.Wait()) << "killed after " << RunLimit.count()
                         << " s; console so far:\n"
                         << gp.output();
  const std::string& out = gp.output();
  ASSERT_TRUE(WIFEXITED(gp.status())) << Describe(gp.status()) << "\n" << out;
  EXPECT_EQ(WEXITSTATUS(gp.status()), c.exit) << out;
  EXPECT_NE(out.find(c.says), std::string::npos)
      << "expected \"" << c.says << "\" in:\n"
      << out;
  // Success or failure, the last lines are the banner and the key prompt.
  const std::string ending =
      std::string(KernelBanner) + "\n" + KeyPrompt + "\n";
  EXPECT_TRUE(out.size() >= ending.size() &&
              out.compare(out.size() - ending.size(), ending.size(), ending) ==
                  0)
      << out;

  EXPECT_EQ(dir.Entries(), c.after);
  switch (c.ini) {
    case Ini::None:
      if (FileExists(ini)) {
        EXPECT_EQ(ReadFile(ini), DefaultIni);
      }
      break;
    case Ini::Unreadable:
      ASSERT_EQ(chmod(ini.c_str(), 0644), 0);
      [[fallthrough]];
    case Ini::File:
      EXPECT_EQ(ReadFile(ini), c.text) << "gp.ini was changed";
      break;
    case Ini::Directory:
      EXPECT_TRUE(fs::is_directory(ini));
      EXPECT_TRUE(fs::is_empty(ini));
      break;
  }
  if (c.report != nullptr) {
    const std::string report = ReadFile(dir.Path("out.dat"));
    const std::string bestTrees = ReadFile(dir.Path("outb.dat"));
    if (*c.report == '\0') {
      EXPECT_EQ(report, "");
      EXPECT_EQ(bestTrees, "");
    } else {
      EXPECT_NE(report.find(c.report), std::string::npos) << report;
      EXPECT_NE(bestTrees.find("\n# "), std::string::npos) << bestTrees;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BadInputs, CliTest, ::testing::ValuesIn(CliCases),
                         [](const ::testing::TestParamInfo<CliCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// A run ended part way by a signal.

bool AllDigits(const std::string& text, std::size_t from = 0) {
  return from < text.size() &&
         text.find_first_not_of("0123456789", from) == std::string::npos;
}

// `line` is `label` followed by an unsigned decimal number, with a fraction
// when `fraction` allows one.
bool LabelledNumber(const std::string& line, const std::string& label,
                    bool fraction) {
  if (line.compare(0, label.size(), label) != 0) return false;
  const std::string number = line.substr(label.size());
  const std::size_t point = number.find('.');
  if (!fraction || point == std::string::npos) return AllDigits(number);
  return AllDigits(number.substr(0, point)) && AllDigits(number, point + 1);
}

// The node count of a prefix-print line such as "( ( + X X ) )", or -1 when
// the line is not one.
long PrefixNodes(const std::string& line) {
  std::istringstream in(line);
  std::string token;
  long nodes = 0;
  long open = 0;
  bool first = true;
  while (in >> token) {
    if (token == "(") {
      ++open;
    } else if (token == ")") {
      if (--open < 0) return -1;
    } else if (token == "*" || token == "+" || token == "-" || token == "%" ||
               token == "X") {
      ++nodes;
    } else {
      return -1;
    }
    if (first && token != "(") return -1;
    first = false;
    if (open == 0 && in >> token) return -1;  // text after the closing ")"
  }
  return open == 0 ? nodes : -1;
}

// The node count of a serialisation line such as "2 c 5 o n 5 o o ", or -1
// when the line is not one.
long SerialNodes(const std::string& line) {
  std::istringstream in(line);
  std::function<long()> node = [&]() -> long {
    std::string value;
    std::string child;
    std::string next;
    if (!(in >> value >> child) || !AllDigits(value)) return -1;
    long count = 1;
    if (child == "c") {
      const long below = node();
      if (below < 0) return -1;
      count += below;
    } else if (child != "o") {
      return -1;
    }
    if (!(in >> next)) return -1;
    if (next == "n") {
      const long after = node();
      if (after < 0) return -1;
      count += after;
    } else if (next != "o") {
      return -1;
    }
    return count;
  };
  const long count = node();
  std::string rest;
  if (count < 0 || in >> rest) return -1;
  if (line.empty() || line.back() != ' ') return -1;
  return count;
}

struct Best {
  unsigned long fitness;
  unsigned long length;
};

// Checks every line of a report cut short anywhere after a finished line,
// and returns the best members of its complete generation blocks.
std::vector<Best> CheckReport(const std::vector<std::string>& lines,
                              const std::vector<std::string>& head) {
  std::vector<Best> blocks;
  std::size_t i = 0;
  for (; i < head.size() && i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], head[i]) << "report line " << i + 1;
  }
  long generation = 0;
  while (i < lines.size()) {
    if (generation > 0) {
      EXPECT_EQ(lines[i], "") << "report line " << i + 1;
      if (++i == lines.size()) break;
      EXPECT_EQ(lines[i], "Generation : " + std::to_string(generation))
          << "report line " << i + 1;
      if (++i == lines.size()) break;
    }
    const char* const labels[] = {
        "Average Fitness : ",        "Average Length  : ",
        "Best Of Generation was : ", nullptr,
        "Fitness                : ", "Structural Complexity  : ",
    };
    long nodes = -1;
    std::size_t k = 0;
    for (; k < 6 && i < lines.size(); ++k, ++i) {
      if (k == 3) {
        nodes = PrefixNodes(lines[i]);
        EXPECT_GT(nodes, 0) << "report line " << i + 1 << ": " << lines[i];
      } else if (k == 2) {
        EXPECT_EQ(lines[i], labels[k]) << "report line " << i + 1;
      } else {
        EXPECT_TRUE(LabelledNumber(lines[i], labels[k], k < 2))
            << "report line " << i + 1 << ": " << lines[i];
      }
    }
    if (k < 6) break;
    const Best best = {std::stoul(lines[i - 2].substr(25)),
                       std::stoul(lines[i - 1].substr(25))};
    EXPECT_EQ(static_cast<long>(best.length), nodes) << "report line " << i;
    EXPECT_LE(best.fitness, 1000u);
    blocks.push_back(best);
    ++generation;
  }
  return blocks;
}

TEST(FaultTest, SignalPartWayKeepsEveryFinishedLine) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir.Path("gp.ini"), DefaultIni);
  GpProcess gp(dir.path(), {"2000", "1000000", "run"});
  ASSERT_TRUE(gp.started());
  const std::string reportPath = dir.Path("run.dat");
  // Wait for some generation lines, reading the console meanwhile so that
  // the program never blocks on a full pipe.
  const bool running = gp.PumpUntil(
      [&] {
        const std::string report = ReadFile(reportPath);
        return report.find("\nGeneration : 10\n") != std::string::npos;
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(running) << "no tenth generation within 60 s:\n" << gp.output();
  // Freeze it to see how far the console got; SIGTERM is then delivered
  // before it runs on.
  ASSERT_TRUE(gp.Stop()) << Describe(gp.status());
  std::size_t completed = 0;
  for (std::size_t at = 0;
       (at = gp.output().find(" ... completed.\n", at)) != std::string::npos;
       ++at) {
    ++completed;
  }
  ASSERT_EQ(kill(gp.pid(), SIGTERM), 0);
  ASSERT_EQ(kill(gp.pid(), SIGCONT), 0);
  ASSERT_TRUE(gp.Wait());
  ASSERT_TRUE(WIFSIGNALED(gp.status())) << Describe(gp.status());
  EXPECT_EQ(WTERMSIG(gp.status()), SIGTERM);

  const std::string report = ReadFile(reportPath);
  const std::string bestTrees = ReadFile(dir.Path("runb.dat"));
  ASSERT_FALSE(report.empty());
  ASSERT_FALSE(bestTrees.empty());
  EXPECT_EQ(report.back(), '\n') << "the report ends in a cut line";
  EXPECT_EQ(bestTrees.back(), '\n') << "the best-trees file ends in a cut line";

  const std::vector<std::string> head = {
      "",
      "Population Size           : 2000",
      "Number Of Generations     : 1000000",
      "Number Of ADFs            : 0",
      "Creation Type             : Variable",
      "Number Of Evaluations     : 400",
      "Maximum Depth at creation : 6",
      "Maximum Depth at Crossover: 17",
      "Maximum Fitness           : 100",
      "Maximum Sum Fitness       : 200000",
      "Number To Mutate          : 0",
      "",
      "",
      "",
      "Initial random population",
  };
  const std::vector<Best> blocks = CheckReport(SplitLines(report), head);
  ASSERT_GE(blocks.size(), 10u);  // the initial population and generations 1-9
  // A generation shown completed on the console is whole in the report.
  EXPECT_GE(blocks.size(), completed + 1);

  // One record per report block, written just after it: three lines each,
  // the last record possibly not yet complete.
  const std::vector<std::string> lines = SplitLines(bestTrees);
  std::size_t records = 0;  // complete ones
  for (std::size_t i = 0; i < lines.size(); i += 3) {
    const long nodes = SerialNodes(lines[i]);
    EXPECT_GT(nodes, 0) << "best-trees line " << i + 1 << ": " << lines[i];
    if (i + 1 < lines.size()) {
      ASSERT_LT(records, blocks.size()) << "a record without its report block";
      EXPECT_EQ(lines[i + 1], std::to_string(blocks[records].length) + " " +
                                  std::to_string(blocks[records].fitness))
          << "best-trees line " << i + 2;
      EXPECT_EQ(nodes, static_cast<long>(blocks[records].length))
          << "best-trees line " << i + 1;
    }
    if (i + 2 < lines.size()) {
      EXPECT_EQ(lines[i + 2], "") << "best-trees line " << i + 3;
      ++records;
    }
  }
  EXPECT_GE(records + 1, blocks.size());
  EXPECT_LE(records, blocks.size());
  EXPECT_GE(records, completed + 1);
}

TEST(FaultTest, ResultFileThatCannotBeWrittenWholeEndsWithStatusOne) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir.Path("gp.ini"), DefaultIni);
  // Files of the run may grow to 600 bytes only, as on a full disk; the
  // report of three generations needs more.
  GpProcess gp(dir.path(), {"10", "3", "out"}, [] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {600, 600};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  ASSERT_TRUE(gp.started());
  ASSERT_TRUE(gp.Wait()) << gp.output();
  ASSERT_TRUE(WIFEXITED(gp.status())) << Describe(gp.status()) << gp.output();
  EXPECT_EQ(WEXITSTATUS(gp.status()), 1) << gp.output();
  EXPECT_NE(gp.output().find("'out.dat'"), std::string::npos) << gp.output();
  EXPECT_EQ(gp.output().find("Results in"), std::string::npos) << gp.output();
  EXPECT_EQ(fs::file_size(dir.Path("out.dat")), 600u);
  EXPECT_EQ(ReadFile(dir.Path("gp.ini")), DefaultIni);
}

// ---------------------------------------------------------------------------
// The key wait on an interactive terminal.

// The master side of a new pseudo-terminal, and a slave descriptor held open
// to look at the terminal's settings.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name == nullptr) return;
    name_ = name;
    slave_ = open(name_.c_str(), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return slave_ >= 0; }
  int master() const { return master_; }
  const std::string& name() const { return name_; }

  // True when the terminal reads whole lines and echoes them.
  bool Cooked() const {
    termios t;
    return tcgetattr(slave_, &t) == 0 && (t.c_lflag & ICANON) != 0 &&
           (t.c_lflag & ECHO) != 0;
  }
  bool Raw() const {
    termios t;
    return tcgetattr(slave_, &t) == 0 && (t.c_lflag & (ICANON | ECHO)) == 0;
  }
  bool MakeCooked() {
    termios t;
    if (tcgetattr(slave_, &t) != 0) return false;
    t.c_lflag |= ICANON | ECHO;
    return tcsetattr(slave_, TCSANOW, &t) == 0;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
};

enum class EndWait { Key, Signal };

struct KeyWaitCase {
  const char* name;
  std::vector<std::string> args;
  EndWait end;
  int sig;   // for EndWait::Signal
  int exit;  // for EndWait::Key
};

const KeyWaitCase KeyWaitCases[] = {
    {"FatalErrorThenKey", {}, EndWait::Key, 0, 1},
    {"FatalErrorThenSigint", {}, EndWait::Signal, SIGINT, 0},
    {"FatalErrorThenSigterm", {}, EndWait::Signal, SIGTERM, 0},
    {"FatalErrorThenSighup", {}, EndWait::Signal, SIGHUP, 0},
    {"CompletedRunThenKey", {"10", "1", "out"}, EndWait::Key, 0, 0},
    {"CompletedRunThenSigterm",
     {"10", "1", "out"},
     EndWait::Signal,
     SIGTERM,
     0},
};

void PrintTo(const KeyWaitCase& c, std::ostream* out) { *out << c.name; }

class KeyWaitTest : public ::testing::TestWithParam<KeyWaitCase> {};

TEST_P(KeyWaitTest, TerminalSettingsComeBack) {
  const KeyWaitCase& c = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir.Path("gp.ini"), DefaultIni);
  PseudoTerminal tty;
  ASSERT_TRUE(tty.ok()) << std::strerror(errno);
  ASSERT_TRUE(tty.MakeCooked());

  GpProcess gp(dir.path(), c.args, tty.name(), tty.master());
  ASSERT_TRUE(gp.started());
  ASSERT_TRUE(gp.PumpUntil(
      [&] { return gp.output().find(KeyPrompt) != std::string::npos; },
      RunLimit))
      << "no key prompt:\n"
      << gp.output();
  // The terminal is switched after the prompt is written.
  ASSERT_TRUE(gp.PumpUntil([&] { return tty.Raw(); }, std::chrono::seconds(5)))
      << "ICANON and ECHO still set during the key wait";
  // Still waiting: neither Enter nor anything else has been typed.
  std::this_thread::sleep_for(milliseconds(100));
  ASSERT_FALSE(gp.Exited()) << "did not wait for a key: " << gp.output();

  const std::size_t before = gp.output().size();
  if (c.end == EndWait::Key) {
    ASSERT_EQ(write(tty.master(), "#", 1), 1);
  } else {
    ASSERT_EQ(kill(gp.pid(), c.sig), 0);
  }
  ASSERT_TRUE(gp.Wait()) << "still waiting after the key or signal";
  if (c.end == EndWait::Key) {
    ASSERT_TRUE(WIFEXITED(gp.status())) << Describe(gp.status());
    EXPECT_EQ(WEXITSTATUS(gp.status()), c.exit);
    EXPECT_EQ(gp.output().find('#', before), std::string::npos)
        << "the key was echoed";
  } else {
    ASSERT_TRUE(WIFSIGNALED(gp.status())) << Describe(gp.status());
    EXPECT_EQ(WTERMSIG(gp.status()), c.sig);
  }
  EXPECT_TRUE(tty.Cooked()) << "ICANON or ECHO not restored";
}

INSTANTIATE_TEST_SUITE_P(Pty, KeyWaitTest, ::testing::ValuesIn(KeyWaitCases),
                         [](const ::testing::TestParamInfo<KeyWaitCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
