// Out-of-memory paths of a whole run. A tiny run is made to fail at every one
// of its allocations in turn, each in a child process: every failure must end
// the run through FatalError with the message of its site and exit status 1,
// and leave result files that hold exactly the finished lines the complete
// run had written by then.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/run.h"
#include "kernel/alloc.h"
#include "kernel/fatal.h"
#include "tests/test_util.h"

namespace {

// Every message FatalError gives for a failed allocation.
const char* const AllocationMessages[] = {
    "RunGPS: Population",
    "RunGPS: BestOfGeneration",
    "CreateGenerationReport",
    "GP::Create",
    "GP::GP( GP* )",
    "GP::Copy",
    "GP::Cross",
    "Population::Population",
    "FS::FS",
    "TS::TS",
    "Initialise",
};

// A tiny run: ramped half and half creates by both methods, and the mutation
// pass runs after every generation.
const char* const TinyIni =
    "CreationType  : 2\n"
    "Evaluations   : 400\n"
    "MaxFitness    : 100\n"
    "MaxCreation   : 6\n"
    "MaxCrossover  : 17\n"
    "ADFs          : 0\n"
    "Mutation      : 1\n";
constexpr std::int32_t TinyPopulation = 6;
constexpr std::int32_t TinyGenerations = 2;
constexpr std::uint32_t RunSeed = 4711;

struct Outcome {
  int status = -1;  // exit status, or -1 when the child did not exit
  std::string console;
};

// Runs the tiny run in a child process with the n-th allocation failing (0:
// none), its console going to a file.
Outcome RunFailingAt(std::uint64_t n) {
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int console = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int none = open("/dev/null", O_RDONLY);
    if (console < 0 || none < 0) _exit(99);
    dup2(none, STDIN_FILENO);
    dup2(console, STDOUT_FILENO);
    dup2(console, STDERR_FILENO);
    AllocationCount = 0;
    FailAllocationAt = n;
    RunGPSWithSeed(TinyPopulation, TinyGenerations, "run", RunSeed);
    std::cout.flush();
    _exit(0);
  }
  Outcome outcome;
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return outcome;
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  outcome.console = ReadFile("console.txt");
  return outcome;
}

// The message FatalError wrote: the line before the last banner line, less
// the open "Generation g ... " progress text that it may finish.
std::string FatalMessage(const std::string& console) {
  const std::vector<std::string> lines = SplitLines(console);
  for (std::size_t i = lines.size(); i-- > 1;) {
    if (lines[i] != KernelBanner) continue;
    const std::string& line = lines[i - 1];
    const std::string::size_type progress = line.find(" ... ");
    if (line.rfind("Generation ", 0) == 0 && progress != std::string::npos) {
      return line.substr(progress + 5);
    }
    return line;
  }
  return "(no banner line)";
}

// True when `partial` is what the complete run had written up to the end of
// one of its lines (or nothing).
bool IsFinishedPrefix(const std::string& partial, const std::string& full) {
  return full.compare(0, partial.size(), partial) == 0 &&
         (partial.empty() || partial.back() == '\n');
}

class OutOfMemoryDeathTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    WriteFile("gp.ini", TinyIni);
  }
};

TEST_F(OutOfMemoryDeathTest, EveryAllocationFailureEndsTheRunWithItsMessage) {
  // The complete run, for its allocation count and its result files.
  testing::internal::CaptureStdout();
  AllocationCount = 0;
  RunGPSWithSeed(TinyPopulation, TinyGenerations, "run", RunSeed);
  testing::internal::GetCapturedStdout();
  const std::uint64_t allocations = AllocationCount;
  const std::string fullReport = ReadFile("run.dat");
  const std::string fullBestTrees = ReadFile("runb.dat");
  ASSERT_GT(allocations, 0u);
  ASSERT_NE(fullReport.find("Genetic Programming System Completed"),
            std::string::npos);

  // The run's first allocations, in the order in which it makes them: the
  // problem's two sets (each record, then its entries), the population
  // record, its copy of the members' fitness and blocks, its member array,
  // then the creation buffer.
  const std::map<std::uint64_t, std::string> opening = {
      {1, "Initialise"},
      {2, "FS::FS"},
      {3, "Initialise"},
      {4, "TS::TS"},
      {5, "RunGPS: Population"},
      {6, "Population::Population"},
      {7, "Population::Population"},
      {8, "GP::Create"},
  };

  std::map<std::string, std::uint64_t> firstSeen;
  for (std::uint64_t n = 1; n <= allocations; ++n) {
    const Outcome outcome = RunFailingAt(n);
    std::string message = FatalMessage(outcome.console);
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " +
                 std::to_string(allocations) + ", message '" + message + "'");
    // Every site says that memory ran out, after the step that asked.
    const std::string ranOut = ": out of memory";
    ASSERT_GT(message.size(), ranOut.size());
    ASSERT_EQ(message.substr(message.size() - ranOut.size()), ranOut);
    message.resize(message.size() - ranOut.size());
    firstSeen.emplace(message, n);
    ASSERT_EQ(outcome.status, 1) << outcome.console;
    const auto expected = opening.find(n);
    if (expected != opening.end()) {
      EXPECT_EQ(message, expected->second);
    }
    const std::vector<std::string> lines = SplitLines(outcome.console);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], KernelBanner);
    EXPECT_EQ(lines.back(), KeyPrompt);
    ASSERT_TRUE(FileExists("run.dat") && FileExists("runb.dat"));
    EXPECT_TRUE(IsFinishedPrefix(ReadFile("run.dat"), fullReport));
    EXPECT_TRUE(IsFinishedPrefix(ReadFile("runb.dat"), fullBestTrees));
    if (HasFailure()) break;
  }

  const std::set<std::string> table(std::begin(AllocationMessages),
                                    std::end(AllocationMessages));
  for (const auto& [message, n] : firstSeen) {
    EXPECT_EQ(table.count(message), 1u)
        << "allocation " << n << " ended with an unlisted message '" << message
        << "'";
  }
  for (const std::string& message : table) {
    EXPECT_EQ(firstSeen.count(message), 1u)
        << "no failed allocation produced '" << message << "'";
  }
}

}  // namespace
