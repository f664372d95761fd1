// Golden runs: whole seeded runs whose console, report and best-trees file
// were recorded once and must come out byte for byte the same. Set
// GP_GOLDEN_RECORD=1 to write the files afresh instead of comparing (only
// when a change is meant to alter the output, and said so).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "params/variables.h"
#include "tests/test_util.h"

namespace {

const std::string GoldenDir = GP_GOLDEN_DIR;

struct GoldenCase {
  std::string name;
  std::int32_t population;
  std::int32_t generations;
  std::uint32_t seed;
  std::uint32_t ini[7];  // in gp.ini's order
};

void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

std::vector<GoldenCase> LoadCases() {
  std::vector<GoldenCase> cases;
  std::ifstream in(GoldenDir + "/cases.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    GoldenCase c;
    fields >> c.name >> c.population >> c.generations >> c.seed;
    for (std::uint32_t& value : c.ini) fields >> value;
    if (!fields) throw std::runtime_error("bad golden case: " + line);
    cases.push_back(c);
  }
  return cases;
}

std::string IniFor(const GoldenCase& c) {
  static const char* const Keys[] = {
      "CreationType  : ", "Evaluations   : ", "MaxFitness    : ",
      "MaxCreation   : ", "MaxCrossover  : ", "ADFs          : ",
      "Mutation      : "};
  std::string text = "// golden run " + c.name + "\n";
  for (int i = 0; i < 7; ++i) {
    text += Keys[i] + std::to_string(c.ini[i]) + "\n";
  }
  return text;
}

class GoldenTest : public TempDirTest,
                   public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(GoldenTest, RunGivesTheRecordedFiles) {
  const GoldenCase& c = GetParam();
  WriteFile("gp.ini", IniFor(c));
  std::string console;
  {
    ConsoleCapture capture;
    RunGPSWithSeed(c.population, c.generations, "run", c.seed);
    console = capture.Text();
  }
  const std::string outputs[][2] = {{".out", console},
                                    {".dat", ReadFile("run.dat")},
                                    {"b.dat", ReadFile("runb.dat")}};
  const bool record = std::getenv("GP_GOLDEN_RECORD") != nullptr;
  for (const auto& output : outputs) {
    const std::string path = GoldenDir + "/" + c.name + output[0];
    if (record) {
      WriteFile(path, output[1]);
    } else {
      ASSERT_TRUE(FileExists(path)) << path;
      EXPECT_TRUE(ReadFile(path) == output[1])
          << c.name << output[0] << " differs from the recorded file";
    }
  }
}

// The same run driven step by step through Run into string streams, with no
// file and no gp.ini.
struct StreamedRun {
  std::string console, report, bestTrees;
};

StreamedRun RunInMemory(const GoldenCase& c) {
  GPVariables parameters =
      GPVariables::WithDefaults(c.population, c.generations);
  std::istringstream ini(IniFor(c));
  EXPECT_EQ(ParseParameters(ini, parameters), "");
  std::ostringstream console, report, bestTrees;
  Run run(parameters, c.seed,
          RunOutputs{console, report, bestTrees, "run.dat", "runb.dat"});
  run.Begin();
  EXPECT_EQ(run.Generation(), 0);
  while (!run.Finished()) {
    const std::int64_t before = run.Generation();
    EXPECT_TRUE(run.Breed());
    EXPECT_EQ(run.Generation(), before + 1);
    EXPECT_EQ(run.Stats().Generation, run.Generation());
  }
  EXPECT_EQ(run.History().size(),
            static_cast<std::size_t>(std::max(c.generations, 0) + 1));
  run.End();
  return {console.str(), report.str(), bestTrees.str()};
}

void ExpectGolden(const GoldenCase& c, const StreamedRun& run) {
  EXPECT_TRUE(ReadFile(GoldenDir + "/" + c.name + ".out") == run.console)
      << c.name << ": console differs";
  EXPECT_TRUE(ReadFile(GoldenDir + "/" + c.name + ".dat") == run.report)
      << c.name << ": report differs";
  EXPECT_TRUE(ReadFile(GoldenDir + "/" + c.name + "b.dat") == run.bestTrees)
      << c.name << ": best-trees file differs";
}

class GoldenStepTest : public GoldenTest {};

TEST_P(GoldenStepTest, SteppedRunIntoStreamsGivesTheRecordedFiles) {
  if (std::getenv("GP_GOLDEN_RECORD") != nullptr) GTEST_SKIP();
  ExpectGolden(GetParam(), RunInMemory(GetParam()));
}

// Runs of different parameters, one after another in one process, each as
// it would be alone: nothing of one run leaks into the next.
TEST(GoldenSequenceTest, DifferentRunsBackToBackEachMatchTheirFiles) {
  if (std::getenv("GP_GOLDEN_RECORD") != nullptr) GTEST_SKIP();
  const std::vector<GoldenCase> cases = LoadCases();
  const char* const names[] = {"rhh_500x10_mut3", "mc8_mx8_grow_100x10",
                               "pop2_10_mut1", "rhh_500x10_mut3"};
  for (const char* name : names) {
    for (const GoldenCase& c : cases) {
      if (c.name == name) ExpectGolden(c, RunInMemory(c));
    }
  }
  ResetProcessState();
}

INSTANTIATE_TEST_SUITE_P(Recorded, GoldenStepTest,
                         ::testing::ValuesIn(LoadCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                           return info.param.name;
                         });

INSTANTIATE_TEST_SUITE_P(Recorded, GoldenTest, ::testing::ValuesIn(LoadCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                           return info.param.name;
                         });

}  // namespace
