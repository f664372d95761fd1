// Whole runs: the console transcript, the report file and the best-trees
// file, the result file names, and runs that end early.

#include "app/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/fatal.h"
#include "tests/test_util.h"

namespace {

std::string IniText(int mutation = 5) {
  return "// parameters of the run tests\n"
         "CreationType  : 2\n"
         "Evaluations   : 400\n"
         "MaxFitness    : 100\n"
         "MaxCreation   : 4\n"
         "MaxCrossover  : 10\n"
         "ADFs          : 0\n"
         "Mutation      : " +
         std::to_string(mutation) + "\n";
}

constexpr std::int32_t Members = 30;

// The parameter listing of IniText for 30 members and `generations`.
std::vector<std::string> Listing(std::int32_t generations) {
  return {
      "Population Size           : 30",
      "Number Of Generations     : " + std::to_string(generations),
      "Number Of ADFs            : 0",
      "Creation Type             : Ramped Half and Half",
      "Number Of Evaluations     : 400",
      "Maximum Depth at creation : 4",
      "Maximum Depth at Crossover: 10",
      "Maximum Fitness           : 100",
      "Maximum Sum Fitness       : 3000",
      "Number To Mutate          : 5",
  };
}

struct RunOutput {
  std::string console;
  std::string report;
  std::string bestTrees;
};

RunOutput CapturedRun(std::int32_t generations, const std::string& name,
                      std::uint32_t seed) {
  RunOutput out;
  {
    ConsoleCapture console;
    RunGPSWithSeed(Members, generations, name.c_str(), seed);
    out.console = console.Text();
  }
  out.report = ReadFile(name + ".dat");
  out.bestTrees = ReadFile(name + "b.dat");
  return out;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The number after `label`, which must open the line and be followed by
// digits only.
std::string NumberAfter(const std::string& line, const std::string& label) {
  EXPECT_TRUE(StartsWith(line, label)) << "'" << line << "'";
  const std::string number = line.substr(std::min(label.size(), line.size()));
  EXPECT_FALSE(number.empty());
  EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos)
      << "'" << line << "'";
  return number;
}

// Checks a prefix-print line: "(", then " ( op" for each function node,
// " X" for each terminal and " )" closings, balanced. Returns its node count.
std::uint32_t CheckPrefixLine(const std::string& line) {
  std::istringstream tokens(line);
  std::string token;
  int open = 0;
  std::uint32_t nodes = 0;
  bool first = true;
  std::string previous;
  while (tokens >> token) {
    if (first) {
      EXPECT_EQ(token, "(") << line;
      first = false;
    }
    if (token == "(") {
      ++open;
    } else if (token == ")") {
      EXPECT_GT(open, 0) << line;
      --open;
    } else if (token == "X") {
      ++nodes;
    } else if (token == "*" || token == "+" || token == "-" || token == "%") {
      EXPECT_EQ(previous, "(") << line;
      ++nodes;
    } else {
      ADD_FAILURE() << "unexpected token '" << token << "' in " << line;
    }
    previous = token;
  }
  EXPECT_EQ(open, 0) << line;
  EXPECT_EQ(line.find("  "), std::string::npos) << line;
  return nodes;
}

// One best-trees record: the serialisation line and "Length Fitness".
struct Record {
  std::string serialised;
  std::string lengthAndFitness;
};

// Checks a serialisation line and returns its node count (its numbers).
std::uint32_t CheckSerialised(const std::string& line) {
  EXPECT_FALSE(line.empty());
  EXPECT_EQ(line.back(), ' ') << line;
  std::istringstream tokens(line);
  std::string token;
  std::uint32_t nodes = 0;
  while (tokens >> token) {
    if (token == "c" || token == "o" || token == "n") continue;
    EXPECT_EQ(token.find_first_not_of("0123456789"), std::string::npos) << line;
    ++nodes;
  }
  return nodes;
}

// A generation block, six lines from `at`; the Fitness and Length shown.
struct Block {
  std::string prefix;
  std::string fitness;
  std::string length;
};

Block CheckBlock(const std::vector<std::string>& lines, std::size_t at) {
  Block block;
  EXPECT_TRUE(StartsWith(lines[at], "Average Fitness : ")) << lines[at];
  EXPECT_TRUE(StartsWith(lines[at + 1], "Average Length  : ")) << lines[at + 1];
  const double averageFitness = std::stod(lines[at].substr(18));
  EXPECT_GE(averageFitness, 0.0);
  EXPECT_LE(averageFitness, 1000.0);
  EXPECT_GE(std::stod(lines[at + 1].substr(18)), 1.0);
  EXPECT_EQ(lines[at + 2], "Best Of Generation was : ");
  block.prefix = lines[at + 3];
  const std::uint32_t nodes = CheckPrefixLine(block.prefix);
  block.fitness = NumberAfter(lines[at + 4], "Fitness                : ");
  block.length = NumberAfter(lines[at + 5], "Structural Complexity  : ");
  EXPECT_EQ(std::to_string(nodes), block.length) << block.prefix;
  return block;
}

// Checks all three outputs of a run against the line structure of a run of
// `generations` generations with result files `name`.dat and `name`b.dat.
// Returns the generation (0 for the initial population) whose best became
// the best of the run.
std::size_t CheckRun(const RunOutput& run, std::int32_t generations,
                     const std::string& name, int mutation = 5) {
  const std::size_t g =
      static_cast<std::size_t>(generations < 0 ? 0 : generations);
  std::vector<std::string> listing = Listing(generations);
  listing[9] = "Number To Mutate          : " + std::to_string(mutation);

  // Console.
  const std::vector<std::string> console = SplitLines(run.console);
  EXPECT_EQ(console.size(), 18 + g + 4) << run.console;
  if (console.size() != 18 + g + 4) return 0;
  EXPECT_EQ(console[0], "Kelvra...Initialising system");
  EXPECT_EQ(console[1], "");
  EXPECT_EQ(console[2], "");
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(console[3 + i], listing[i]);
  EXPECT_EQ(console[13], "");
  EXPECT_EQ(console[14], "");
  EXPECT_EQ(console[15], "Creation Completed");
  EXPECT_EQ(console[16], "Evaluation Completed");
  EXPECT_EQ(console[17], "");
  for (std::size_t i = 1; i <= g; ++i) {
    EXPECT_EQ(console[17 + i],
              "Generation " + std::to_string(i) + " ... completed.");
  }
  EXPECT_EQ(console[18 + g], "");
  EXPECT_EQ(console[19 + g],
            "Genetic Programming System Completed. Results in " + name +
                ".dat and " + name + "b.dat");
  EXPECT_EQ(console[20 + g], "");
  EXPECT_EQ(console[21 + g], KernelBanner);
  EXPECT_EQ(run.console.back(), '\n');

  // Report file.
  const std::vector<std::string> report = SplitLines(run.report);
  EXPECT_EQ(report.size(), 21 + 8 * g + 8) << run.report;
  if (report.size() != 21 + 8 * g + 8) return 0;
  EXPECT_EQ(report[0], "");
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(report[1 + i], listing[i]);
  EXPECT_EQ(report[11], "");
  EXPECT_EQ(report[12], "");
  EXPECT_EQ(report[13], "");
  EXPECT_EQ(report[14], "Initial random population");
  std::vector<Block> blocks{CheckBlock(report, 15)};
  for (std::size_t i = 1; i <= g; ++i) {
    const std::size_t at = 21 + 8 * (i - 1);
    EXPECT_EQ(report[at], "");
    EXPECT_EQ(report[at + 1], "Generation : " + std::to_string(i));
    blocks.push_back(CheckBlock(report, at + 2));
  }
  const std::size_t closing = 21 + 8 * g;
  EXPECT_EQ(report[closing], "");
  EXPECT_EQ(report[closing + 1], "");
  EXPECT_EQ(report[closing + 2], "Genetic Programming System Completed");
  EXPECT_EQ(report[closing + 3], "");
  EXPECT_EQ(report[closing + 4], "The Best GP of all was: ");
  const std::string finalPrefix = report[closing + 5];
  CheckPrefixLine(finalPrefix);
  const std::string finalFitness =
      NumberAfter(report[closing + 6], "Fitness               : ");
  const std::string finalLength =
      NumberAfter(report[closing + 7], "Structural Complexity : ");
  EXPECT_EQ(run.report.back(), '\n');

  // Best-trees file: a record and an empty line per report, then "# " and
  // the best of the run.
  const std::vector<std::string> bestTrees = SplitLines(run.bestTrees);
  EXPECT_EQ(bestTrees.size(), 3 * (g + 1) + 2) << run.bestTrees;
  if (bestTrees.size() != 3 * (g + 1) + 2) return 0;
  std::vector<Record> records;
  for (std::size_t i = 0; i <= g; ++i) {
    const Record record{bestTrees[3 * i], bestTrees[3 * i + 1]};
    EXPECT_EQ(bestTrees[3 * i + 2], "");
    // The record is the block's best member: "Length Fitness".
    EXPECT_EQ(record.lengthAndFitness,
              blocks[i].length + " " + blocks[i].fitness);
    EXPECT_EQ(std::to_string(CheckSerialised(record.serialised)),
              blocks[i].length);
    records.push_back(record);
  }
  const std::string& last = bestTrees[3 * (g + 1)];
  EXPECT_TRUE(StartsWith(last, "# ")) << last;
  EXPECT_EQ(run.bestTrees.back(), '\n');

  // The best of the run is the last generation best whose fitness was at
  // least that of every best before it.
  std::size_t adopted = 0;
  unsigned long bestFitness = 0;
  for (std::size_t i = 0; i <= g; ++i) {
    const unsigned long fitness = std::stoul(blocks[i].fitness);
    if (fitness >= bestFitness) {
      adopted = i;
      bestFitness = fitness;
    }
  }
  EXPECT_EQ(last.substr(2), records[adopted].serialised);
  EXPECT_EQ(bestTrees[3 * (g + 1) + 1], records[adopted].lengthAndFitness);
  EXPECT_EQ(finalPrefix, blocks[adopted].prefix);
  EXPECT_EQ(finalFitness, blocks[adopted].fitness);
  EXPECT_EQ(finalLength, blocks[adopted].length);
  return adopted;
}

class RunTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    WriteFile("gp.ini", IniText());
  }
};

using RunDeathTest = RunTest;

TEST_F(RunTest, OutputsHaveTheLineStructureOfARun) {
  for (std::int32_t generations : {0, 1, 5}) {
    SCOPED_TRACE("generations " + std::to_string(generations));
    const RunOutput run = CapturedRun(generations, "run", 1234);
    CheckRun(run, generations, "run");
  }
}

TEST_F(RunTest, NegativeGenerationsRunNoGeneration) {
  const RunOutput run = CapturedRun(-3, "run", 1234);
  // The listing shows the value in unsigned decimal.
  EXPECT_NE(run.report.find("Number Of Generations     : 4294967293\n"),
            std::string::npos);
  EXPECT_EQ(run.console.find("Generation "), std::string::npos);
  EXPECT_EQ(SplitLines(run.report).size(), 29u);
  EXPECT_EQ(SplitLines(run.bestTrees).size(), 5u);
}

TEST_F(RunTest, SameSeedGivesTheSameRunAndAnotherSeedAnother) {
  const RunOutput first = CapturedRun(4, "run1", 777);
  const RunOutput again = CapturedRun(4, "run2", 777);
  const RunOutput other = CapturedRun(4, "run3", 778);
  EXPECT_EQ(first.report, again.report);
  EXPECT_EQ(first.bestTrees, again.bestTrees);
  // The console differs only in the names of the result files.
  std::vector<std::string> firstConsole = SplitLines(first.console);
  std::vector<std::string> againConsole = SplitLines(again.console);
  ASSERT_EQ(firstConsole.size(), againConsole.size());
  for (std::size_t i = 0; i < firstConsole.size(); ++i) {
    if (StartsWith(firstConsole[i], "Genetic Programming System Completed."))
      continue;
    EXPECT_EQ(firstConsole[i], againConsole[i]) << "line " << i + 1;
  }
  EXPECT_NE(first.report, other.report);
  EXPECT_NE(first.bestTrees, other.bestTrees);
}

TEST_F(RunTest, BreedingAndMutationEachChangeTheRun) {
  const RunOutput mutated = CapturedRun(4, "run1", 777);
  WriteFile("gp.ini", IniText(0));
  const RunOutput unmutated = CapturedRun(4, "run2", 777);
  CheckRun(unmutated, 4, "run2", 0);
  // The same seed: the initial population is the same, the generations not.
  const std::vector<std::string> a = SplitLines(mutated.report);
  const std::vector<std::string> b = SplitLines(unmutated.report);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::vector<std::string>(a.begin() + 15, a.begin() + 21),
            std::vector<std::string>(b.begin() + 15, b.begin() + 21));
  EXPECT_NE(std::vector<std::string>(a.begin() + 21, a.end()),
            std::vector<std::string>(b.begin() + 21, b.end()));
  // Without mutation, breeding alone moves the averages: the block of
  // generation 4 (from line 48) against the initial one (from line 16).
  EXPECT_NE(std::vector<std::string>(b.begin() + 15, b.begin() + 17),
            std::vector<std::string>(b.begin() + 47, b.begin() + 49));
}

// Mutating every member but the first each generation often spoils the best
// member, so that a later generation's best is worse than the best of the
// run; the final record must still be the best of the run.
TEST_F(RunTest, BestOfRunOutlivesWorseLaterGenerations) {
  WriteFile("gp.ini", IniText(1));
  int earlier = 0;
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const RunOutput run = CapturedRun(6, "run", seed);
    const std::vector<std::string> records = SplitLines(run.bestTrees);
    const std::size_t adopted = CheckRun(run, 6, "run", 1);
    if (adopted < 6 && records[3 * 6 + 1] != records[3 * adopted + 1])
      ++earlier;
  }
  EXPECT_GT(earlier, 0) << "no run kept an earlier generation's best";
}

TEST_F(RunTest, LongOutputNameIsUsedWhole) {
  const std::string name = "a_rather_long_output_name";
  const RunOutput run = CapturedRun(1, name, 99);
  EXPECT_TRUE(FileExists(name + ".dat"));
  EXPECT_TRUE(FileExists(name + "b.dat"));
  CheckRun(run, 1, name);
  // Nothing was written under a shortened name.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 3u);  // gp.ini and the two result files
}

TEST_F(RunTest, NameWithADirectoryWritesIntoThatDirectory) {
  std::filesystem::create_directory("out");
  const RunOutput run = CapturedRun(1, "out/run", 99);
  CheckRun(run, 1, "out/run");
  EXPECT_FALSE(FileExists("run.dat"));
  EXPECT_FALSE(FileExists("runb.dat"));
}

TEST_F(RunTest, ExistingResultFilesAreEmptiedFirst) {
  WriteFile("run.dat", std::string(100000, 'x'));
  WriteFile("runb.dat", std::string(100000, 'y'));
  const RunOutput run = CapturedRun(1, "run", 5);
  CheckRun(run, 1, "run");
}

TEST_F(RunDeathTest, ResultFileInAMissingDirectoryEndsTheRunBeforeCreation) {
  // Nothing between the opening lines and the message: no parameter listing,
  // so no population was built.
  EXPECT_EXIT(
      {
        PrepareDeathTest();
        RunGPSWithSeed(Members, 2, "missing/run", 1);
      },
      testing::ExitedWithCode(1),
      std::string(
          "^Kelvra\\.\\.\\.Initialising system\n\n[^\n]*missing/run\\.dat"
          "[^\n]*\n") +
          KernelBanner + "\nHit any key to close\\.\\.\\.\n");
  EXPECT_FALSE(FileExists("missing"));

  // Without gp.ini as well: the default gp.ini comes first, and the run
  // stops before it reaches the result files.
  std::filesystem::remove("gp.ini");
  EXPECT_EXIT(
      {
        PrepareDeathTest();
        RunGPSWithSeed(Members, 2, "missing/run", 1);
      },
      testing::ExitedWithCode(1), "Cannot find 'gp.ini'");
  EXPECT_TRUE(FileExists("gp.ini"));
  EXPECT_FALSE(FileExists("missing"));
}

TEST_F(RunDeathTest, MissingGpIniLeavesEarlierResultFilesWhole) {
  std::filesystem::remove("gp.ini");
  WriteFile("run.dat", "results of an earlier run\n");
  WriteFile("runb.dat", "5 o o \n1 269\n");
  EXPECT_EXIT(
      {
        PrepareDeathTest();
        RunGPSWithSeed(Members, 2, "run", 1);
      },
      testing::ExitedWithCode(1),
      "^Kelvra\\.\\.\\.Initialising system\n\nCannot find 'gp.ini'\\. Creating "
      "a "
      "default version and exiting\n \n");
  EXPECT_EQ(ReadFile("run.dat"), "results of an earlier run\n");
  EXPECT_EQ(ReadFile("runb.dat"), "5 o o \n1 269\n");
  EXPECT_TRUE(FileExists("gp.ini"));

  // And with no earlier results, none are created.
  std::filesystem::remove("gp.ini");
  std::filesystem::remove("run.dat");
  std::filesystem::remove("runb.dat");
  EXPECT_EXIT(
      {
        PrepareDeathTest();
        RunGPSWithSeed(Members, 2, "run", 1);
      },
      testing::ExitedWithCode(1), "Cannot find 'gp.ini'");
  EXPECT_FALSE(FileExists("run.dat"));
  EXPECT_FALSE(FileExists("runb.dat"));
}

}  // namespace
