// Replays the fuzz corpus (seeds and the inputs of fixed findings) through
// the fuzz targets in the ordinary test build, so that a finding stays fixed
// without clang or libFuzzer. Each input runs in a child process: a target
// that finds a property broken aborts with a message naming it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/entry.h"
#include "tests/test_util.h"

// The targets' entry points, renamed for this build (see tests/CMakeLists.txt).
extern "C" int FuzzGpIni(const std::uint8_t* data, std::size_t size);
extern "C" int FuzzArguments(const std::uint8_t* data, std::size_t size);
#ifdef GP_FUZZ_BEST_TREES
extern "C" int FuzzBestTrees(const std::uint8_t* data, std::size_t size);
#endif
extern "C" int FuzzRun(const std::uint8_t* data, std::size_t size);
extern "C" int FuzzCsvCases(const std::uint8_t* data, std::size_t size);
extern "C" int FuzzCsvData(const std::uint8_t* data, std::size_t size);
#ifdef GP_FUZZ_RUN_RECORD
extern "C" int FuzzRunRecord(const std::uint8_t* data, std::size_t size);
extern "C" int FuzzKelvraOptions(const std::uint8_t* data, std::size_t size);
#endif
extern "C" int FuzzCheckpoint(const std::uint8_t* data, std::size_t size);
extern "C" int FuzzProblemSettings(const std::uint8_t* data, std::size_t size);

namespace {

using Target = int (*)(const std::uint8_t*, std::size_t);

void ReplayCorpus(const std::string& target, Target run) {
  const std::filesystem::path folder =
      std::filesystem::path(GP_FUZZ_CORPUS) / target;
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  ASSERT_FALSE(inputs.empty()) << folder;
  for (const auto& path : inputs) {
    SCOPED_TRACE(path.filename().string());
    const std::string data = ReadFile(path.string());
    EXPECT_EXIT(
        {
          run(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
          std::exit(0);
        },
        testing::ExitedWithCode(0), "");
  }
}

TEST(FuzzCorpusDeathTest, GpIniInputsKeepTheReaderProperties) {
  ReplayCorpus("fuzz_gp_ini", FuzzGpIni);
}

TEST(FuzzCorpusDeathTest, ArgumentInputsKeepTheCheckProperties) {
  ReplayCorpus("fuzz_arguments", FuzzArguments);
}

#ifdef GP_FUZZ_BEST_TREES
TEST(FuzzCorpusDeathTest, BestTreesInputsKeepTheReaderProperties) {
  ReplayCorpus("fuzz_best_trees", FuzzBestTrees);
}
#endif

TEST(FuzzCorpusDeathTest, RunInputsRunOrAreRefused) {
  ReplayCorpus("fuzz_run", FuzzRun);
}

TEST(FuzzCorpusDeathTest, CsvCaseInputsKeepTheReaderProperties) {
  ReplayCorpus("fuzz_csv_cases", FuzzCsvCases);
}

TEST(FuzzCorpusDeathTest, CsvDataAndTrailInputsKeepTheReaderProperties) {
  ReplayCorpus("fuzz_csv_data", FuzzCsvData);
}

#ifdef GP_FUZZ_RUN_RECORD
TEST(FuzzCorpusDeathTest, RunRecordInputsKeepTheReaderProperties) {
  ReplayCorpus("fuzz_run_record", FuzzRunRecord);
}

TEST(FuzzCorpusDeathTest, KelvraOptionInputsKeepTheCheckProperties) {
  ReplayCorpus("fuzz_kelvra_options", FuzzKelvraOptions);
}
#endif

TEST(FuzzCorpusDeathTest, CheckpointInputsKeepTheReaderProperties) {
  ReplayCorpus("fuzz_checkpoint", FuzzCheckpoint);
}

TEST(FuzzCorpusDeathTest, ProblemSettingInputsAreSetUpOrRefusedWithAReason) {
  ReplayCorpus("fuzz_problem_settings", FuzzProblemSettings);
}

// Found by fuzz_arguments: a number padded with leading zeros to more than
// ten characters passed the check, but ParseDecimal's weights wrap from the
// eleventh character on, so the run would have used another value.
TEST(CheckArgumentsRegressionTest, RefusesMoreThanTenCharacters) {
  struct Case {
    const char* population;
    const char* generations;
    const char* refused;
  };
  const Case cases[] = {
      {"002147083648", "4042", "PopulationSize"},
      {"00000000042", "1", "PopulationSize"},
      {"10", "00000000001", "Number of Generations"},
      {"0000000042", "0000000001", nullptr},  // ten characters still convert
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.population) + " " + c.generations);
    const std::string problem = CheckArguments(c.population, c.generations);
    if (c.refused == nullptr) {
      EXPECT_EQ(problem, "");
      EXPECT_EQ(ParseDecimal(c.population), 42);
      EXPECT_EQ(ParseDecimal(c.generations), 1);
    } else {
      EXPECT_NE(problem.find(c.refused), std::string::npos) << problem;
    }
  }
}

}  // namespace
