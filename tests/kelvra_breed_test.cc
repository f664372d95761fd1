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
       "--breed 'loop=weekly': loop must be steady, generational or nsga2, "
       "found 'weekly'"},
      {{"selection=roulette"},
       "selection must be tournament, proportionate, "
       "overselection or tournament-lexicographic, found 'roulette'"},
      {{"max-length=-3"},
       "--breed 'max-length=-3': max-length must be 0 (no limit) or a whole "
       "number of nodes up to 1000000000, found '-3'"},
      {{"max-depth=1001"}, "max-depth must be 0 (no limit) or a whole number"},
      {{"parsimony=-1"},
       "parsimony must be a finite decimal of at least 0, found '-1'"},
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

// A length limit below the smallest program the problem's primitives make
// ends the run before any file is written.
TEST_F(KelvraBreedTest, ALengthBelowTheSmallestProgramEndsTheRun) {
  const KelvraFinished finished =
      RunKelvra({"run", "-q", "--problem", "santa-fe-ant", "--breed",
                 "max-length=2", "20", "2", "out"});
  EXPECT_EQ(finished.status, 1);
  EXPECT_NE(finished.err.find("max-length 2 is below the smallest program "
                              "creation makes, 3 nodes"),
            std::string::npos)
      << finished.err;
  EXPECT_EQ(Written(), std::set<std::string>{});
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

// The size controls in a batch: the manifest and every record list them,
// the same command goes on, another value is refused naming the key.
TEST_F(KelvraBreedTest, BatchesKeepTheSizeControls) {
  std::vector<std::string> batch = {"batch",
                                    "-q",
                                    "30",
                                    "3",
                                    "limited",
                                    "--runs",
                                    "2",
                                    "--first-seed",
                                    "7",
                                    "--breed",
                                    "max-length=25",
                                    "--breed",
                                    "max-depth=6",
                                    "--breed",
                                    "selection=tournament-lexicographic",
                                    "--breed",
                                    "parsimony=0.001"};
  KelvraFinished finished = RunKelvra(batch);
  ASSERT_EQ(finished.status, 0) << finished.err;
  for (const char* file : {"limited/batch.json", "limited/run-8/run.json"}) {
    const nlohmann::json breeding = ReadJson(file)["breeding"];
    EXPECT_EQ(breeding["max-length"], 25) << file;
    EXPECT_EQ(breeding["max-depth"], 6) << file;
    EXPECT_EQ(breeding["selection"], "tournament-lexicographic") << file;
    EXPECT_EQ(breeding["parsimony"], 0.001) << file;
  }
  EXPECT_LE(ReadJson("limited/run-7/run.json")["best"]["length"], 25);
  finished = RunKelvra(batch);
  EXPECT_EQ(finished.status, 0) << finished.err;
  std::vector<std::string> other = batch;
  other.back() = "parsimony=0.01";
  finished = RunKelvra(other);
  EXPECT_EQ(finished.status, 1);
  EXPECT_NE(finished.err.find("--breed parsimony is 0.001 there, 0.01 here"),
            std::string::npos)
      << finished.err;
  EXPECT_EQ(RunKelvra({"stats", "limited"}).status, 0);
}

// loop=nsga2: the record holds the final front, pairwise non-dominated
// and by measure; the history adds the front's size and hypervolume; show
// --front lists it, plot --front charts it with gnuplot; a run stopped and
// resumed ends with the files of the uninterrupted one.
TEST_F(KelvraBreedTest, Nsga2RecordsItsFrontForShowAndPlot) {
  const std::vector<std::string> breeds = {"--breed", "loop=nsga2",
                                           "--breed", "crossover=0.9",
                                           "--breed", "mutation=0.1"};
  const auto run = [&](const std::string& name, const std::string& generations,
                       const std::vector<std::string>& more) {
    std::vector<std::string> args = {"run", "-q",        "--seed",
                                     "5",   "--problem", "koza-1"};
    args.insert(args.end(), breeds.begin(), breeds.end());
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"100", generations, name});
    return RunKelvra(args);
  };
  KelvraFinished finished = run("r", "6", {});
  ASSERT_EQ(finished.status, 0) << finished.err;
  const nlohmann::json record = ReadJson("r.json");
  EXPECT_EQ(record["breeding"]["loop"], "nsga2");
  const nlohmann::json& front = record["front"];
  ASSERT_TRUE(front.is_array());
  ASSERT_FALSE(front.empty());
  for (std::size_t i = 0; i < front.size(); ++i) {
    for (const char* key :
         {"fitness", "length", "test_fitness", "prefix", "infix", "formula"}) {
      EXPECT_TRUE(front[i].contains(key)) << i << " " << key;
    }
    // Along a front of two objectives, one gets better as the other
    // gets worse.
    if (i > 0) {
      EXPECT_LT(front[i - 1]["fitness"].get<double>(),
                front[i]["fitness"].get<double>());
      EXPECT_GT(front[i - 1]["length"].get<int>(),
                front[i]["length"].get<int>());
    }
  }
  const std::string history = ReadFile("r.csv");
  EXPECT_EQ(history.substr(0, history.find('\n')),
            "generation,evaluations,best_fitness,best_length,average_fitness,"
            "average_length,best_of_run_fitness,best_of_run_length,front_size,"
            "front_hypervolume");
  std::string last = history.substr(0, history.size() - 1);
  last = last.substr(last.rfind('\n') + 1);
  const std::size_t hv = last.rfind(',');
  const std::size_t size = last.rfind(',', hv - 1);
  EXPECT_EQ(last.substr(size + 1, hv - size - 1), std::to_string(front.size()));
  const double volume = std::stod(last.substr(hv + 1));
  EXPECT_GT(volume, 0);
  EXPECT_LT(volume, 1);

  finished = RunKelvra({"show", "--front", "r.json"});
  ASSERT_EQ(finished.status, 0) << finished.err;
  std::vector<std::string> lines;
  for (std::size_t at = 0, end;
       (end = finished.out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(finished.out.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), front.size() + 1);
  EXPECT_EQ(lines[0].substr(0, 7), "FITNESS");
  for (std::size_t i = 0; i < front.size(); ++i) {
    const std::string infix = front[i]["infix"];
    EXPECT_EQ(lines[i + 1].substr(lines[i + 1].size() - infix.size()), infix);
  }
  finished = RunKelvra({"plot", "--front", "r.csv"});
  ASSERT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(finished.out, "r-front.svg\n");
  EXPECT_NE(ReadFile("r-front.svg").find("</svg>"), std::string::npos);
  EXPECT_EQ(RunKelvra({"stats", "."}).status, 0);

  // Runs bred otherwise have no front.
  ASSERT_EQ(RunKelvra({"run", "-q", "--seed", "5", "40", "2", "plain"}).status,
            0);
  EXPECT_FALSE(ReadJson("plain.json").contains("front"));
  finished = RunKelvra({"show", "--front", "plain.json"});
  EXPECT_EQ(finished.status, 1);
  EXPECT_NE(finished.err.find("plain.json holds no front: only a run bred with "
                              "--breed loop=nsga2 records one"),
            std::string::npos)
      << finished.err;
  finished = RunKelvra({"plot", "--front", "plain.csv"});
  EXPECT_EQ(finished.status, 1);
  EXPECT_NE(finished.err.find("holds no front"), std::string::npos);

  // Stopped after generation 3 and resumed: the same files.
  fs::create_directories("part");
  fs::current_path("part");
  ASSERT_EQ(run("r", "3", {"--checkpoint-every", "1"}).status, 0);
  ASSERT_EQ(RunKelvra({"resume", "-q", "--generations", "6", "r.ckpt"}).status,
            0);
  fs::current_path("..");
  EXPECT_EQ(ReadFile("part/r.csv"), ReadFile("r.csv"));
  EXPECT_EQ(ReadFile("part/r.dat"), ReadFile("r.dat"));
  nlohmann::json resumed = ReadJson("part/r.json");
  nlohmann::json whole = record;
  resumed.erase("wall_seconds");
  whole.erase("wall_seconds");
  EXPECT_EQ(resumed, whole);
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
