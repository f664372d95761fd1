// Golden runs: whole seeded runs whose console, report and best-trees file
// were recorded once and must come out byte for byte the same. Set
// GP_GOLDEN_RECORD=1 and run this program itself (never under ctest, where
// the variable fails the tests) to write the files afresh instead of
// comparing (only when a change is meant to alter the output, and said so).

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

class GoldenTest : public TempDirTest,
                   public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(GoldenTest, RunGivesTheRecordedFiles) {
  const GoldenCase& c = GetParam();
  WriteFile("gp.ini", GoldenIni(c));
  std::string console;
  {
    ConsoleCapture capture;
    RunGPSWithSeed(c.population, c.generations, "run", c.seed);
    console = capture.Text();
  }
  const std::string outputs[][2] = {{".out", console},
                                    {".dat", ReadFile("run.dat")},
                                    {"b.dat", ReadFile("runb.dat")}};
  const bool record = GoldenRecording();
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
  std::istringstream ini(GoldenIni(c));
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
  if (GoldenRecording()) GTEST_SKIP();
  ExpectGolden(GetParam(), RunInMemory(GetParam()));
}

// Runs of different parameters, one after another in one process, each as
// it would be alone: nothing of one run leaks into the next.
TEST(GoldenSequenceTest, DifferentRunsBackToBackEachMatchTheirFiles) {
  if (GoldenRecording()) GTEST_SKIP();
  const std::vector<GoldenCase> cases = LoadGoldenCases(GoldenDir);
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
                         ::testing::ValuesIn(LoadGoldenCases(GoldenDir)),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                           return info.param.name;
                         });

INSTANTIATE_TEST_SUITE_P(Recorded, GoldenTest,
                         ::testing::ValuesIn(LoadGoldenCases(GoldenDir)),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                           return info.param.name;
                         });

}  // namespace
