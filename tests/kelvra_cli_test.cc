// Runs the built kelvra program as a separate process: `kelvra run` against
// the library run with the same seed (the seam gp's tests use), its history
// and record against its report, the command line's conventions and
// refusals, stopping on the target, signals part way, the progress line on
// a terminal, and a failure inside the run.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/run.h"
#include "kernel/version.h"
#include "tests/infix_eval.h"
#include "tests/test_util.h"

#ifndef KELVRA_BINARY
#error "KELVRA_BINARY must name the kelvra program under test"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The default deadline of Wait. A child still running after 60 seconds is killed and Wait returns
// false, so a kelvra that hangs fails its test instead of holding up the whole suite.
constexpr auto RunLimit = std::chrono::seconds(60);

// Turns the raw status from waitpid into words for failure messages. The raw number is printed
// when the child neither exited nor died of a signal, which is also how the initial -1 shows.
std::string Describe(int status) {
  if (WIFEXITED(status))
    return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// One run of kelvra in `dir`: standard input /dev/null, standard output and
// standard error each into a pipe of its own, or standard error onto the
// terminal whose slave descriptor is `errorFd`.
class Kelvra {
 public:
  // `name`, when given, is the program's argv[0]: kelvra under another
  // name, as a program of one's own is started.
  Kelvra(const std::string& dir, const std::vector<std::string>& args,
         int errorFd = -1, std::function<void()> inChild = nullptr,
         const std::string& name = "") {
    // argv will hold pointers into these strings, so the list is complete before the first pointer
    // is taken. Adding a word later could move the strings and leave the pointers dangling.
    std::vector<std::string> words = {name.empty() ? KELVRA_BINARY : name};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // Close-on-exec makes the child's spare copies of the pipe ends vanish at execv, while the
    // copies dup2 puts on 1 and 2 stay open. If a pipe can't be made, pid_ stays -1 and started()
    // is false.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (errorFd < 0 && pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = fork();
    // From here to _exit the code runs in the child. A failed fork gives -1 instead and goes on
    // with the parent's steps, after which started() is false.
    if (pid_ == 0) {
      const int in = open("/dev/null", O_RDONLY);
      // The folder is changed in the child, so relative names in `args` are looked up in `dir`
      // while the test's own working folder stays as it was.
      if (chdir(dir.c_str()) != 0 || in < 0 || dup2(in, 0) < 0 ||
          dup2(out[1], 1) < 0 || dup2(errorFd < 0 ? err[1] : errorFd, 2) < 0) {
        // _exit rather than exit, so that the forked copy of the test runs no exit handlers and
        // flushes no copied output buffers. 126 stands for a failed setup and 127 for a failed
        // execv, which sets both apart from the statuses the tests expect of kelvra.
        _exit(126);
      }
      // Runs after the redirection and just before execv. Resource limits and ignored signals set
      // here carry over into kelvra and leave the test process untouched.
      if (inChild) inChild();
      // The program file is KELVRA_BINARY even when argv[0] carries another name. execv does no
      // PATH search and the folder has already changed, so a relative path would be looked up from
      // `dir`.
      execv(KELVRA_BINARY, argv.data());
      _exit(127);
    }
    // The parent must give up its copy of the write end. While it stayed open, read would not
    // report end of file after the child's exit.
    close(out[1]);
    out_ = out[0];
    if (errorFd < 0) {
      close(err[1]);
      err_ = err[0];
    }
    // Non-blocking, so that Drain can read until nothing is left without waiting on a child that
    // is still running but silent.
    for (int fd : {out_, err_}) {
      if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
  }
  // Ends a child that nobody waited for. A failed ASSERT leaves a test early, and this keeps it
  // from leaving a running process or a zombie behind.
  ~Kelvra() {
    // The check on pid_ matters beyond tidiness: kill with -1 would signal every process the user
    // may signal. After reaping, the number may already belong to another process.
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }
  // The object owns a process and two descriptors; a copy would kill and close them a second time.
  Kelvra(const Kelvra&) = delete;
  Kelvra& operator=(const Kelvra&) = delete;

  // True once the fork succeeded. A program that could not be executed still counts as started and
  // shows up later as exit status 127.
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& out() const { return outText_; }
  const std::string& err() const { return errText_; }
  // The raw wait status, not an exit code. It is -1 until the child has been reaped, so ask for it
  // after Wait.
  int status() const { return status_; }
  // False for a child killed by a signal, whatever the number, so a crash can't pass for an
  // expected exit status.
  bool ExitedWith(int code) const {
    return WIFEXITED(status_) && WEXITSTATUS(status_) == code;
  }

  // One round of reading: waits up to `wait` for output or a hangup, then empties both pipes into
  // the texts. Wait and PumpUntil are built on it.
  void Pump(milliseconds wait) {
    std::vector<pollfd> fds;
    for (int fd : {out_, err_}) {
      if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    }
    // With both pipes closed there is nothing to poll. Sleeping keeps the loop in PumpUntil from
    // spinning until the child is reaped.
    if (fds.empty()) {
      std::this_thread::sleep_for(wait);
      return;
    }
    // The result isn't needed: the descriptors don't block, so after a timeout Drain finds nothing
    // and returns at once.
    poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
    Drain(out_, outText_);
    Drain(err_, errText_);
  }

  // Reads its output until `done` holds, for at most `limit`.
  bool PumpUntil(const std::function<bool()>& done, Clock::duration limit) {
    // Taken from the steady clock, so a change of the system time neither shortens nor stretches
    // the limit.
    const auto deadline = Clock::now() + limit;
    // The condition is tested before the deadline, so one that already holds gives true even with
    // a limit of zero.
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      // The short wait bounds how late a change is noticed that poll can't report, such as a new
      // line in a file or the child's exit.
      Pump(milliseconds(10));
    }
    return true;
  }

  // Waits for the end, reading its output and calling `each` meanwhile;
  // kills it at the deadline.
  bool Wait(Clock::duration limit = RunLimit,
            const std::function<void()>& each = nullptr) {
    // Output is read during the wait because a pipe holds a limited amount: a child that filled it
    // would block in write and never exit.
    const bool ended = PumpUntil(
        [&] {
          // Called in each round before the exit check. The terminal test uses it to empty the
          // terminal, which Pump knows nothing of.
          if (each) each();
          // WNOHANG returns 0 while the child runs, so the loop goes on. The guard keeps a second
          // Wait from asking about a process that is already reaped; it then returns true at once.
          if (!reaped_) reaped_ = waitpid(pid_, &status_, WNOHANG) == pid_;
          return reaped_;
        },
        limit);
    // SIGKILL can't be caught or ignored, so the blocking waitpid that follows does return, and
    // status() then tells of signal 9.
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      reaped_ = true;
    }
    // What the child wrote between the last read and its exit is still in the pipes. This last
    // round, which doesn't wait, fetches it, so out() and err() are complete when Wait returns.
    Pump(milliseconds(0));
    return ended;
  }

 private:
  // Takes the descriptor by reference so that it can mark it closed for Pump and the destructor.
  static void Drain(int& fd, std::string& text) {
    if (fd < 0) return;
    char buffer[4096];
    ssize_t n;
    // The loop ends with n at 0 for end of file or at -1 when nothing is there at the moment.
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
    // Closed and set to -1 at end of file only. After -1 from read the descriptor stays open for
    // the next round.
    if (n == 0) {
      close(fd);
      fd = -1;
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  // True once waitpid has handed over the status. From then on pid_ must not be signalled or
  // waited for again.
  bool reaped_ = false;
  int status_ = -1;
  std::string outText_;
  std::string errText_;
};

// The seven gp.ini values in the order of its lines, as a file.
std::string IniText(const std::vector<std::uint32_t>& v) {
  // The order here, in KeyNames and in the value lists is the same, and the code relies on it by
  // index: value 6 is Mutation in all of them.
  const char* const keys[] = {
      "CreationType  : ", "Evaluations   : ", "MaxFitness    : ",
      "MaxCreation   : ", "MaxCrossover  : ", "ADFs          : ",
      "Mutation      : "};
  std::string text = "// written by the test\n";
  // `v` must hold at least seven values; its size is not checked.
  for (std::size_t i = 0; i < 7; ++i) {
    text += keys[i] + std::to_string(v[i]) + "\n";
  }
  return text;
}

// Must equal the defaults built into kelvra: the DefaultsSeed0 case writes these values to the
// library's gp.ini, gives kelvra no parameters at all, and expects the same files from both.
const std::vector<std::uint32_t> Defaults = {0, 400, 100, 6, 17, 0, 0};
// The names in the order of the values in Defaults, used to build --set arguments and to look up
// the record's parameters.
const char* const KeyNames[] = {"CreationType", "Evaluations",  "MaxFitness",
                                "MaxCreation",  "MaxCrossover", "ADFs",
                                "Mutation"};

// Runs the library run in `dir` with `ini` as its gp.ini, as gp's tests do.
void ReferenceRun(const std::string& dir, const std::string& ini,
                  std::int32_t population, std::int32_t generations,
                  std::uint32_t seed) {
  // The library runs inside the test process and works in the current folder, so the steps are:
  // make the folder, write its gp.ini, go there, run, and come back.
  fs::create_directories(dir);
  WriteFile(dir + "/gp.ini", ini);
  // The working folder belongs to the whole process. The tests read names such as run.dat relative
  // to it after this call, so it has to be put back.
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  {
    ConsoleCapture console;
    RunGPSWithSeed(population, generations, "run", seed);
  }
  fs::current_path(previous);
}

// The bare names of what lies directly in `dir`, files and folders alike.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order; sorting lets two lists be compared with ==.
  std::sort(names.begin(), names.end());
  return names;
}

// What the report shows of one generation.
struct Block {
  // The averages stay as the printed text, because the history holds the same value with other
  // digits and is rounded to this form before the comparison.
  std::string averageFitness;
  std::string averageLength;
  std::string prefix;
  std::uint32_t fitness = 0;
  std::uint32_t length = 0;
};

// What ParseReport found: one block per generation in the order of the report, so that the index
// is the generation, and the closing lines if the run got that far.
struct Report {
  std::vector<Block> blocks;
  bool closed = false;  // the closing lines are there
  std::string bestPrefix;
  std::uint32_t bestFitness = 0;
  std::uint32_t bestLength = 0;
};

// The text after `label`, or "?" when the line doesn't start with it. A shifted report line
// therefore shows: a number field makes stoul throw on "?", and a text field fails its comparison.
std::string After(const std::string& line, const std::string& label) {
  return line.compare(0, label.size(), label) == 0 ? line.substr(label.size())
                                                   : std::string("?");
}

// Finds each block by its first line and takes the rest at fixed distances from it. Lines that
// belong to no block are passed over.
Report ParseReport(const std::string& text) {
  Report report;
  const std::vector<std::string> lines = SplitLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // From the average fitness line the average length is 1 further, the tree 3, its fitness 4 and
    // its length 5. Requiring i + 5 to exist drops a block cut off at the end of the text instead
    // of reading past it.
    if (lines[i].rfind("Average Fitness : ", 0) == 0 && i + 5 < lines.size()) {
      Block b;
      b.averageFitness = After(lines[i], "Average Fitness : ");
      b.averageLength = After(lines[i + 1], "Average Length  : ");
      b.prefix = lines[i + 3];
      b.fitness = static_cast<std::uint32_t>(
          std::stoul(After(lines[i + 4], "Fitness                : ")));
      b.length = static_cast<std::uint32_t>(
          std::stoul(After(lines[i + 5], "Structural Complexity  : ")));
      report.blocks.push_back(b);
    }
    // The closing lines follow their heading directly: tree, fitness, length. Their labels are one
    // space narrower than those of a generation's block, so the two sets can't be swapped.
    if (lines[i] == "The Best GP of all was: " && i + 3 < lines.size()) {
      report.closed = true;
      report.bestPrefix = lines[i + 1];
      report.bestFitness = static_cast<std::uint32_t>(
          std::stoul(After(lines[i + 2], "Fitness               : ")));
      report.bestLength = static_cast<std::uint32_t>(
          std::stoul(After(lines[i + 3], "Structural Complexity : ")));
    }
  }
  return report;
}

// The rows of a history file, each split at its commas; the header checked.
std::vector<std::vector<std::string>> ReadHistory(const std::string& path) {
  // The checks here don't stop the caller, so a bad file is reported and still gives a list that
  // can be indexed, though perhaps a shorter one.
  const std::string text = ReadFile(path);
  EXPECT_FALSE(text.empty());
  if (!text.empty()) {
    // A last line without its newline would mean that writing stopped inside a row.
    EXPECT_EQ(text.back(), '\n') << path << " ends cut";
  }
  std::vector<std::string> lines = SplitLines(text);
  EXPECT_FALSE(lines.empty());
  // EXPECT_FALSE goes on after a failure, so this return is what protects lines[0].
  if (lines.empty()) return {};
  EXPECT_EQ(lines[0],
            "generation,evaluations,best_fitness,best_length,average_fitness,"
            "average_length,best_of_run_fitness,best_of_run_length");
  std::vector<std::vector<std::string>> rows;
  // Starts after the header, so that entry g of the result is generation g.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> fields;
    std::stringstream line(lines[i]);
    std::string field;
    while (std::getline(line, field, ',')) fields.push_back(field);
    // i counts from 0, so i + 1 is the line number an editor shows.
    EXPECT_EQ(fields.size(), 8u) << path << " line " << i + 1;
    // Rows with another number of fields are reported above and left out, so callers may use
    // fields 0 to 7 without checking.
    if (fields.size() == 8) rows.push_back(fields);
  }
  return rows;
}

// The nesting depth of a prefix print: the deepest node's Child steps from
// the root ("( X )" is 0, "( ( + X X ) )" is 1).
std::uint32_t PrefixDepth(const std::string& prefix) {
  // The outermost pair encloses the whole program and is not a Child step, hence the 1 taken off
  // at the end. "( ( + X ( * X X ) ) )" has three pairs open at its deepest and gives 2. The text
  // must contain a '(', as 0 - 1 would wrap to 4294967295.
  int open = 0;
  int deepest = 0;
  for (char c : prefix) {
    if (c == '(') deepest = std::max(deepest, ++open);
    if (c == ')') --open;
  }
  return static_cast<std::uint32_t>(deepest - 1);
}

// Checks that the history and the record of a finished run in `dir` tell
// what its report tells.
void CheckAgainstReport(const std::string& dir, std::uint32_t seed,
                        std::int64_t population, std::int64_t generations,
                        const std::vector<std::uint32_t>& ini,
                        double target = 1000) {
  // Rebuilds the run's best, its shortest best and the target generation from the report's blocks,
  // then compares them with the history row by row and with the record. An ASSERT here returns
  // from this function only; the calling test goes on.
  const Report report = ParseReport(ReadFile(dir + "/run.dat"));
  const auto rows = ReadHistory(dir + "/run.csv");
  // The loop below uses one index for both lists, so they must be of equal length.
  ASSERT_EQ(report.blocks.size(), rows.size());
  ASSERT_TRUE(report.closed);
  // The best of the run as the history counts it: a tie goes to the later generation. `shortest`
  // below settles ties by length instead, so the two can name different generations.
  std::uint32_t borFitness = 0, borLength = 0;
  std::int64_t borGeneration = 0;
  // The shortest generation best of the highest fitness, the earliest of
  // equal length.
  const Block* shortest = nullptr;
  std::int64_t shortestGeneration = 0;
  // Stays empty when no generation reaches the target; the record must then say null.
  std::optional<std::int64_t> reached;
  std::uint64_t previousEvaluations = 0;
  for (std::size_t g = 0; g < rows.size(); ++g) {
    SCOPED_TRACE("generation " + std::to_string(g));
    const Block& b = report.blocks[g];
    const auto& row = rows[g];
    EXPECT_EQ(row[0], std::to_string(g));
    // All members are evaluated at first; then each tournament's offspring
    // (none when the victim is a parent) and each mutated member.
    const std::uint64_t evaluations = std::stoull(row[1]);
    if (g == 0) {
      EXPECT_EQ(evaluations, static_cast<std::uint64_t>(population));
    } else {
      // ini[6] is Mutation. Without it a generation of 100 members adds at most 100 evaluations to
      // the running total, with it at most 2 * 100 - 1 = 199.
      const std::uint64_t most = ini[6] == 0 ? population : 2 * population - 1;
      // The column is a total since the start, and a generation has to add at least one
      // evaluation.
      EXPECT_GT(evaluations, previousEvaluations);
      EXPECT_LE(evaluations, previousEvaluations + most);
    }
    previousEvaluations = evaluations;
    EXPECT_EQ(row[2], std::to_string(b.fitness));
    EXPECT_EQ(row[3], std::to_string(b.length));
    // The report prints the same single-precision value to six digits.
    std::ostringstream fitness, length;
    // Reading the field as a float and printing it with the stream's default six digits gives the
    // report's form: 12.345678 becomes 12.3457.
    fitness << std::strtof(row[4].c_str(), nullptr);
    length << std::strtof(row[5].c_str(), nullptr);
    EXPECT_EQ(fitness.str(), b.averageFitness) << row[4];
    EXPECT_EQ(length.str(), b.averageLength) << row[5];
    // A later best of equal fitness takes over, even when it is longer.
    if (g == 0 || b.fitness >= borFitness) {
      // With bests of fitness 50 and length 9, then fitness 50 and length 13, this ends at length
      // 13 in generation 1, while `shortest` stays at length 9 in generation 0.
      borFitness = b.fitness;
      borLength = b.length;
      borGeneration = static_cast<std::int64_t>(g);
    }
    // A strictly higher fitness wins, then a strictly smaller length. An equal length changes
    // nothing, which keeps the earliest. The pointer goes into report.blocks, which no longer
    // changes.
    if (shortest == nullptr || b.fitness > shortest->fitness ||
        (b.fitness == shortest->fitness && b.length < shortest->length)) {
      shortest = &b;
      shortestGeneration = static_cast<std::int64_t>(g);
    }
    // Only the first hit counts, even if a later generation falls below the target again. A
    // whole-numbered fitness of 42 reaches a target of 41.5.
    if (!reached && b.fitness >= target) reached = g;
    EXPECT_EQ(row[6], std::to_string(borFitness));
    EXPECT_EQ(row[7], std::to_string(borLength));
  }

  // A record that is not valid JSON, or lacks a key asked for with at(), throws and so fails the
  // test.
  const nlohmann::json r = nlohmann::json::parse(ReadFile(dir + "/run.json"));
  EXPECT_EQ(r.at("program"), "kelvra");
  EXPECT_EQ(r.at("version"), KelvraVersion);
  EXPECT_EQ(r.at("seed"), seed);
  EXPECT_EQ(r.at("population"), population);
  EXPECT_EQ(r.at("generations"), generations);
  // Row 0 is the initial population, which is not counted as a generation run.
  EXPECT_EQ(r.at("generations_run"), rows.size() - 1);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(r.at("parameters").at(KeyNames[i]), ini[i]) << KeyNames[i];
  }
  // Together with the seven lookups above, this shows that the record lists no further parameter.
  EXPECT_EQ(r.at("parameters").size(), 7u);
  EXPECT_EQ(r.at("target"), target);
  if (reached) {
    EXPECT_EQ(r.at("target_generation"), *reached);
  } else {
    EXPECT_TRUE(r.at("target_generation").is_null());
  }
  const nlohmann::json& best = r.at("best");
  EXPECT_EQ(best.at("fitness"), report.bestFitness);
  EXPECT_EQ(best.at("length"), report.bestLength);
  // The same number from two sides: the line before takes it from the report's closing lines, this
  // one from the maximum over the blocks.
  EXPECT_EQ(best.at("fitness"), borFitness);
  EXPECT_EQ(best.at("generation"), borGeneration);
  EXPECT_EQ(best.at("prefix"), report.bestPrefix);
  EXPECT_EQ(best.at("depth"), PrefixDepth(report.bestPrefix));
  // The formula scores what the report says the program scores.
  EXPECT_EQ(infix::Fitness(best.at("infix").get<std::string>()),
            report.bestFitness)
      << best.at("infix");
  const nlohmann::json& shortestJson = r.at("shortest");
  // Null when the report had no blocks at all; the lines after it follow the pointer.
  ASSERT_NE(shortest, nullptr);
  EXPECT_EQ(shortestJson.at("fitness"), borFitness);
  EXPECT_EQ(shortestJson.at("length"), shortest->length);
  EXPECT_EQ(shortestJson.at("generation"), shortestGeneration);
  EXPECT_EQ(shortestJson.at("prefix"), shortest->prefix);
  EXPECT_EQ(infix::Fitness(shortestJson.at("infix").get<std::string>()),
            shortest->fitness);
  // Compared as text, because the history's fields are kept as strings.
  EXPECT_EQ(std::to_string(r.at("evaluations").get<std::uint64_t>()),
            rows.back()[1]);
  // Greater than 10 * e - 1 means at least 10 * e in whole numbers: 50 evaluations need a count of
  // 500 or more. The total is at least the population, so the subtraction can't wrap below zero.
  EXPECT_GT(r.at("node_case_evaluations").get<std::uint64_t>(),
            10 * r.at("evaluations").get<std::uint64_t>() - 1);
  EXPECT_GE(r.at("wall_seconds").get<double>(), 0.0);
  EXPECT_EQ(r.at("finished"), true);
  EXPECT_EQ(r.at("files"),
            nlohmann::json::parse(R"({"report":"run.dat","best_trees":)"
                                  R"("runb.dat","history":"run.csv"})"));
}

// The summary line a finished run writes, from its record.
std::string SummaryFromRecord(const std::string& dir) {
  // Builds the expected line from run.json, so it has to be called after the run has ended.
  // CheckAgainstReport is what ties the record itself to the report.
  const nlohmann::json r = nlohmann::json::parse(ReadFile(dir + "/run.json"));
  std::ostringstream line;
  // The values are streamed as JSON text, so the target appears with the same digits as in the
  // record.
  line << "best fitness " << r["best"]["fitness"] << ", length "
       << r["best"]["length"] << " (generation " << r["best"]["generation"]
       << "); target " << r["target"];
  if (r["target_generation"].is_null()) {
    line << " not reached";
  } else {
    line << " reached in generation " << r["target_generation"];
  }
  line << "; seed " << r["seed"]
       << "; files run.dat, runb.dat, run.csv, run.json\n";
  return line.str();
}

// ---------------------------------------------------------------------------
// The same run as the library run with the same seed.

enum class Source { Defaults, GpIni, IniArgument, Set };

// One run to be made twice, by the library and by kelvra. `ini` is what both must use and `source`
// is the way kelvra learns of it. With Source::Defaults nothing passes `ini` on, so it has to be
// Defaults there.
struct SameRunCase {
  const char* name;
  std::uint32_t seed;
  std::int32_t population;
  std::int32_t generations;
  std::vector<std::uint32_t> ini;
  Source source;
  bool seedWithEquals;  // --seed=S rather than --seed S
};

// Between them the cases use the creation types 0 to 4, both ends of the seed's range (0 and
// 4294967295), each way of giving parameters, and the smallest run of one member and no
// generations.
const SameRunCase SameRunCases[] = {
    {"DefaultsSeed0", 0, 10, 3, Defaults, Source::Defaults, false},
    {"GpIniSeed42", 42, 50, 5, Defaults, Source::GpIni, true},
    {"RampedWithMutation",
     259199,
     100,
     4,
     {2, 400, 100, 5, 12, 0, 7},
     Source::GpIni,
     false},
    {"RampedGrowFromIniArgument",
     4294967295u,
     30,
     6,
     {4, 1, 100, 3, 8, 0, 3},
     Source::IniArgument,
     true},
    {"GrowFromSet",
     123456,
     200,
     3,
     {1, 400, 50, 4, 10, 0, 20},
     Source::Set,
     false},
    {"ShallowFromSet",
     99,
     20,
     2,
     {3, 400, 100, 2, 2, 0, 1},
     Source::Set,
     false},
    {"OneMemberNoGeneration", 7, 1, 0, Defaults, Source::Defaults, false},
    {"Larger", 31337, 500, 10, Defaults, Source::GpIni, false},
};

// dir_ is the test's own folder; both runs get a subfolder of it.
class SameRunTest : public TempDirTest,
                    public ::testing::WithParamInterface<SameRunCase> {};

TEST_P(SameRunTest, FilesMatchTheLibraryRunAndTheRecordMatchesTheReport) {
  const SameRunCase& c = GetParam();
  // Both runs are named "run" and write files of the same names, so they need separate folders.
  const std::string ref = dir_ + "/gp";
  const std::string mine = dir_ + "/kelvra";
  ReferenceRun(ref, IniText(c.ini), c.population, c.generations, c.seed);
  fs::create_directories(mine);

  std::vector<std::string> args = {"run"};
  if (c.seedWithEquals) {
    args.push_back("--seed=" + std::to_string(c.seed));
  } else {
    args.insert(args.end(), {"--seed", std::to_string(c.seed)});
  }
  // What lies in kelvra's folder before the run. Afterwards the folder must hold exactly this and
  // the four output files.
  std::vector<std::string> before;
  switch (c.source) {
    case Source::Defaults:
      break;
    case Source::GpIni:
      WriteFile(mine + "/gp.ini", IniText(c.ini));
      before = {"gp.ini"};
      break;
    case Source::IniArgument:
      // A gp.ini that would give another run is passed over.
      WriteFile(mine + "/gp.ini", IniText(Defaults));
      WriteFile(mine + "/params.txt", IniText(c.ini));
      args.insert(args.end(), {"--ini", "params.txt"});
      before = {"gp.ini", "params.txt"};
      break;
    case Source::Set:
      // Giving all seven leaves nothing to take from a file or from the defaults, which is why no
      // notice is expected for this source.
      for (std::size_t i = 0; i < 7; ++i) {
        args.insert(args.end(), {"--set", std::string(KeyNames[i]) + "=" +
                                              std::to_string(c.ini[i])});
      }
      break;
  }
  args.insert(args.end(), {std::to_string(c.population),
                           std::to_string(c.generations), "run"});
  Kelvra k(mine, args);
  ASSERT_TRUE(k.started());
  ASSERT_TRUE(k.Wait());
  // Checked before the files are read, so that a refused run is reported with its own message
  // rather than as missing files.
  ASSERT_TRUE(k.ExitedWith(0)) << Describe(k.status()) << k.err();
  // Parameters from anywhere but ./gp.ini are named, unless --set gives
  // all seven.
  const std::string notice =
      c.source == Source::Defaults
          ? "kelvra: parameters: the built-in defaults, as there is no gp.ini "
            "in this folder; --ini FILE names a parameter file\n"
      : c.source == Source::IniArgument ? "kelvra: parameters from "
                                          "'params.txt'\n"
                                        : "";
  // The whole of standard error is compared. It is a pipe here, so this also shows that no
  // progress line is written when it isn't a terminal.
  EXPECT_EQ(k.err(), notice);

  // Byte for byte: the same seed and parameters must give the same report and best trees,
  // whichever way the run was started.
  EXPECT_EQ(ReadFile(mine + "/run.dat"), ReadFile(ref + "/run.dat"));
  EXPECT_EQ(ReadFile(mine + "/runb.dat"), ReadFile(ref + "/runb.dat"));
  std::vector<std::string> after = before;
  after.insert(after.end(), {"run.csv", "run.dat", "run.json", "runb.dat"});
  // Entries returns its names sorted, so the expected list has to be sorted too.
  std::sort(after.begin(), after.end());
  EXPECT_EQ(Entries(mine), after) << "no gp.ini is written, nothing else";
  // In the two sources left, before[0] is gp.ini; for the others `before` is empty and has no
  // first entry. With --ini, gp.ini must still hold the Defaults it was given as a decoy.
  if (c.source != Source::Defaults && c.source != Source::Set) {
    EXPECT_EQ(ReadFile(mine + "/" + before[0]),
              IniText(c.source == Source::GpIni ? c.ini : Defaults));
  }
  CheckAgainstReport(mine, c.seed, c.population, c.generations, c.ini);
  EXPECT_EQ(k.out(), SummaryFromRecord(mine));
}

INSTANTIATE_TEST_SUITE_P(Seeds, SameRunTest, ::testing::ValuesIn(SameRunCases),
                         [](const ::testing::TestParamInfo<SameRunCase>& info) {
                           // The name becomes part of the test's name, so it has to be unique in
                           // the table and made of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// Runs in a folder with the default gp.ini, so that kelvra names no other
// source of its parameters.
class KelvraRunTest : public TempDirTest {
 protected:
  // The base class goes first: gp.ini is written by a relative name and must land in the test's
  // folder, the one kelvra is started in.
  void SetUp() override {
    TempDirTest::SetUp();
    WriteFile("gp.ini", IniText(Defaults));
  }
};

// The seeds are 11, 259211 and 777611, each 11 plus a multiple of 259200. The runs take place in
// subfolders without a gp.ini, so they use the built-in defaults.
TEST_F(KelvraRunTest, SeedsOnePeriodApartGiveTheSameRun) {
  std::string first;
  for (std::uint32_t seed : {11u, 11u + 259200u, 11u + 3u * 259200u}) {
    const std::string dir = dir_ + "/" + std::to_string(seed);
    fs::create_directories(dir);
    Kelvra k(dir, {"run", "--seed", std::to_string(seed), "40", "4", "run"});
    ASSERT_TRUE(k.Wait());
    ASSERT_TRUE(k.ExitedWith(0)) << k.err();
    // The record is left out because it holds the seed, which differs between the runs, and the
    // elapsed time.
    const std::string files = ReadFile(dir + "/run.dat") +
                              ReadFile(dir + "/runb.dat") +
                              ReadFile(dir + "/run.csv");
    // The first pass sets the text that the later two are compared with; its own comparison holds
    // trivially.
    if (first.empty()) first = files;
    EXPECT_EQ(files, first) << seed;
    // The seed is recorded as given.
    EXPECT_EQ(nlohmann::json::parse(ReadFile(dir + "/run.json")).at("seed"),
              seed);
  }
}

TEST_F(KelvraRunTest, WithoutSeedTheClockSeedsAndIsRecorded) {
  // The clock is read before the start and again after the end, so the second kelvra took as its
  // seed must lie between the two readings, ends included.
  const std::uint32_t earliest = static_cast<std::uint32_t>(std::time(nullptr));
  Kelvra k(dir_, {"run", "30", "3", "run"});
  ASSERT_TRUE(k.Wait());
  const std::uint32_t latest = static_cast<std::uint32_t>(std::time(nullptr));
  ASSERT_TRUE(k.ExitedWith(0)) << k.err();
  const nlohmann::json r = nlohmann::json::parse(ReadFile("run.json"));
  const std::uint32_t seed = r.at("seed");
  EXPECT_GE(seed, earliest);
  EXPECT_LE(seed, latest);
  EXPECT_NE(k.out().find("; seed " + std::to_string(seed) + ";"),
            std::string::npos)
      << k.out();
  // The recorded seed must be enough to repeat the run: the library, given that seed, has to write
  // the same files.
  ReferenceRun(dir_ + "/gp", IniText(Defaults), 30, 3, seed);
  EXPECT_EQ(ReadFile("run.dat"), ReadFile(dir_ + "/gp/run.dat"));
  EXPECT_EQ(ReadFile("runb.dat"), ReadFile(dir_ + "/gp/runb.dat"));
}

// ---------------------------------------------------------------------------
// The target.

// The first generation from 1 on whose best (the history's third column)
// beats every best before it; 0 when none does.
std::size_t FirstImprovement(
    const std::vector<std::vector<std::string>>& rows) {
  // Comparing with generation 0 is enough. The loop stops at the first best above it, so those in
  // between were no higher. Bests of 40, 38, 40, 45 give 3. `rows` must not be empty.
  const std::uint32_t first = std::stoul(rows[0][2]);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (std::stoul(rows[i][2]) > first) return i;
  }
  return 0;
}

// Makes the whole run once to learn when its best first improves, then repeats it with that
// fitness as the target. With the same seed, the short run must be the beginning of the whole one.
TEST_F(KelvraRunTest, StopOnTargetEndsAfterTheFirstGenerationReachingIt) {
  const std::string full = dir_ + "/full";
  const std::string early = dir_ + "/early";
  fs::create_directories(full);
  fs::create_directories(early);
  Kelvra whole(full, {"run", "--seed", "42", "60", "12", "run"});
  ASSERT_TRUE(whole.Wait());
  ASSERT_TRUE(whole.ExitedWith(0)) << whole.err();
  const auto rows = ReadHistory(full + "/run.csv");
  // Generation 0 and the 12 that follow it.
  ASSERT_EQ(rows.size(), 13u);
  // The target: the first best of a generation from 1 on that beats every
  // best before it.
  const std::size_t g = FirstImprovement(rows);
  // With g at 0 the target would be met by the initial population and the test would not show a
  // stop part way.
  ASSERT_GT(g, 0u) << "the run never improved";
  // Earlier bests are whole numbers below this one. If it is 45, they are at most 44, and the
  // target text "44.5" is first reached in generation g.
  const std::uint32_t target = std::stoul(rows[g][2]);

  // Half a point below: the fitness that reaches it is the same.
  const std::string targetText = std::to_string(target - 1) + ".5";
  Kelvra k(early, {"run", "--seed", "42", "--target", targetText,
                   "--stop-on-target", "60", "12", "run"});
  ASSERT_TRUE(k.Wait());
  ASSERT_TRUE(k.ExitedWith(0)) << Describe(k.status()) << k.err();
  // target - 0.5 is the same number as the text given to kelvra: 45 - 0.5 = 44.5.
  CheckAgainstReport(early, 42, 60, 12, Defaults, target - 0.5);
  const nlohmann::json r = nlohmann::json::parse(ReadFile(early + "/run.json"));
  EXPECT_EQ(r.at("generations_run"), g);
  EXPECT_EQ(r.at("target_generation"), g);
  EXPECT_NE(k.out().find("target " + targetText + " reached in generation " +
                         std::to_string(g) + ";"),
            std::string::npos)
      << k.out();

  // Up to generation g the files are those of the whole run; then the
  // closing lines and the final record follow.
  const auto earlyRows = ReadHistory(early + "/run.csv");
  // The end of the range is exclusive, so g + 1 takes the rows of generations 0 to g.
  EXPECT_EQ(earlyRows, std::vector<std::vector<std::string>>(
                           rows.begin(), rows.begin() + g + 1));
  const std::vector<std::string> fullReport =
      SplitLines(ReadFile(full + "/run.dat"));
  const std::vector<std::string> earlyReport =
      SplitLines(ReadFile(early + "/run.dat"));
  // The heading of generation g + 1 marks where the two reports part. It exists only if the
  // improvement came before the last generation, which the check that follows makes sure of.
  const auto next = std::find(fullReport.begin(), fullReport.end(),
                              "Generation : " + std::to_string(g + 1));
  ASSERT_NE(next, fullReport.end());
  // Stops one line ahead of the heading, as the line directly before it already belongs to the
  // next generation.
  const std::size_t kept =
      static_cast<std::size_t>(next - fullReport.begin()) - 1;
  // After the shared lines come eight closing lines, the third of which is the one checked below.
  ASSERT_EQ(earlyReport.size(), kept + 8);
  EXPECT_TRUE(std::equal(fullReport.begin(), fullReport.begin() + kept,
                         earlyReport.begin()));
  EXPECT_EQ(earlyReport[kept + 2], "Genetic Programming System Completed");
  const std::string bestTrees = ReadFile(early + "/runb.dat");
  const std::vector<std::string> records = SplitLines(bestTrees);
  // Three lines for each generation and two at the close. With g = 3 that makes 3 * 4 + 2 = 14
  // lines, and the closing part starts at index 12.
  ASSERT_EQ(records.size(), 3 * (g + 1) + 2);
  EXPECT_EQ(records[3 * (g + 1)].substr(0, 2), "# ");
  // The second of the three lines for generation g, in both files.
  EXPECT_EQ(SplitLines(ReadFile(full + "/runb.dat"))[3 * g + 1],
            records[3 * g + 1]);
}

// --stop-after-target G ends the run G generations after the first whose
// best reaches the target (or at GENERATIONS, when that comes first), with
// the history of the whole run up to there; G = 0 is --stop-on-target and
// writes the same files. The record and the checkpoint name G only when it
// is not 0.
TEST_F(KelvraRunTest, StopAfterTargetBreedsGGenerationsPastTheFirstHit) {
  const std::string full = dir_ + "/full";
  fs::create_directories(full);
  Kelvra whole(full, {"run", "--seed", "42", "60", "12", "run"});
  ASSERT_TRUE(whole.Wait());
  ASSERT_TRUE(whole.ExitedWith(0)) << whole.err();
  const auto rows = ReadHistory(full + "/run.csv");
  ASSERT_EQ(rows.size(), 13u);
  // A target first reached in generation g > 0: the first best that beats
  // every best before it.
  const std::size_t g = FirstImprovement(rows);
  ASSERT_GT(g, 0u) << "the run never improved";
  // The case with three further generations runs to g + 3, which must not pass the limit of 12, or
  // the limit would end the run instead of the count.
  ASSERT_LE(g, 9u);
  // Half a point below the improved best, so generation g is the first to reach it.
  const std::string later = std::to_string(std::stoul(rows[g][2]) - 1) + ".5";

  struct Case {
    const char* name;
    std::string target;  // "0": reached by the initial population
    std::vector<std::string> stop;
    // The generation in which the target is first reached; `run` differs from it by the further
    // generations bred.
    std::size_t hit;
    std::size_t run;  // generations run
  };
  // In the last case 20 generations are asked for after a hit in generation 0, but the run has 12,
  // so 12 are expected.
  const Case cases[] = {
      {"initial, G 0", "0", {"--stop-after-target", "0"}, 0, 0},
      {"initial, --stop-on-target", "0", {"--stop-on-target"}, 0, 0},
      {"initial, G 4", "0", {"--stop-after-target", "4"}, 0, 4},
      {"later, G 3, with --stop-on-target",
       later,
       {"--stop-on-target", "--stop-after-target", "3"},
       g,
       g + 3},
      {"initial, G past the end", "0", {"--stop-after-target", "20"}, 0, 12},
  };
  // The files of the first case that stops right at the hit, by suffix. The other such case, which
  // uses the other option, must write the same.
  std::map<std::string, std::string> filesOfG0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The names hold spaces and commas. That does no harm, as the folder and arguments reach the
    // child without a shell.
    const std::string dir = dir_ + "/" + c.name;
    fs::create_directories(dir);
    // A checkpoint after every generation makes sure there is a run.ckpt to look into at the end.
    std::vector<std::string> args = {
        "run", "--seed", "42", "--target", c.target, "--checkpoint-every", "1"};
    args.insert(args.end(), c.stop.begin(), c.stop.end());
    args.insert(args.end(), {"60", "12", "run"});
    Kelvra k(dir, args);
    ASSERT_TRUE(k.Wait());
    ASSERT_TRUE(k.ExitedWith(0)) << Describe(k.status()) << k.err();
    nlohmann::json r = nlohmann::json::parse(ReadFile(dir + "/run.json"));
    EXPECT_EQ(r.at("target_generation"), c.hit);
    EXPECT_EQ(r.at("generations_run"), c.run);
    EXPECT_EQ(r.at("finished"), true);
    // Stopping early must not change what came before: the rows are those of the whole run up to
    // the last generation bred.
    EXPECT_EQ(ReadHistory(dir + "/run.csv"),
              std::vector<std::vector<std::string>>(rows.begin(),
                                                    rows.begin() + c.run + 1));
    // Inside the loop g is the number of generations wanted after the hit, not the outer g. It is
    // the last word of the stop options, or 0 when --stop-on-target stands alone.
    const std::size_t g =
        c.stop.back() == "--stop-on-target" ? 0 : std::stoul(c.stop.back());
    const std::string checkpoint = ReadFile(dir + "/run.ckpt");
    if (g == 0) {
      EXPECT_FALSE(r.contains("stop_after_target"));
      EXPECT_EQ(checkpoint.find("stop-after-target"), std::string::npos);
      // The elapsed time differs from run to run and would spoil the comparison of the records.
      r.erase("wall_seconds");
      const std::map<std::string, std::string> files = {
          {"dat", ReadFile(dir + "/run.dat")},
          {"bdat", ReadFile(dir + "/runb.dat")},
          {"json", r.dump()}};
      if (filesOfG0.empty()) filesOfG0 = files;
      EXPECT_EQ(files, filesOfG0);
    } else {
      EXPECT_EQ(r.at("stop_after_target"), g);
      EXPECT_NE(checkpoint.find("stop-after-target " + std::to_string(g)),
                std::string::npos)
          << checkpoint;
    }
  }
}

// ---------------------------------------------------------------------------
// The command line.

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  // 2 when the command line itself is wrong, 1 when it reads well but its parameters or files are
  // refused, 0 for help and version.
  int exit;
  const char* says;  // on standard output (exit 0) or standard error
};

// Has to stand before UsageCases, which keeps a pointer into this string: objects at namespace
// scope are initialised in the order they are written.
const std::string Version = std::string("kelvra ") + KelvraVersion + "\n";

// `says` need only occur somewhere in the output, so some cases give the whole message and others
// just the part that matters.
const UsageCase UsageCases[] = {
    {"Version", {"--version"}, 0, Version.c_str()},
    {"Help", {"--help"}, 0, "Usage: kelvra [OPTIONS] SUBCOMMAND"},
    {"HelpCommand", {"help"}, 0, "run"},
    {"HelpRun",
     {"help", "run"},
     0,
     "Usage: kelvra run [OPTIONS] POPULATION GENERATIONS NAME"},
    {"RunHelp", {"run", "--help"}, 0, "259200"},
    {"RunHelpShort", {"run", "-h"}, 0, "--stop-on-target"},
    {"NoCommandShowsTheHelp", {}, 0, "Usage: kelvra [OPTIONS] SUBCOMMAND"},
    {"UnknownCommand", {"walk"}, 2, "kelvra: no command 'walk'\n"},
    {"MisspelledCommand",
     {"rn"},
     2,
     "kelvra: no command 'rn'; did you mean 'run'?\n"},
    {"HelpOnUnknownCommand",
     {"help", "walk"},
     2,
     "kelvra: no command 'walk'\n"},
    {"HelpOnMisspelledCommand",
     {"help", "shw"},
     2,
     "kelvra: no command 'shw'; did you mean 'show'?\n"},
    {"MisspelledOptionOfKelvra",
     {"--verison"},
     2,
     "kelvra: unknown option '--verison'; did you mean '--version'?\n"},
    {"RunWithoutArguments",
     {"run"},
     2,
     "POPULATION, GENERATIONS and NAME are missing\nUsage: kelvra run "
     "[OPTIONS] POPULATION GENERATIONS NAME\n"},
    {"RunMissingName", {"run", "10", "2"}, 2, "kelvra: NAME is missing\n"},
    {"RunExtraArgument", {"run", "10", "2", "out", "x"}, 2, "kelvra: "},
    {"PopulationZero", {"run", "0", "2", "out"}, 2, "POPULATION '0'"},
    {"PopulationLetter", {"run", "1x", "2", "out"}, 2, "POPULATION '1x'"},
    {"PopulationTooLarge",
     {"run", "2147483648", "2", "out"},
     2,
     "POPULATION '2147483648' is not a whole number from 1 to 2147483647"},
    {"GenerationsNegative", {"run", "10", "-1", "out"}, 2, "kelvra: "},
    {"EmptyName", {"run", "10", "2", ""}, 2, "NAME is empty"},
    {"SeedTooLarge",
     {"run", "--seed", "4294967296", "10", "2", "out"},
     2,
     "--seed '4294967296' is not a whole number from 0 to 4294967295"},
    {"SeedNotANumber", {"run", "--seed=abc", "10", "2", "out"}, 2, "'abc'"},
    {"StopAfterTargetNegative",
     {"run", "--stop-after-target", "-1", "10", "2", "out"},
     2,
     "--stop-after-target '-1' is not a whole number from 0 to 2147483647"},
    {"StopAfterTargetTooLarge",
     {"run", "--stop-after-target", "2147483648", "10", "2", "out"},
     2,
     "--stop-after-target '2147483648' is not a whole number from 0 to "
     "2147483647"},
    {"SeedWithoutValue", {"run", "10", "2", "out", "--seed"}, 2, "--seed"},
    {"TargetNotANumber",
     {"run", "--target", "abc", "10", "2", "out"},
     2,
     "--target 'abc' is not a number"},
    {"TargetNotFinite",
     {"run", "--target", "inf", "10", "2", "out"},
     2,
     "--target 'inf'"},
    {"MisspelledOption",
     {"run", "--sed", "42", "500", "51", "x"},
     2,
     "kelvra: unknown option '--sed'; did you mean '--seed'?\n"},
    {"MisspelledOptionWithValue",
     {"stats", "--tagret=3", "runs"},
     2,
     "kelvra: unknown option '--tagret'; did you mean '--target'?\n"},
    {"SwappedLettersInAnOption",
     {"run", "--stop-on-targte", "10", "2", "out"},
     2,
     "did you mean '--stop-on-target'?"},
    {"UnknownOptionNearNone",
     {"run", "--colour", "10", "2", "out"},
     2,
     "kelvra: unknown option '--colour'\n"},
    {"SetUnknownKey",
     {"run", "--set", "Seed=4", "10", "2", "out"},
     2,
     "no key 'Seed'"},
    {"SetBadValue",
     {"run", "--set", "Mutation=x", "10", "2", "out"},
     2,
     "Mutation must be a whole number"},
    {"SetAdfs",
     {"run", "--set", "ADFs=1", "10", "2", "out"},
     1,
     "kelvra: parameters from gp.ini and --set: ADFs is 1, but"},
    {"SeedEmpty",
     {"run", "--seed", "", "10", "2", "out"},
     2,
     "--seed: an empty value is not allowed"},
    {"TargetEmpty",
     {"run", "--target", "", "10", "2", "out"},
     2,
     "--target: an empty value is not allowed"},
    {"CheckpointEveryEmpty",
     {"run", "--checkpoint-every", "", "10", "2", "out"},
     2,
     "--checkpoint-every: an empty value is not allowed"},
    {"ResumeGenerationsEmpty",
     {"resume", "--generations", "", "out.ckpt"},
     2,
     "--generations: an empty value is not allowed"},
    {"IniMissing",
     {"run", "--ini", "none.ini", "10", "2", "out"},
     1,
     "kelvra: --ini: there is no parameter file 'none.ini'"},
    {"IniIsFolder",
     {"run", "--ini", "sub", "10", "2", "out"},
     1,
     "'sub' is a directory"},
    {"IniBad",
     {"run", "--ini", "bad.ini", "10", "2", "out"},
     1,
     "kelvra: bad.ini: value 5 (MaxCrossover) must be a whole number from 0 "
     "to 4294967295, found 'x'"},
};

class UsageTest : public TempDirTest,
                  public ::testing::WithParamInterface<UsageCase> {};

// The folder gets a good gp.ini, a bad parameter file and a subfolder, so that a refusal is due to
// the arguments and not to missing files.
TEST_P(UsageTest, ExitStatusMessageAndNoFiles) {
  const UsageCase& c = GetParam();
  WriteFile("gp.ini", IniText(Defaults));
  // Five values, the fifth of them 'x', which is why the message of the IniBad case speaks of
  // value 5.
  WriteFile("bad.ini",
            "CreationType: 0\nEvaluations: 1\nMaxFitness: 2\n"
            "MaxCreation: 3\nMaxCrossover: x\n");
  fs::create_directory("sub");
  // Taken after the files are in place, so that anything more at the end was made by kelvra.
  const std::vector<std::string> before = Entries(dir_);
  Kelvra k(dir_, c.args);
  ASSERT_TRUE(k.Wait());
  ASSERT_TRUE(k.ExitedWith(c.exit)) << Describe(k.status()) << "\n"
                                    << k.out() << k.err();
  // Help and version go to standard output and leave standard error empty; refusals do the
  // opposite.
  if (c.exit == 0) {
    EXPECT_NE(k.out().find(c.says), std::string::npos) << k.out();
    EXPECT_EQ(k.err(), "");
  } else {
    EXPECT_EQ(k.out(), "");
    EXPECT_NE(k.err().find(c.says), std::string::npos) << k.err();
    EXPECT_EQ(k.err().rfind("kelvra: ", 0), 0u) << k.err();
    // The pointer to --help belongs to wrong command lines, status 2. It must be missing when a
    // file or a parameter value was refused with status 1.
    const bool hint =
        k.err().find("--help' for more information.\n") != std::string::npos;
    EXPECT_EQ(hint, c.exit == 2) << k.err();
  }
  EXPECT_EQ(Entries(dir_), before);
  EXPECT_EQ(ReadFile("gp.ini"), IniText(Defaults));
}

INSTANTIATE_TEST_SUITE_P(CommandLines, UsageTest,
                         ::testing::ValuesIn(UsageCases),
                         [](const ::testing::TestParamInfo<UsageCase>& info) {
                           return std::string(info.param.name);
                         });

// Messages about files and folders, and the note on where the parameters
// came from: each says what is wrong and what to give instead.
struct MessageCase {
  const char* name;
  // Paths count from the test's folder, not from a/b where kelvra runs, so a case can also put a
  // file one folder up.
  std::vector<std::pair<std::string, std::string>> files;  // written first
  std::vector<std::string> args;  // run in the folder a/b
  int exit;
  const char* says;          // the whole of standard error
  // Left empty, the Kelvra constructor uses the path of the program as argv[0].
  const char* program = "";  // argv[0], when not the path of kelvra
};

const std::string Listing =
    "\nPopulation Size           : 10\nNumber Of Generations     : 2\n";

// The messages are compared whole, so a changed word in kelvra has to be changed here too. Columns
// count from 1: in "X * Y" the Y is column 5, and the caret stands after two spaces of indent and
// four more.
const MessageCase MessageCases[] = {
    {"ShowGivenTheReport",
     {{"a/b/run.dat", Listing}},
     {"show", "run.dat"},
     1,
     "kelvra: run.dat:2: expected a best-trees file (NAMEb.dat), not a "
     "run's report (NAME.dat): give 'runb.dat'\n"},
    {"ShowMissingFileSaysWhy",
     {},
     {"show", "runb.dat"},
     1,
     "kelvra: cannot read 'runb.dat' (No such file or directory)\n"},
    {"PlotMissingFileSaysWhy",
     {},
     {"plot", "run.csv"},
     1,
     "kelvra: cannot read 'run.csv' (No such file or directory)\n"},
    {"StatsMissingFolder",
     {},
     {"stats", "batch"},
     1,
     "kelvra: batch: no such folder\n"},
    {"StatsGivenAFile",
     {{"a/b/run.dat", Listing}},
     {"stats", "run.dat"},
     1,
     "kelvra: run.dat: not a folder\n"},
    {"RunIntoMissingFolder",
     {{"a/b/gp.ini", IniText(Defaults)}},
     {"run", "10", "2", "none/out"},
     1,
     "kelvra: no such folder 'none' for the files of 'none/out'\n"},
    {"RunWithoutGpIni",
     {},
     {"run", "-q", "10", "1", "out"},
     0,
     "kelvra: parameters: the built-in defaults, as there is no gp.ini in "
     "this folder; --ini FILE names a parameter file\n"},
    {"RunWithGpIniOneFolderUp",
     {{"a/gp.ini", IniText(Defaults)}},
     {"run", "-q", "10", "1", "out"},
     0,
     "kelvra: parameters: the built-in defaults, as there is no gp.ini in "
     "this folder; ../gp.ini is not read unless given as --ini ../gp.ini\n"},
    {"RunWithIniFile",
     {{"a/b/gp.ini", IniText(Defaults)}, {"a/b/p.ini", IniText(Defaults)}},
     {"run", "-q", "--ini", "p.ini", "10", "1", "out"},
     0,
     "kelvra: parameters from 'p.ini'\n"},
    {"RunWithGpIniHere",
     {{"a/b/gp.ini", IniText(Defaults)}},
     {"run", "-q", "--ini", "./gp.ini", "10", "1", "out"},
     0,
     ""},
    {"BatchWithoutGpIni",
     {},
     {"batch", "-q", "--runs", "1", "--first-seed", "1", "10", "1", "b"},
     0,
     "kelvra: parameters: the built-in defaults, as there is no gp.ini in "
     "this folder; --ini FILE names a parameter file\n"},
    // In a folder of one's own data no gp.ini is meant: no note.
    {"DataRunWithoutGpIni",
     {{"a/b/d.csv", "x,y\n0,0\n1,2\n2,6\n"}},
     {"run", "-q", "--problem", "data", "--problem-set", "file=d.csv", "10",
      "1", "out"},
     0,
     ""},
    {"MisspelledProblem",
     {},
     {"run", "--problem", "koza1", "10", "1", "out"},
     2,
     "kelvra: --problem: no problem 'koza1'; did you mean 'koza-1'?\n"
     "Run 'kelvra run --help' for more information.\n"},
    {"MisspelledProblemKey",
     {},
     {"eval", "--problem", "koza-1", "--problem-set", "funtions=+", "x"},
     2,
     "kelvra: --problem-set 'funtions=+': no key 'funtions'; did you mean "
     "'functions'?\nRun 'kelvra eval --help' for more information.\n"},
    {"RunAloneShowsTheUsage",
     {},
     {"run"},
     2,
     "kelvra: POPULATION, GENERATIONS and NAME are missing\n"
     "Usage: kelvra run [OPTIONS] POPULATION GENERATIONS NAME\n"
     "Run 'kelvra run --help' for more information.\n"},
    // A name where GENERATIONS goes: GENERATIONS is what is missing.
    {"RunMissingGenerations",
     {},
     {"run", "--seed", "42", "500", "results/x"},
     2,
     "kelvra: GENERATIONS is missing\n"
     "Usage: kelvra run [OPTIONS] POPULATION GENERATIONS NAME\n"
     "Run 'kelvra run --help' for more information.\n"},
    {"PlotGivenTheReport",
     {{"a/b/run42.dat", Listing}},
     {"plot", "run42.dat"},
     1,
     "kelvra: run42.dat: expected a run's history (NAME.csv), not another of "
     "its files: give 'run42.csv'\n"},
    {"EvalNeitherFormInfixFurther",
     {},
     {"eval", "X * Y"},
     1,
     "  X * Y\n      ^\nkelvra: eval: column 5: expected a terminal (X), a "
     "call (pdiv) or '(', found 'Y' (read as the infix form; eval reads the "
     "report's prefix form, \"( + X ( * X X ) )\", or the infix form show "
     "prints, \"X + X * X\")\n"},
    {"EvalNeitherFormPrefixFurther",
     {},
     {"eval", "(+ X Y)"},
     1,
     "  (+ X Y)\n       ^\nkelvra: eval: column 6: expected a terminal (X) "
     "or '(', found 'Y' (read as the prefix form; eval reads the report's "
     "prefix form, \"( + X ( * X X ) )\", or the infix form show prints, "
     "\"X + X * X\")\n"},
    // A program of one's own built on kelvra's commands speaks as itself.
    {"OwnProgramSaysItsName",
     {},
     {"rn"},
     2,
     "my_kelvra: no command 'rn'; did you mean 'run'?\n"
     "Run 'my_kelvra --help' for more information.\n",
     "my_kelvra"},
    {"OwnProgramNotesItsParameters",
     {},
     {"run", "-q", "10", "1", "out"},
     0,
     "my_kelvra: parameters: the built-in defaults, as there is no gp.ini in "
     "this folder; --ini FILE names a parameter file\n",
     "my_kelvra"},
};

class MessageTest : public TempDirTest,
                    public ::testing::WithParamInterface<MessageCase> {};

// Cases with status 0 check that a run which succeeds writes its note on the parameters, or
// nothing at all, to standard error.
TEST_P(MessageTest, SaysWhatIsWrongAndWhatToGive) {
  const MessageCase& c = GetParam();
  // Two levels, so that a/gp.ini can lie one folder above the one kelvra runs in.
  fs::create_directories("a/b");
  for (const auto& [path, text] : c.files) WriteFile(path, text);
  // -1 and nullptr are the constructor's defaults, spelled out to reach the last argument.
  Kelvra k(dir_ + "/a/b", c.args, -1, nullptr, c.program);
  ASSERT_TRUE(k.Wait());
  EXPECT_TRUE(k.ExitedWith(c.exit)) << Describe(k.status()) << k.err();
  EXPECT_EQ(k.err(), c.says);
}

INSTANTIATE_TEST_SUITE_P(Files, MessageTest, ::testing::ValuesIn(MessageCases),
                         [](const ::testing::TestParamInfo<MessageCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Hostile files: each command refuses them with exit status 1 and a message
// naming the file, and not one earlier file changes.

// Puts a link to `target` (symbolic, or hard) in place of the file `name`.
void LinkInstead(const char* name, const char* target, bool hard = false) {
  // Making a link fails if the name is taken. Removing a name that doesn't exist is no error, so
  // this also serves for new names such as z.dat.
  fs::remove(name);
  if (hard)
    fs::create_hard_link(target, name);
  else
    fs::create_symlink(target, name);
}

struct HostileCase {
  const char* name;
  // Runs in the test process after the earlier run has ended, and so finds r.dat, rb.dat, r.csv
  // and r.json to replace or link to.
  std::function<void()> setup;  // in the folder of the earlier run "r"
  std::vector<std::string> args;
  // A part of standard error. It names the file as kelvra was given it or found it, for example
  // './r.csv' when stats reads the folder '.'.
  const char* says;
};

// The cases fall into three kinds: an output that is also an input, two outputs that are one file
// by way of a link, and names that are directories, FIFOs or devices. In
// HistoryLinkedToAReportNotYetWritten the link's target doesn't exist yet, but writing through
// both names would still reach one file.
const HostileCase HostileCases[] = {
    {"IniIsTheReport",
     [] { WriteFile("p.dat", IniText(Defaults)); },
     {"run", "--ini", "p.dat", "10", "1", "p"},
     "the output 'p.dat' is the input 'p.dat'"},
    {"HistoryLinkedToGpIni",
     [] { LinkInstead("r.csv", "gp.ini"); },
     {"run", "10", "1", "r"},
     "the output 'r.csv' is the input 'gp.ini'"},
    {"BestTreesIsADirectory",
     [] {
       fs::remove("rb.dat");
       fs::create_directory("rb.dat");
     },
     {"run", "10", "1", "r"},
     "the output 'rb.dat' is a directory"},
    {"HistoryLinkedToReport",
     [] { LinkInstead("r.csv", "r.dat"); },
     {"run", "10", "1", "r"},
     "the output 'r.csv' is the output 'r.dat'"},
    {"HistoryLinkedToAReportNotYetWritten",
     [] {
       fs::remove("r.dat");
       LinkInstead("r.csv", "r.dat");
     },
     {"run", "10", "1", "r"},
     "the output 'r.csv' is the output 'r.dat' (one file)"},
    {"RecordHardLinkedToBestTrees",
     [] { LinkInstead("r.json", "rb.dat", true); },
     {"run", "10", "1", "r"},
     "the output 'r.json' is the output 'rb.dat'"},
    {"IniIsAFifo",
     [] { ASSERT_EQ(mkfifo("p.ini", 0644), 0); },
     {"run", "--ini", "p.ini", "10", "1", "p"},
     "'p.ini' is a FIFO"},
    {"ShowOfAFifo",
     [] { ASSERT_EQ(mkfifo("p.dat", 0644), 0); },
     {"show", "p.dat"},
     "'p.dat' is a FIFO"},
    {"ShowOfTheZeroDevice", [] {}, {"show", "/dev/zero"}, "is a device"},
    {"ShowOfALinkToTheZeroDevice",
     [] { LinkInstead("z.dat", "/dev/zero"); },
     {"show", "z.dat"},
     "'z.dat' is a device"},
    {"StatsJsonIsARecord",
     [] {},
     {"stats", ".", "--json", "r.json"},
     "is the input './r.json'"},
    {"PlotPictureIsTheHistory",
     [] { LinkInstead("p.svg", "r.csv"); },
     {"plot", "r.csv", "-o", "p.svg"},
     "the output 'p.svg' is the input 'r.csv'"},
    {"PlotScriptIsTheRecord",
     [] {},
     {"plot", "r.csv", "--script", "r.json"},
     "the output 'r.json' is the input 'r.json'"},
    {"ShowPictureIsTheBestTrees",
     [] { LinkInstead("p.svg", "rb.dat"); },
     {"show", "--picture", "p.svg", "rb.dat"},
     "the output 'p.svg' is the input 'rb.dat'"},
    {"StatsCsvIsAHistory",
     [] {},
     {"stats", ".", "--csv", "r.csv"},
     "is the input './r.csv'"},
};

class HostileFileTest : public TempDirTest,
                        public ::testing::WithParamInterface<HostileCase> {};

// Makes a real run "r" first, changes one thing in its folder, and then expects the command to be
// refused with the folder as it was.
TEST_P(HostileFileTest, IsRefusedAndNoFileChanges) {
  const HostileCase& c = GetParam();
  WriteFile("gp.ini", IniText(Defaults));
  {
    Kelvra earlier(dir_, {"run", "--quiet", "--seed", "1", "10", "1", "r"});
    ASSERT_TRUE(earlier.Wait());
    ASSERT_TRUE(earlier.ExitedWith(0)) << earlier.err();
  }
  c.setup();
  // Taken after the setup, so that the links and FIFOs it made count as the state to be kept.
  const auto before = FolderState(dir_);
  Kelvra k(dir_, c.args);
  // Opening a FIFO that has no writer blocks, and /dev/zero never ends. A command that tried to
  // read either would run into Wait's deadline and fail here.
  ASSERT_TRUE(k.Wait()) << "it waited on the file";
  EXPECT_TRUE(k.ExitedWith(1)) << Describe(k.status()) << "\n" << k.err();
  EXPECT_NE(k.err().find(c.says), std::string::npos) << k.err();
  // Compared inside EXPECT_TRUE, so a failure prints the short note and not the two whole states.
  EXPECT_TRUE(FolderState(dir_) == before) << "a file changed";
}

// Past a file-size limit a write fails: the command ends with status 1,
// naming the file and why, and leaves no temporary file behind (instead of
// being killed by SIGXFSZ without a word).
TEST_F(TempDirTest, WritesPastAFileSizeLimitEndTheCommandNamingTheFile) {
  WriteFile("gp.ini", IniText(Defaults));
  {
    // Made without the limit. Its 60 generations give the stats command below enough history for a
    // table of more than 3000 bytes.
    Kelvra earlier(dir_, {"run", "--quiet", "--seed", "1", "50", "60", "s"});
    ASSERT_TRUE(earlier.Wait());
    ASSERT_TRUE(earlier.ExitedWith(0)) << earlier.err();
  }
  // Called in the child between fork and execv, so the limit holds for kelvra and not for the
  // test. Unlike in FailureInsideTheRunIsReportedWithoutAKeyWait, SIGXFSZ is not ignored on
  // kelvra's behalf.
  const auto limit = [] {
    const rlimit small = {3000, 3000};
    setrlimit(RLIMIT_FSIZE, &small);
  };
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // The run meets the limit in its checkpoint, which is first written under a temporary name;
  // stats meets it in the table given with --csv.
  const Case cases[] = {
      {{"run", "--quiet", "--seed", "1", "--checkpoint-every", "1", "200", "10",
        "r"},
       "cannot write 'r.ckpt.tmp' (File too large)"},
      {{"stats", ".", "--csv", "big.csv"},
       "writing 'big.csv' failed (File too large)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Kelvra k(dir_, c.args, -1, limit);
    ASSERT_TRUE(k.Wait());
    // ExitedWith is false after death by a signal, so a kelvra ended by SIGXFSZ would fail here.
    EXPECT_TRUE(k.ExitedWith(1)) << Describe(k.status()) << "\n" << k.err();
    EXPECT_NE(k.err().find(c.says), std::string::npos) << k.err();
  }
  EXPECT_FALSE(fs::exists("r.ckpt.tmp"));
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFileTest,
                         ::testing::ValuesIn(HostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Stopping part way, and failures.

struct SignalCase {
  const char* name;
  int sig;
  // 128 plus the number of the signal, as a shell reports it: 128 + 2 = 130 for SIGINT and 128 +
  // 15 = 143 for SIGTERM.
  int exit;
  // What standard error must begin with; the number of the generation follows and is not known
  // beforehand.
  const char* says;
};

const SignalCase SignalCases[] = {
    {"Sigint", SIGINT, 130, "kelvra: stopped by SIGINT in generation "},
    {"Sigterm", SIGTERM, 143, "kelvra: stopped by SIGTERM in generation "},
};

class SignalTest : public TempDirTest,
                   public ::testing::WithParamInterface<SignalCase> {};

// Stops a long run from outside and checks that its files agree with one another up to the last
// generation written.
TEST_P(SignalTest, StopsAtTheNextBirthWithWholeLinesAndAnUnfinishedRecord) {
  const SignalCase& c = GetParam();
  WriteFile("gp.ini", IniText(Defaults));
  // A million generations of 1500 members, so that the run doesn't end by itself before the signal
  // comes.
  Kelvra k(dir_, {"run", "--seed", "5", "1500", "1000000", "run"});
  ASSERT_TRUE(k.started());
  // Five lines are the header and generations 0 to 3. The file is read anew in each round, since
  // this is the only sign that the run is well under way.
  const bool running =
      k.PumpUntil([&] { return SplitLines(ReadFile("run.csv")).size() >= 5; },
                  std::chrono::seconds(60));
  ASSERT_TRUE(running) << "no fourth generation within 60 s";
  ASSERT_EQ(kill(k.pid(), c.sig), 0);
  ASSERT_TRUE(k.Wait());
  // The run must catch the signal and exit by itself with this status. Dying of the signal would
  // not count.
  ASSERT_TRUE(k.ExitedWith(c.exit)) << Describe(k.status()) << k.err();
  EXPECT_EQ(k.out(), "");
  // rfind with position 0 can match only at the start, so a result of 0 means that the message
  // begins with this text.
  EXPECT_EQ(k.err().rfind(c.says, 0), 0u) << k.err();
  EXPECT_NE(k.err().find("(seed 5)"), std::string::npos) << k.err();

  const auto rows = ReadHistory("run.csv");
  // At least 4 and not exactly 4, as the run goes on between the check and the signal.
  ASSERT_GE(rows.size(), 4u);
  const nlohmann::json r = nlohmann::json::parse(ReadFile("run.json"));
  EXPECT_EQ(r.at("finished"), false);
  EXPECT_EQ(r.at("generations"), 1000000);
  // The record must count the generations whose rows are in the history, not the one that was cut
  // short.
  EXPECT_EQ(r.at("generations_run"), rows.size() - 1);
  // Column 6 is the best fitness of the run so far, so the last row holds that of the whole run.
  EXPECT_EQ(std::to_string(r.at("best").at("fitness").get<int>()),
            rows.back()[6]);
  EXPECT_EQ(std::to_string(r.at("evaluations").get<std::uint64_t>()),
            rows.back()[1]);

  // The report and the best-trees file: whole lines, the blocks and
  // records of the generations in the history, no closing lines.
  const std::string reportText = ReadFile("run.dat");
  const std::string bestTrees = ReadFile("runb.dat");
  ASSERT_FALSE(reportText.empty());
  EXPECT_EQ(reportText.back(), '\n');
  EXPECT_EQ(bestTrees.back(), '\n');
  const Report report = ParseReport(reportText);
  EXPECT_FALSE(report.closed);
  EXPECT_EQ(report.blocks.size(), rows.size());
  // Three lines for each generation, with no part of the one that was broken off.
  EXPECT_EQ(SplitLines(bestTrees).size(), 3 * rows.size());
  // "# " starts the closing part of a best-trees file, which an unfinished run must not have.
  EXPECT_EQ(bestTrees.find("# "), std::string::npos);
  EXPECT_FALSE(FileExists("run.json.tmp"));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::ValuesIn(SignalCases),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(KelvraRunTest, FailureInsideTheRunIsReportedWithoutAKeyWait) {
  // Files may grow to 3000 bytes only, as on a full disk: the record and
  // the history fit, the report of 20 generations does not.
  Kelvra k(dir_, {"run", "--seed", "3", "10", "20", "out"}, -1, [] {
    // By default this signal kills a process that writes past its limit. An ignored signal stays
    // ignored across execv, so kelvra sees a write that fails instead, as it would on a full disk.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {3000, 3000};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  ASSERT_TRUE(k.Wait());
  ASSERT_TRUE(k.ExitedWith(1)) << Describe(k.status()) << k.err();
  // One line on stderr, naming both files the failed write left incomplete.
  const std::string& err = k.err();
  const std::string opening =
      "kelvra: RunGPS: writing the result file 'out.dat' failed after "
      "generation ";
  const std::string closing =
      "; the run ends here, and 'out.dat' and 'outb.dat' are incomplete\n";
  // Makes sure the subtractions below can't wrap. The strict > leaves at least one character for
  // the generation number between the two fixed parts.
  ASSERT_GT(err.size(), opening.size() + closing.size()) << err;
  EXPECT_EQ(err.compare(0, opening.size(), opening), 0) << err;
  EXPECT_EQ(err.compare(err.size() - closing.size(), closing.size(), closing),
            0)
      << err;
  // Cuts out what stands between the fixed parts. It must be digits only, but not a given number,
  // as the generation in which the write fails is left open.
  const std::string generation =
      err.substr(opening.size(), err.size() - opening.size() - closing.size());
  EXPECT_EQ(generation.find_first_not_of("0123456789"), std::string::npos)
      << err;
  EXPECT_EQ(k.out(), "");
  // The record is still written after the failure, and it must not claim that the run was
  // completed.
  EXPECT_EQ(nlohmann::json::parse(ReadFile("out.json")).at("finished"), false);
}

// ---------------------------------------------------------------------------
// The progress line on a terminal.

class Terminal {
 public:
  // Opens a pseudo-terminal. The test keeps the master side and hands the slave side to kelvra as
  // its standard error. O_NOCTTY keeps it from becoming the test's controlling terminal.
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // The slave side can be opened only after grantpt and unlockpt. On a failure slave_ stays -1
    // and ok() returns false.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name != nullptr) slave_ = open(name, O_RDWR | O_NOCTTY);
    // Non-blocking, so that Read returns when there is nothing more to fetch.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Terminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  bool ok() const { return slave_ >= 0; }
  int slave() const { return slave_; }
  // Fetches what has been written to the terminal so far. It has to be called during the run as
  // well, since a terminal buffers only a limited amount and a writer blocks once it is full.
  void Read() {
    char buffer[4096];
    ssize_t n;
    while ((n = read(master_, buffer, sizeof buffer)) > 0) {
      text_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  const std::string& text() const { return text_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string text_;
};

// Runs the same command twice in one folder, without and with --quiet. The second run replaces the
// first one's files, and the summary is compared with the record of the run just made.
TEST_F(KelvraRunTest, ProgressLineIsDrawnInPlaceOnATerminalAndCleared) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "--quiet" : "no --quiet");
    Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    std::vector<std::string> args = {"run", "--seed", "8", "400", "20", "run"};
    // Inserted after "run", so that it is read as an option of that command.
    if (quiet) args.insert(args.begin() + 1, "--quiet");
    Kelvra k(dir_, args, terminal.slave());
    // Standard error is not a pipe here, so Pump doesn't read it; passing Read as `each` empties
    // the terminal in every round.
    ASSERT_TRUE(k.Wait(RunLimit, [&] { terminal.Read(); }));
    ASSERT_TRUE(k.ExitedWith(0)) << Describe(k.status());
    // Once more after the end, for what was written since the last round, which includes the final
    // clearing.
    terminal.Read();
    const std::string& seen = terminal.text();
    // Standard output stays a pipe, and the summary goes there with --quiet as well.
    EXPECT_EQ(k.out(), SummaryFromRecord(dir_));
    if (quiet) {
      EXPECT_EQ(seen, "");
      continue;
    }
    EXPECT_EQ(seen.rfind("\rgeneration 0 of 20, best fitness ", 0), 0u) << seen;
    EXPECT_NE(seen.find(" elapsed"), std::string::npos) << seen;
    // Never a line end: each drawing starts at the line's start and clears
    // its rest; the last clears the whole line.
    EXPECT_EQ(seen.find('\n'), std::string::npos) << seen;
    // The carriage return goes back to the first column and the escape sequence erases from there
    // to the end of the line.
    const std::string clear = "\r\033[K";
    // Keeps the subtraction in the next line from wrapping when the text is shorter than the
    // sequence.
    ASSERT_GE(seen.size(), clear.size());
    EXPECT_EQ(seen.substr(seen.size() - clear.size()), clear) << seen;
  }
}

}  // namespace
