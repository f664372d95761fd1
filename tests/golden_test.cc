// Golden runs: whole seeded runs whose console, report and best-trees file
// were recorded once and must come out byte for byte the same. Set
// GP_GOLDEN_RECORD=1 to write the files afresh instead of comparing (only
// when a change is meant to alter the output, and said so).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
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

class ConsoleCapture {
 public:
  ConsoleCapture() : previous_(std::cout.rdbuf(text_.rdbuf())) {}
  ~ConsoleCapture() { std::cout.rdbuf(previous_); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  std::string Text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* previous_;
};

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

INSTANTIATE_TEST_SUITE_P(Recorded, GoldenTest, ::testing::ValuesIn(LoadCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                           return info.param.name;
                         });

}  // namespace
