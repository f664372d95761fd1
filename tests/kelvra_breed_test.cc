// kelvra run, batch and stats with --breed, as separate processes: bad
// values refused before anything is written, the settings recorded in the
// manifest and given to every run, and records bred otherwise kept apart.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/kelvra_process.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;

// The names in the current folder, apart from RunKelvra's own two.
std::set<std::string> Written() {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name != "out.txt" && name != "err.txt") names.insert(name);
  }
  return names;
}

using KelvraBreedTest = TempDirTest;

TEST_F(KelvraBreedTest, BadValuesAreRefusedWithNothingWritten) {
  const struct {
    std::vector<std::string> breeds;
    const char* says;
  } cases[] = {
      {{"loop=weekly"},
       "--breed 'loop=weekly': loop must be steady or "
       "generational, found 'weekly'"},
      {{"selection=roulette"},
       "selection must be tournament, proportionate "
       "or overselection, found 'roulette'"},
      {{"tournament=0"},
       "tournament must be a whole number from 1 to 1000000, found '0'"},
      {{"crossover=2"}, "crossover must be a decimal from 0 to 1"},
      {{"mutation=0.5"},
       "--breed: crossover, reproduction and mutation must "
       "sum to 1; crossover=1 reproduction=0 mutation=0.5 "
       "sum to more than 1"},
      {{"crossover=0.9"}, "sum to 0.9"},
      {{"elitism=3"}, "elitism must be 0 with loop=steady"},
      {{"loop=generational", "elitism=40"},
       "elitism must be from 0 to 39, below the population size 40"},
      {{"elitism"}, "--breed 'elitism': expected KEY=VALUE"},
      {{"mutations=0"}, "no key 'mutations'; the keys are loop, selection"},
  };
  for (const auto& c : cases) {
    for (const char* command : {"run", "batch"}) {
      SCOPED_TRACE(std::string(command) + " " + c.breeds[0]);
      std::vector<std::string> args = {command, "-q"};
      for (const std::string& breed : c.breeds) {
        args.push_back("--breed");
        args.push_back(breed);
      }
      args.insert(args.end(), {"40", "3", "out"});
      if (std::string(command) == "batch") {
        args.insert(args.end(), {"--runs", "2"});
      }
      const KelvraFinished finished = RunKelvra(args);
      EXPECT_EQ(finished.status, 2);
      EXPECT_NE(finished.err.find(c.says), std::string::npos) << finished.err;
      EXPECT_EQ(Written(), std::set<std::string>{});
    }
  }
}

nlohmann::json ReadJson(const std::string& path) {
  return nlohmann::json::parse(ReadFile(path));
}

const std::vector<std::string> Koza = {
    "--breed", "loop=generational", "--breed", "selection=proportionate",
    "--breed", "crossover=0.9",     "--breed", "reproduction=0.1"};

// A batch records its settings, hands them to every run, refuses to go on
// in its folder with others, and its statistics name them; stats refuses
// records bred otherwise, naming the key.
TEST_F(KelvraBreedTest, BatchesAndStatisticsKeepBreedingApart) {
  std::vector<std::string> batch = {"batch",  "-q", "30",           "3", "koza",
                                    "--runs", "2",  "--first-seed", "50"};
  batch.insert(batch.end(), Koza.begin(), Koza.end());
  KelvraFinished finished = RunKelvra(batch);
  ASSERT_EQ(finished.status, 0) << finished.err;
  const nlohmann::json expected = {{"loop", "generational"},
                                   {"selection", "proportionate"},
                                   {"tournament", 5},
                                   {"crossover", 0.9},
                                   {"reproduction", 0.1},
                                   {"mutation", 0},
                                   {"elitism", 0}};
  EXPECT_EQ(ReadJson("koza/batch.json")["breeding"], expected);
  EXPECT_EQ(ReadJson("koza/run-51/run.json")["breeding"], expected);
  EXPECT_EQ(ReadJson("koza/run-51/run.json")["evaluations"], 4 * 30);

  std::vector<std::string> other = batch;
  other.back() = "reproduction=0.05";
  other.insert(other.end(), {"--breed", "mutation=0.05"});
  const std::string manifest = ReadFile("koza/batch.json");
  finished = RunKelvra(other);
  EXPECT_EQ(finished.status, 1);
  EXPECT_NE(finished.err.find("--breed reproduction is 0.1 there, 0.05 here"),
            std::string::npos)
      << finished.err;
  EXPECT_EQ(ReadFile("koza/batch.json"), manifest);

  finished = RunKelvra({"stats", "koza"});
  ASSERT_EQ(finished.status, 0) << finished.err;
  EXPECT_NE(finished.out.find("Mutation=0 loop=generational "
                              "selection=proportionate tournament=5 "
                              "crossover=0.9 reproduction=0.1 mutation=0 "
                              "elitism=0), target"),
            std::string::npos)
      << finished.out;

  // A run of the same configuration bred the default way.
  fs::create_directories("koza/steady");
  finished =
      RunKelvra({"run", "-q", "--seed", "52", "30", "3", "koza/steady/run"});
  ASSERT_EQ(finished.status, 0) << finished.err;
  finished = RunKelvra({"stats", "koza"});
  EXPECT_EQ(finished.status, 1);
  EXPECT_NE(finished.err.find("mixed configurations: breeding loop is "),
            std::string::npos)
      << finished.err;
  EXPECT_NE(finished.err.find("generational in koza/run-50/run.json but "
                              "steady in koza/steady/run.json"),
            std::string::npos)
      << finished.err;
}

// The drawn creation is recorded in the manifest and the records, and a
// batch created the other way is refused in its folder.
TEST_F(KelvraBreedTest, TheCreationRuleIsRecordedAndKeptApart) {
  const std::vector<std::string> batch = {"batch",
                                          "-q",
                                          "30",
                                          "3",
                                          "drawn",
                                          "--runs",
                                          "2",
                                          "--first-seed",
                                          "5",
                                          "--breed",
                                          "creation=random",
                                          "--breed",
                                          "min-creation=1"};
  KelvraFinished finished = RunKelvra(batch);
  ASSERT_EQ(finished.status, 0) << finished.err;
  for (const char* path : {"drawn/batch.json", "drawn/run-6/run.json"}) {
    const nlohmann::json breeding = ReadJson(path)["breeding"];
    EXPECT_EQ(breeding["creation"], "random") << path;
    EXPECT_EQ(breeding["min-creation"], 1) << path;
  }
  std::vector<std::string> ramp(batch.begin(), batch.end() - 4);
  ramp.insert(ramp.end(), {"--breed", "min-creation=1"});
  finished = RunKelvra(ramp);
  EXPECT_EQ(finished.status, 1);
  EXPECT_NE(finished.err.find("--breed creation is random there, ramp here"),
            std::string::npos)
      << finished.err;
}

}  // namespace
