// kelvra run --islands as separate processes: the islands' seeds, the
// files on 1, 2 and 4 threads, a migration's effect on the islands' best, a
// run killed with SIGKILL and resumed, the effort kelvra stats counts, and
// the refusals.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/kelvra_process.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;
using KelvraIslandsTest = TempDirTest;

// A file as two runs of the same settings must agree on it: the record
// without its timings, the checkpoint without the seconds and the checksums
// they enter (each island's checkpoint is still compared line by line).
std::string Comparable(const std::string& path) {
  std::istringstream in(ReadFile(path));
  const bool checkpoint =
      path.size() > 5 && path.substr(path.size() - 5) == ".ckpt";
  std::string kept, line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.find("_seconds\"") != std::string::npos) continue;
    if (checkpoint && (n == 2 || line.rfind("setting wall-seconds ", 0) == 0 ||
                       line.rfind("crc32c ", 0) == 0))
      continue;
    kept += line + "\n";
  }
  return kept;
}

// Every file in `folder` but the command's output, by name, comparable.
std::map<std::string, std::string> FilesOf(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == "out.txt" || name == "err.txt") continue;
    files[name] = Comparable(entry.path().string());
  }
  return files;
}

// Runs kelvra with `arguments` in a new folder `folder`.
KelvraFinished RunIn(const std::string& folder,
                     const std::vector<std::string>& arguments) {
  fs::create_directory(folder);
  EXPECT_EQ(chdir(folder.c_str()), 0);
  KelvraFinished run = RunKelvra(arguments);
  EXPECT_EQ(chdir(".."), 0);
  return run;
}

// The rows of a history, header first.
std::vector<std::string> Rows(const std::string& path) {
  std::istringstream in(ReadFile(path));
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

// Column `c` of every row of a history after its header.
std::vector<double> Column(const std::string& path, std::size_t c) {
  std::vector<double> values;
  const std::vector<std::string> rows = Rows(path);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    std::istringstream row(rows[r]);
    std::string cell;
    for (std::size_t i = 0; i <= c; ++i) std::getline(row, cell, ',');
    values.push_back(std::stod(cell));
  }
  return values;
}

const std::vector<std::string> Small = {"--quiet", "--set", "MaxCreation=4",
                                        "--set", "MaxCrossover=9"};

std::vector<std::string> With(std::vector<std::string> words,
                              const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// Starts `run` in the folder "killed", kills it with SIGKILL once its
// history holds `rows` rows (header included), resumes it from its
// checkpoint, and expects the files of the uninterrupted run in "whole".
void KillResumeAndCompare(const std::vector<std::string>& run,
                          std::size_t rows) {
  fs::create_directory("killed");
  std::vector<std::string> words = {KELVRA_BINARY};
  words.insert(words.end(), run.begin(), run.end());
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int null = open("/dev/null", O_RDWR);
    if (chdir("killed") != 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0)
      _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < deadline &&
         Rows("killed/r.csv").size() < rows) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";
  ASSERT_EQ(chdir("killed"), 0);
  const KelvraFinished resumed = RunKelvra({"resume", "--quiet", "r.ckpt"});
  ASSERT_EQ(chdir(".."), 0);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(FilesOf("killed"), FilesOf("whole"));
}

TEST_F(KelvraIslandsTest, IslandIIsTheRunOfItsSeedUntilTheFirstMigration) {
  // Island i is seeded with seed + 7919 i; until the first migration (after
  // generation 4) it is that seed's run of one population.
  ASSERT_EQ(
      RunIn("islands", With({"run", "--seed", "5", "--islands", "3",
                             "--migrate", "every=4,count=3", "100", "8", "r"},
                            Small))
          .status,
      0);
  for (const std::uint32_t island : {0u, 1u, 2u}) {
    const std::string seed = std::to_string(5 + 7919 * island);
    const std::string folder = "alone-" + std::to_string(island);
    ASSERT_EQ(
        RunIn(folder, With({"run", "--seed", seed, "100", "8", "r"}, Small))
            .status,
        0);
    const std::vector<std::string> alone = Rows(folder + "/r.csv");
    const std::vector<std::string> within =
        Rows("islands/r-" + std::to_string(island) + ".csv");
    ASSERT_EQ(within.size(), alone.size());
    // The header and generations 0 to 4 agree, and the migration shows
    // later.
    for (std::size_t row = 0; row <= 5; ++row) {
      EXPECT_EQ(within[row], alone[row]) << "island " << island;
    }
    EXPECT_NE(within, alone) << "island " << island;
  }
}

TEST_F(KelvraIslandsTest, TheRecordAndTheChartHoldEveryIsland) {
  ASSERT_EQ(RunIn("run", With({"run", "--seed", "8", "--islands", "3",
                               "--migrate", "every=3,count=2,select=random",
                               "--problem", "koza-1", "80", "6", "r"},
                              Small))
                .status,
            0);
  const nlohmann::json record = nlohmann::json::parse(ReadFile("run/r.json"));
  const nlohmann::json& islands = record["islands"];
  EXPECT_EQ(islands["count"], 3);
  EXPECT_EQ(islands["migrate"],
            "every=3,count=2,topology=ring,select=random,replace=worst");
  ASSERT_EQ(islands["members"].size(), 3u);
  // The run's best is the best of the islands' best of the run (koza-1:
  // lower is better), then the shorter, then the earlier island; its
  // evaluations are all islands'.
  std::size_t best = 0;
  std::pair<double, double> bestKey;
  std::uint64_t evaluations = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const nlohmann::json& island = islands["members"][i];
    const std::string n = std::to_string(i);
    const std::string history = "run/r-" + n + ".csv";
    EXPECT_EQ(island["seed"], 8 + 7919 * i);
    EXPECT_EQ(island["files"]["history"], "r-" + n + ".csv");
    EXPECT_EQ(island["files"]["report"], "r-" + n + ".dat");
    EXPECT_EQ(island["files"]["best_trees"], "r-" + n + "b.dat");
    const std::pair<double, double> key = {Column(history, 6).back(),
                                           Column(history, 7).back()};
    EXPECT_EQ(island["best"]["fitness"].get<double>(), key.first);
    if (i == 0 || key < bestKey) {
      best = i;
      bestKey = key;
    }
    evaluations += static_cast<std::uint64_t>(Column(history, 1).back());
  }
  EXPECT_EQ(record["best"], islands["members"][best]["best"]);
  EXPECT_EQ(record["files"]["report"], "r-" + std::to_string(best) + ".dat");
  EXPECT_EQ(record["evaluations"], evaluations);
  EXPECT_EQ(record["population"], 80);

  // The chart draws each island's best fitness, as its history has it.
  const KelvraFinished plot =
      RunIn("run", {"plot", "r.csv", "-o", "r.svg", "--script", "r.gp"});
  ASSERT_EQ(plot.status, 0) << plot.err;
  const std::string script = ReadFile("run/r.gp");
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_NE(script.find("title 'island " + n + " best'"), std::string::npos);
    const std::size_t block = script.find("$island" + n + " << EOD\n");
    ASSERT_NE(block, std::string::npos);
    const std::vector<double> fitness = Column("run/r-" + n + ".csv", 2);
    std::istringstream rows(script.substr(block));
    std::string line;
    std::getline(rows, line);
    for (std::size_t g = 0; g < fitness.size(); ++g) {
      ASSERT_TRUE(std::getline(rows, line));
      EXPECT_EQ(std::stod(line.substr(line.find(',') + 1)), fitness[g])
          << "island " << n << ", generation " << g;
    }
  }
}

TEST_F(KelvraIslandsTest, EveryThreadCountWritesTheSameFiles) {
  const std::vector<std::vector<std::string>> cases = {
      {"--islands", "3", "--migrate", "every=2,count=4", "--checkpoint-every",
       "3", "120", "9", "r"},
      {"--islands", "4", "--migrate",
       "every=3,count=5,topology=random,select=random,replace=random",
       "--breed", "loop=generational", "--breed", "elitism=2", "--problem",
       "koza-1", "150", "7", "r"},
      {"--islands", "2", "--migrate", "every=1,count=2,replace=random",
       "--problem", "multiplexer-6", "--checkpoint-every", "2", "100", "6",
       "r"},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const std::string label = "case" + std::to_string(c);
    std::map<std::string, std::string> one;
    for (const char* threads : {"1", "2", "4"}) {
      const std::string folder = label + "-" + threads;
      const KelvraFinished run =
          RunIn(folder, With(With({"run", "--seed", "21"}, Small),
                             With(cases[c], {"--threads", threads})));
      ASSERT_EQ(run.status, 0) << label << ": " << run.err;
      if (one.empty()) {
        one = FilesOf(folder);
        ASSERT_GE(one.size(), 5u) << label;
      } else {
        EXPECT_EQ(FilesOf(folder), one) << label << " on " << threads;
      }
    }
  }
}

TEST_F(KelvraIslandsTest, TheBestOfAnIslandArrivesAtTheNext) {
  // Migrating each generation the best member of each island in place of
  // the next island's worst: a steady-state tournament never replaces a
  // best member, so island i + 1's best after generation g + 1 is at least
  // island i's after g. The same seeds without migration do not keep it.
  const auto holds = [](const std::string& folder, int islands) {
    bool all = true;
    for (int i = 0; i < islands; ++i) {
      const std::vector<double> from =
          Column(folder + "/r-" + std::to_string(i) + ".csv", 2);
      const std::vector<double> to = Column(
          folder + "/r-" + std::to_string((i + 1) % islands) + ".csv", 2);
      for (std::size_t g = 1; g + 1 < from.size(); ++g) {
        all = all && to[g + 1] >= from[g];
      }
    }
    return all;
  };
  ASSERT_EQ(
      RunIn("every", With({"run", "--seed", "3", "--islands", "3", "--migrate",
                           "every=1,count=1", "60", "12", "r"},
                          Small))
          .status,
      0);
  EXPECT_TRUE(holds("every", 3));
  ASSERT_EQ(
      RunIn("never", With({"run", "--seed", "3", "--islands", "3", "--migrate",
                           "every=100,count=1", "60", "12", "r"},
                          Small))
          .status,
      0);
  EXPECT_FALSE(holds("never", 3));
}

TEST_F(KelvraIslandsTest, AKilledRunResumesToTheUninterruptedFiles) {
  const std::vector<std::string> run =
      With({"run", "--seed", "9", "--islands", "3", "--migrate",
            "every=3,count=10,topology=random", "--checkpoint-every", "3",
            "2500", "40", "r"},
           Small);
  ASSERT_EQ(RunIn("whole", run).status, 0);
  // Killed once the checkpoint of a migration boundary past the first is
  // written.
  KillResumeAndCompare(run, 12);
}

// Reached by the initial populations, the target ends an island run 6
// generations later, also when it is killed before its stop and resumed.
TEST_F(KelvraIslandsTest, StopAfterTargetEndsTheRunAndSurvivesAKill) {
  const std::vector<std::string> run =
      With({"run", "--seed", "9", "--islands", "2", "--migrate",
            "every=2,count=3", "--target", "0", "--stop-after-target", "6",
            "--checkpoint-every", "1", "2500", "40", "r"},
           Small);
  ASSERT_EQ(RunIn("whole", run).status, 0);
  const nlohmann::json record = nlohmann::json::parse(ReadFile("whole/r.json"));
  EXPECT_EQ(record.at("generations_run"), 6);
  EXPECT_EQ(record.at("target_generation"), 0);
  EXPECT_EQ(record.at("stop_after_target"), 6);
  EXPECT_EQ(Rows("whole/r.csv").size(), 1u + 7u);
  // Killed once generation 1, after the hit, is written.
  KillResumeAndCompare(run, 3);
}

TEST_F(KelvraIslandsTest, StatsCountEveryIslandsIndividuals) {
  // Koza's effort of one run that succeeds in generation i is M (i + 1),
  // M here every island's members together: 4 x 200.
  ASSERT_EQ(RunIn("run", With({"run", "--seed", "2", "--islands", "4",
                               "--migrate", "every=2,count=2", "200", "6", "r"},
                              Small))
                .status,
            0);
  const std::vector<double> best = Column("run/r.csv", 2);
  std::size_t first = 0;
  while (first < best.size() && best[first] < 1000) ++first;
  ASSERT_LT(first, best.size()) << "the run must succeed for the check";
  const KelvraFinished stats = RunIn("stats", {"stats", "../run"});
  ASSERT_EQ(stats.status, 0) << stats.err;
  std::ostringstream effort;
  effort << "E = " << 800 * (first + 1) << " individuals at generation "
         << first;
  std::string out = stats.out;
  out.erase(std::remove(out.begin(), out.end(), ','), out.end());
  EXPECT_NE(out.find(effort.str()), std::string::npos) << stats.out;
  EXPECT_NE(stats.out.find("on each of 4 islands"), std::string::npos);
}

TEST_F(KelvraIslandsTest, Refusals) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* message;
  } cases[] = {
      {{"--migrate", "every=2,count=1"}, 2, "--migrate is for an island run"},
      {{"--islands", "3"}, 2, "needs --migrate every=G,count=M"},
      {{"--islands", "3", "--migrate", "every=2"},
       2,
       "every=G and count=M are both needed"},
      {{"--islands", "3", "--migrate", "every=2,count=51"},
       2,
       "count 51 is above the population of an island (50)"},
      {{"--islands", "3", "--migrate", "every=2,count=1,topology=star"},
       2,
       "topology must be ring or random, found 'star'"},
      {{"--islands", "3", "--migrate", "every=0,count=1"},
       2,
       "every must be a whole number from 1"},
      {{"--islands", "2", "--migrate", "every=2,count=1", "--breed",
        "loop=nsga2"},
       2,
       "loop=nsga2 keeps one front"},
  };
  for (const Case& c : cases) {
    const KelvraFinished run =
        RunIn("refused",
              With(With({"run", "--quiet"}, c.arguments), {"50", "3", "r"}));
    EXPECT_EQ(run.status, c.status) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists("refused/r.csv")) << c.message;
  }
  ASSERT_EQ(RunIn("done", {"run", "--quiet", "--islands", "2", "--migrate",
                           "every=2,count=1", "--checkpoint-every", "1", "50",
                           "3", "r"})
                .status,
            0);
  ASSERT_EQ(chdir("done"), 0);
  const KelvraFinished more =
      RunKelvra({"resume", "--quiet", "--generations", "5", "r.ckpt"});
  ASSERT_EQ(chdir(".."), 0);
  EXPECT_EQ(more.status, 1);
  EXPECT_NE(more.err.find("an island run goes on to its own 3 generations"),
            std::string::npos)
      << more.err;
  // A damaged checkpoint is refused before any file changes.
  const std::string whole = ReadFile("done/r.ckpt");
  const std::string first = whole.substr(0, whole.find('\n') + 1);
  const struct {
    std::string text;
    const char* message;
  } damaged[] = {
      {whole.substr(0, whole.size() - 40),
       "island 1's checkpoint is cut short"},
      {"kelvra-islands 1 1\n" + whole.substr(first.size()),
       "text follows the last island's checkpoint"},
      {whole + "x", "text follows the last island's checkpoint"},
  };
  const std::string history = ReadFile("done/r.csv");
  for (const auto& d : damaged) {
    WriteFile("done/r.ckpt", d.text);
    ASSERT_EQ(chdir("done"), 0);
    const KelvraFinished resumed = RunKelvra({"resume", "--quiet", "r.ckpt"});
    ASSERT_EQ(chdir(".."), 0);
    EXPECT_EQ(resumed.status, 1) << d.message;
    EXPECT_NE(resumed.err.find(d.message), std::string::npos) << resumed.err;
    EXPECT_EQ(ReadFile("done/r.csv"), history) << d.message;
  }
}

}  // namespace
