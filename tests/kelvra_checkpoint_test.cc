// kelvra run --checkpoint-every and kelvra resume as separate processes: a
// run continued from every generation, continued past its end, killed at
// random moments and resumed, stopped by a signal, and every refusal, each
// compared file for file with an uninterrupted run.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/checkpoint.h"
#include "tests/test_util.h"

#ifndef KELVRA_BINARY
#error "KELVRA_BINARY must name the kelvra program under test"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Starts kelvra in `dir` with `args`, standard input from /dev/null and
// standard output and error into dir/../NAME.out and .err.
pid_t Start(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> words = {KELVRA_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string log = dir + ".log";
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out =
        open((log + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err =
        open((log + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir(dir.c_str()) != 0 || in < 0 || out < 0 || err < 0 ||
        dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
      _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

struct Outcome {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string err;
};

Outcome Finish(pid_t pid, const std::string& dir) {
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome outcome;
  outcome.status =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.err = ReadFile(dir + ".log.err");
  return outcome;
}

Outcome Kelvra(const std::string& dir, const std::vector<std::string>& args) {
  fs::create_directories(dir);
  return Finish(Start(dir, args), dir);
}

// The arguments of `kelvra run` for a run of this shape, before
// POPULATION GENERATIONS NAME.
struct Shape {
  std::int32_t population;
  std::uint32_t seed;
  std::uint32_t creationType;
  std::uint32_t mutation;
};

std::vector<std::string> RunArgs(const Shape& s, std::int32_t generations,
                                 std::int64_t every = 0,
                                 const std::vector<std::string>& breeds = {}) {
  std::vector<std::string> args = {
      "run",    "--quiet",
      "--seed", std::to_string(s.seed),
      "--set",  "CreationType=" + std::to_string(s.creationType),
      "--set",  "MaxCreation=4",
      "--set",  "MaxCrossover=9",
      "--set",  "Mutation=" + std::to_string(s.mutation)};
  if (every > 0) {
    args.push_back("--checkpoint-every");
    args.push_back(std::to_string(every));
  }
  for (const std::string& breed : breeds) {
    args.push_back("--breed");
    args.push_back(breed);
  }
  args.push_back(std::to_string(s.population));
  args.push_back(std::to_string(generations));
  args.push_back("run");
  return args;
}

// The four files of the run in `dir`; the record without wall_seconds,
// which differs between any two runs.
std::map<std::string, std::string> Results(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const char* name : {"run.dat", "runb.dat", "run.csv"}) {
    files[name] = ReadFile(dir + "/" + name);
  }
  nlohmann::json record =
      nlohmann::json::parse(ReadFile(dir + "/run.json"), nullptr, false);
  if (record.is_object()) record.erase("wall_seconds");
  files["run.json"] = record.dump(1);
  return files;
}

void ExpectSameResults(const std::string& dir, const std::string& expected) {
  const auto got = Results(dir);
  const auto want = Results(expected);
  for (const auto& [name, bytes] : want) {
    EXPECT_FALSE(bytes.empty()) << name;
    EXPECT_EQ(got.at(name), bytes) << dir << "/" << name;
  }
}

// Every file of `dir`, by name.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files[entry.path().filename().string()] = ReadFile(entry.path().string());
  }
  return files;
}

using KelvraCheckpointTest = TempDirTest;

// A run of k generations with checkpoints, continued to G, ends with the
// files of a run of G generations, for every k from 0 to G: the report's
// closing lines cut off, its listing rewritten, the history and record
// carried on.
TEST_F(KelvraCheckpointTest, ContinuedFromEveryGenerationEqualsTheWholeRun) {
  const Shape shapes[] = {
      {1, 3, 0, 0}, {7, 11, 1, 1}, {60, 1234, 2, 3}, {500, 259201, 4, 0}};
  constexpr std::int32_t G = 5;
  for (const Shape& s : shapes) {
    SCOPED_TRACE("population " + std::to_string(s.population));
    const std::string whole = "whole" + std::to_string(s.population);
    ASSERT_EQ(Kelvra(whole, RunArgs(s, G)).status, 0);
    for (std::int32_t k = 0; k <= G; ++k) {
      SCOPED_TRACE("continued after generation " + std::to_string(k));
      const std::string dir =
          "part" + std::to_string(s.population) + "_" + std::to_string(k);
      ASSERT_EQ(Kelvra(dir, RunArgs(s, k, 1)).status, 0);
      const Outcome resumed = Kelvra(dir, {"resume", "--quiet", "--generations",
                                           std::to_string(G), "run.ckpt"});
      ASSERT_EQ(resumed.status, 0) << resumed.err;
      ExpectSameResults(dir, whole);
    }
  }
}

// The brief case of a finished run continued: 20 generations, then 40, from
// another working directory; and resumed again once finished, it writes
// the same files once more.
TEST_F(KelvraCheckpointTest, AFinishedRunContinuedTo40EqualsA40GenerationRun) {
  const Shape s{100, 42, 2, 2};
  ASSERT_EQ(Kelvra("whole", RunArgs(s, 40)).status, 0);
  ASSERT_EQ(Kelvra("part", RunArgs(s, 20, 7)).status, 0);
  EXPECT_NE(ReadFile("part/run.dat").find("Number Of Generations     : 20\n"),
            std::string::npos);
  const Outcome resumed =
      Kelvra(".", {"resume", "--generations", "40", "part/run.ckpt"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  ExpectSameResults("part", "whole");
  EXPECT_NE(ReadFile("part/run.dat").find("Number Of Generations     : 40\n"),
            std::string::npos);
  const Outcome again = Kelvra("part", {"resume", "--quiet", "run.ckpt"});
  ASSERT_EQ(again.status, 0) << again.err;
  ExpectSameResults("part", "whole");
}

// Killed with SIGKILL at random moments, each time resumed from whatever
// checkpoint is on disk (or started again when there is none yet), a long
// run ends with the files of the uninterrupted run. A run that finishes
// before the next kill is compared, and the next one starts afresh, until
// enough kills have landed.
TEST_F(KelvraCheckpointTest, KilledAtRandomMomentsAndResumedEndsTheSame) {
  const Shape s{400, 7, 2, 3};
  constexpr std::int32_t G = 40;
  const Clock::time_point begun = Clock::now();
  ASSERT_EQ(Kelvra("whole", RunArgs(s, G)).status, 0);
  const auto wholeTime = Clock::now() - begun;
  std::mt19937 random(20261222);
  std::uniform_int_distribution<std::int64_t> moment(
      0,
      std::chrono::duration_cast<std::chrono::microseconds>(wholeTime).count() *
          2 / 3);
  int kills = 0;
  int resumes = 0;
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
  for (int scenario = 0; kills < 15 && Clock::now() < limit; ++scenario) {
    const std::string dir = "killed" + std::to_string(scenario);
    fs::create_directories(dir);
    for (;;) {
      const bool resuming = FileExists(dir + "/run.ckpt");
      resumes += resuming;
      const pid_t pid = Start(
          dir, resuming
                   ? std::vector<std::string>{"resume", "--quiet", "run.ckpt"}
                   : RunArgs(s, G, 1 + kills % 3));
      if (kills < 15 && Clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(pid, SIGKILL);
      }
      const Outcome outcome = Finish(pid, dir);
      if (outcome.status == 0) break;
      ASSERT_EQ(outcome.status, 128 + SIGKILL) << outcome.err;
      ++kills;
    }
    SCOPED_TRACE(dir);
    ExpectSameResults(dir, "whole");
    EXPECT_FALSE(FileExists(dir + "/run.ckpt.tmp"));
  }
  EXPECT_GE(kills, 5);
  EXPECT_GE(resumes, 3);
}

// Kills the run of `s` with `extra` arguments (after "run") at random
// moments, resuming it each time, and expects the uninterrupted run's
// files at the end.
void ExpectKilledRunsResumeToTheWholeRun(const Shape& s, std::int32_t G,
                                         const std::vector<std::string>& extra,
                                         std::uint32_t seed) {
  auto args = [&](std::int64_t every) {
    std::vector<std::string> words = RunArgs(s, G, every);
    words.insert(words.begin() + 1, extra.begin(), extra.end());
    return words;
  };
  const Clock::time_point begun = Clock::now();
  ASSERT_EQ(Kelvra("whole", args(0)).status, 0);
  const auto wholeTime = Clock::now() - begun;
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> moment(
      0,
      std::chrono::duration_cast<std::chrono::microseconds>(wholeTime).count() *
          2 / 3);
  int kills = 0;
  const std::string dir = "killed";
  fs::create_directories(dir);
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(30);
  for (;;) {
    const bool resuming = FileExists(dir + "/run.ckpt");
    const pid_t pid = Start(
        dir, resuming
                 ? std::vector<std::string>{"resume", "--quiet", "run.ckpt"}
                 : args(1));
    if (kills < 8 && Clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      kill(pid, SIGKILL);
    }
    const Outcome outcome = Finish(pid, dir);
    if (outcome.status == 0) break;
    ASSERT_EQ(outcome.status, 128 + SIGKILL) << outcome.err;
    ++kills;
  }
  EXPECT_GE(kills, 2);
  ExpectSameResults(dir, "whole");
}

// A run that stops 5 generations after the initial population reached its
// target, continued from each generation before, at and past its stop, ends
// as the uninterrupted run: the checkpoint keeps the generations to go, and
// the generation of the hit is found again.
TEST_F(KelvraCheckpointTest, ContinuedAcrossTheStopAfterTargetEndsTheSame) {
  const Shape s{60, 1234, 2, 3};
  const std::vector<std::string> stop = {"--target", "0", "--stop-after-target",
                                         "5"};
  const auto args = [&](std::int32_t generations, std::int64_t every) {
    std::vector<std::string> words = RunArgs(s, generations, every);
    words.insert(words.begin() + 1, stop.begin(), stop.end());
    return words;
  };
  ASSERT_EQ(Kelvra("whole", args(12, 0)).status, 0);
  ASSERT_EQ(
      nlohmann::json::parse(ReadFile("whole/run.json")).at("generations_run"),
      5);
  for (std::int32_t k : {0, 1, 4, 5, 7}) {
    SCOPED_TRACE("continued after generation " + std::to_string(k));
    const std::string dir = "part" + std::to_string(k);
    ASSERT_EQ(Kelvra(dir, args(k, 1)).status, 0);
    const Outcome resumed =
        Kelvra(dir, {"resume", "--quiet", "--generations", "12", "run.ckpt"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    ExpectSameResults(dir, "whole");
  }
}

// A run whose programs have ADFs, killed at random moments and resumed
// each time, ends with the uninterrupted run's files: the checkpoint holds
// every branch of every member.
TEST_F(KelvraCheckpointTest, KilledRunWithAdfsResumesToTheUninterruptedFiles) {
  ExpectKilledRunsResumeToTheWholeRun(
      {1000, 5, 2, 0}, 12,
      {"--problem", "even-5-parity", "--set", "ADFs=2", "--problem-set",
       "adf-args=2,3"},
      20270103);
  EXPECT_NE(ReadFile("whole/run.json").find("\"ADFs\": 2"), std::string::npos);
}

// The same with constants that hold their own values, perturbed by
// constant mutation and tuned (written back) on the generational loop's
// threads: the checkpoint holds each constant's value, and the values a
// resumed run goes on from are those the uninterrupted run had.
TEST_F(KelvraCheckpointTest, KilledRunWithRealConstantsResumesToTheSameFiles) {
  ExpectKilledRunsResumeToTheWholeRun(
      {300, 9, 2, 0}, 12,
      {"--problem", "pagie-1", "--problem-set", "constants=real",
       "--problem-set", "tune=2", "--problem-set", "scaling=linear", "--breed",
       "loop=generational", "--breed", "crossover=0.8", "--breed",
       "constant-mutation=0.2", "--threads", "3"},
      20270104);
  EXPECT_NE(ReadFile("whole/runb.dat").find(" =-"), std::string::npos);
  EXPECT_NE(ReadFile("killed/run.ckpt").find(" ="), std::string::npos);
}

// A share of the programs tuned on the first rows: the run records both
// settings and a resumed run tunes the same programs on the same rows.
TEST_F(KelvraCheckpointTest, KilledRunTuningAShareResumesToTheSameFiles) {
  ExpectKilledRunsResumeToTheWholeRun(
      {300, 9, 2, 0}, 12,
      {"--problem", "pagie-1", "--problem-set", "constants=real",
       "--problem-set", "tune=2", "--problem-set", "tune-share=0.3",
       "--problem-set", "tune-rows=40", "--problem-set", "scaling=linear",
       "--threads", "2"},
      20270105);
  const std::string record = ReadFile("whole/run.json");
  EXPECT_NE(record.find("\"tune-share\": \"0.3\""), std::string::npos);
  EXPECT_NE(record.find("\"tune-rows\": \"40\""), std::string::npos);
}

// Killed between the hit of its target (by the initial population) and its
// stop 8 generations later, a run resumes to the uninterrupted files.
TEST_F(KelvraCheckpointTest, KilledBeforeItsStopAfterTargetResumesTheSame) {
  ExpectKilledRunsResumeToTheWholeRun(
      {1000, 5, 2, 0}, 12, {"--target", "0", "--stop-after-target", "8"},
      20270106);
  EXPECT_EQ(
      nlohmann::json::parse(ReadFile("whole/run.json")).at("generations_run"),
      8);
}

// SIGINT or SIGTERM during a run with checkpoints keeps the last whole
// checkpoint and says how to go on; going on gives the uninterrupted files.
// The run is far too long to end before the signal, which must land; it is
// then continued to a few generations past its checkpoint and compared with
// an uninterrupted run of that many.
TEST_F(KelvraCheckpointTest, StoppedBySignalSaysHowToResume) {
  const Shape s{500, 9, 0, 1};
  constexpr std::int32_t Endless = 1000000;
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const std::string dir = "stopped" + std::to_string(sig);
    fs::create_directories(dir);
    const pid_t pid = Start(dir, RunArgs(s, Endless, 2));
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
    while (!FileExists(dir + "/run.ckpt") && Clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const bool checkpointed = FileExists(dir + "/run.ckpt");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    kill(pid, sig);
    const Outcome stopped = Finish(pid, dir);
    ASSERT_TRUE(checkpointed) << "no checkpoint within 60 s";
    ASSERT_EQ(stopped.status, 128 + sig) << stopped.err;
    const std::string holds = "run.ckpt holds generation ";
    const std::size_t at = stopped.err.find(holds);
    ASSERT_NE(at, std::string::npos) << stopped.err;
    EXPECT_NE(stopped.err.find("go on with 'kelvra resume run.ckpt'"),
              std::string::npos)
        << stopped.err;
    const nlohmann::json record =
        nlohmann::json::parse(ReadFile(dir + "/run.json"));
    EXPECT_EQ(record["finished"], false);
    const std::int32_t reached =
        std::stoi(stopped.err.substr(at + holds.size()));
    ASSERT_LT(reached, Endless);
    const std::int32_t G = reached + 3;
    const std::string whole = "whole" + std::to_string(sig);
    ASSERT_EQ(Kelvra(whole, RunArgs(s, G)).status, 0);
    const Outcome resumed = Kelvra(dir, {"resume", "--quiet", "--generations",
                                         std::to_string(G), "run.ckpt"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    ExpectSameResults(dir, whole);
  }
}

// Bred generationally, a run stopped after any generation and continued, or
// killed and resumed, ends with the files of the uninterrupted run: the
// checkpoint keeps the breeding settings, and the record names them.
TEST_F(KelvraCheckpointTest, GenerationalRunsResumeToTheUninterruptedFiles) {
  const struct {
    Shape shape;
    std::vector<std::string> breeds;
  } cases[] = {
      {{60, 1234, 2, 0},
       {"loop=generational", "selection=proportionate", "crossover=0.9",
        "reproduction=0.1"}},
      {{400, 77, 2, 3},
       {"loop=generational", "selection=overselection", "crossover=0.8",
        "reproduction=0.1", "mutation=0.1", "elitism=2"}},
      // The size limits and parsimony, listed only when set.
      {{60, 99, 2, 0},
       {"loop=generational", "selection=tournament-lexicographic",
        "crossover=0.9", "mutation=0.1", "max-length=30", "max-depth=7",
        "parsimony=0.01"}},
      // ECJ's Koza settings, the population drawn member by member
      {{90, 4321, 2, 0},
       {"loop=generational", "selection=tournament", "tournament=7",
        "crossover=0.9", "reproduction=0.1", "function-points=0.9",
        "offspring=2", "crossover-tries=1", "copy-on-failure=failed",
        "min-creation=1", "creation=random"}},
  };
  constexpr std::int32_t G = 4;
  for (const auto& c : cases) {
    const Shape& s = c.shape;
    SCOPED_TRACE("population " + std::to_string(s.population));
    const std::string whole = "whole" + std::to_string(s.population);
    ASSERT_EQ(Kelvra(whole, RunArgs(s, G, 0, c.breeds)).status, 0);
    const nlohmann::json record =
        nlohmann::json::parse(ReadFile(whole + "/run.json"));
    EXPECT_EQ(record["breeding"]["loop"], "generational");
    EXPECT_EQ(record["breeding"]["selection"], c.breeds[1].substr(10));
    EXPECT_EQ(record["breeding"].value("creation", "ramp"),
              c.breeds.back() == "creation=random" ? "random" : "ramp");
    EXPECT_EQ(record["breeding"].value("copy-on-failure", "both"),
              c.breeds.back() == "creation=random" ? "failed" : "both");
    // Each generation counts every member processed, and the mutation pass
    // the members it mutates.
    const std::int64_t processed = (G + 1) * s.population;
    if (s.mutation == 0) {
      EXPECT_EQ(record["evaluations"], processed);
    } else {
      EXPECT_GT(record["evaluations"], processed);
    }
    for (std::int32_t k = 0; k < G; ++k) {
      SCOPED_TRACE("continued after generation " + std::to_string(k));
      const std::string dir =
          "part" + std::to_string(s.population) + "_" + std::to_string(k);
      ASSERT_EQ(Kelvra(dir, RunArgs(s, k, 1, c.breeds)).status, 0);
      EXPECT_NE(ReadFile(dir + "/run.ckpt")
                    .find("setting breed loop=generational selection="),
                std::string::npos);
      for (const std::string& breed : c.breeds) {
        EXPECT_NE(ReadFile(dir + "/run.ckpt").find(" " + breed),
                  std::string::npos)
            << breed;
      }
      const Outcome resumed = Kelvra(dir, {"resume", "--quiet", "--generations",
                                           std::to_string(G), "run.ckpt"});
      ASSERT_EQ(resumed.status, 0) << resumed.err;
      ExpectSameResults(dir, whole);
    }
  }
  // Killed once its first checkpoint is on disk, then resumed.
  for (const std::size_t k : {std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE("killed, case " + std::to_string(k));
    const Shape s{400, 77, 2, 3};
    constexpr std::int32_t Long = 30;
    const std::string whole = "longwhole" + std::to_string(k);
    const std::string dir = "killed" + std::to_string(k);
    ASSERT_EQ(Kelvra(whole, RunArgs(s, Long, 0, cases[k].breeds)).status, 0);
    fs::create_directories(dir);
    const pid_t pid = Start(dir, RunArgs(s, Long, 3, cases[k].breeds));
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(30);
    while (!FileExists(dir + "/run.ckpt") && Clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, SIGKILL);
    const Outcome killed = Finish(pid, dir);
    if (killed.status != 0) {
      ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
      const Outcome resumed = Kelvra(dir, {"resume", "--quiet", "run.ckpt"});
      ASSERT_EQ(resumed.status, 0) << resumed.err;
    }
    ExpectSameResults(dir, whole);
  }
}

// `text` with its closing checksum made right again.
std::string Resealed(std::string text) {
  text.resize(text.rfind("crc32c "));
  char line[32];
  std::snprintf(line, sizeof line, "crc32c %08x\n",
                Crc32c(text.data(), text.size()));
  return text + line;
}

// A scaled run's history begun by a version that gave no fit (its rows of
// eight values, the checkpoint measuring them) goes on in eight values, as
// the whole run's without the fit; one begun with the fit keeps it.
TEST_F(KelvraCheckpointTest, AHistoryWithoutTheFitIsContinuedWithoutIt) {
  const Shape s{40, 4, 2, 0};
  std::vector<std::string> scaled = RunArgs(s, 6, 1);
  scaled.insert(scaled.begin() + 2,
                {"--problem", "koza-1", "--problem-set", "scaling=linear"});
  ASSERT_EQ(Kelvra("whole", scaled).status, 0);
  scaled[scaled.size() - 2] = "3";
  ASSERT_EQ(Kelvra("old", scaled).status, 0);
  ASSERT_EQ(Kelvra("new", scaled).status, 0);
  // Each row's first eight values, with the line ends.
  const auto eight = [](const std::string& csv) {
    std::string cut;
    std::size_t start = 0;
    while (start < csv.size()) {
      const std::size_t end = csv.find('\n', start);
      std::string line = csv.substr(start, end - start);
      std::size_t comma = 0;
      for (int k = 0; k < 8 && comma != std::string::npos; ++k) {
        comma = line.find(',', comma + (k > 0 ? 1 : 0));
      }
      cut += line.substr(0, comma) + "\n";
      start = end + 1;
    }
    return cut;
  };
  const std::string history = eight(ReadFile("old/run.csv"));
  WriteFile("old/run.csv", history);
  std::string checkpoint = ReadFile("old/run.ckpt");
  const std::size_t line = checkpoint.find("\nfile history ") + 1;
  char measured[80];
  std::snprintf(measured, sizeof measured, "file history %zu %08x run.csv",
                history.size(), Crc32c(history.data(), history.size()));
  checkpoint.replace(line, checkpoint.find('\n', line) - line, measured);
  WriteFile("old/run.ckpt", Resealed(checkpoint));
  for (const char* dir : {"old", "new"}) {
    const Outcome resumed =
        Kelvra(dir, {"resume", "--quiet", "--generations", "6", "run.ckpt"});
    ASSERT_EQ(resumed.status, 0) << dir << ": " << resumed.err;
  }
  const std::string whole = ReadFile("whole/run.csv");
  EXPECT_NE(whole.find(",best_r2,"), std::string::npos);
  EXPECT_EQ(ReadFile("old/run.csv"), eight(whole));
  EXPECT_EQ(ReadFile("new/run.csv"), whole);
}

// Every refusal: exit status 1, a message saying what is wrong, and not one
// byte of any file changed.
TEST_F(KelvraCheckpointTest, RefusalsChangeNothing) {
  const Shape s{20, 5, 2, 1};
  ASSERT_EQ(Kelvra("good", RunArgs(s, 6, 4)).status, 0);  // ends at 6
  const auto good = Snapshot("good");
  const std::string text = good.at("run.ckpt");
  struct Refusal {
    const char* name;
    const char* file;  // replaced by `contents`; null: nothing replaced
    std::string contents;
    std::vector<std::string> args;
    const char* says;
  };
  std::string flipped = text;
  flipped[text.size() / 3] ^= 0x08;
  std::string newer = text;
  newer.replace(0, 19, "kelvra-checkpoint 2");
  std::string wrongFitness = text;
  const std::size_t member = wrongFitness.find("\nindividual ") + 12;
  wrongFitness.insert(member, "1");  // a fitness no member has
  std::string renamed = text;
  renamed.replace(text.find("\nsetting name run\n"), 18,
                  "\nsetting name other\n");
  std::string twice = text;
  const std::size_t targetLine = twice.find("\nsetting target ") + 1;
  twice.insert(targetLine, "setting target 5\n");
  const std::string csv = good.at("run.csv");
  const std::string report = good.at("run.dat");
  const Refusal refusals[] = {
      {"not a checkpoint", "run.ckpt", DefaultIniText, {}, "not a checkpoint"},
      {"flipped bit", "run.ckpt", flipped, {}, "checksum does not match"},
      {"cut short",
       "run.ckpt",
       text.substr(0, text.size() / 2),
       {},
       "cut short"},
      {"newer format", "run.ckpt", Resealed(newer), {}, "format 2 is newer"},
      {"foreign member",
       "run.ckpt",
       Resealed(wrongFitness),
       {},
       "cannot be taken up"},
      {"report missing", "run.dat", "", {}, "cannot read"},
      {"best trees shorter",
       "runb.dat",
       good.at("runb.dat").substr(0, 10),
       {},
       "shorter"},
      {"history changed", "run.csv", "G" + csv.substr(1), {}, "was changed"},
      {"report changed",
       "run.dat",
       report.substr(0, 40) + "#" + report.substr(41),
       {},
       "was changed"},
      {"below reached",
       nullptr,
       "",
       {"--generations", "5"},
       "below the generation the checkpoint reached (6)"},
      {"no checkpoint", "run.ckpt", "", {}, "cannot read"},
      {"setting twice",
       "run.ckpt",
       Resealed(twice),
       {},
       "the checkpoint's setting 'target' is given twice"},
      {"name edited",
       "run.ckpt",
       Resealed(renamed),
       {},
       "name 'other' calls for the report file 'other.dat', but it records "
       "'run.dat'"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    const std::string dir = std::string("refused_") + r.name;
    fs::copy("good", dir);
    if (r.file != nullptr) {
      if (r.contents.empty()) {
        fs::remove(dir + "/" + r.file);
      } else {
        WriteFile(dir + "/" + r.file, r.contents);
      }
    }
    const auto before = Snapshot(dir);
    std::vector<std::string> args = {"resume", "--quiet"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    args.push_back("run.ckpt");
    const Outcome outcome = Kelvra(dir, args);
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    EXPECT_NE(outcome.err.find(r.says), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.rfind("kelvra: ", 0), 0u) << outcome.err;
    EXPECT_TRUE(Snapshot(dir) == before) << "a file changed";
  }
  // A checkpoint that is no regular file is refused by what it is, at once.
  fs::create_directory("special");
  ASSERT_EQ(mkfifo("special/fifo.ckpt", 0644), 0);
  fs::create_symlink("/dev/zero", "special/zero.ckpt");
  fs::create_directory("special/folder.ckpt");
  const std::pair<const char*, const char*> specials[] = {
      {"fifo.ckpt", "is a FIFO"},
      {"zero.ckpt", "is a device"},
      {"folder.ckpt", "is a directory"}};
  for (const auto& [name, says] : specials) {
    const Outcome outcome = Kelvra("special", {"resume", name});
    EXPECT_EQ(outcome.status, 1) << name;
    EXPECT_NE(outcome.err.find(says), std::string::npos) << outcome.err;
  }
  // A bad number is a usage error.
  const Outcome usage =
      Kelvra("good", {"resume", "--generations", "many", "run.ckpt"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("--help"), std::string::npos) << usage.err;
  EXPECT_TRUE(Snapshot("good") == good);
}

}  // namespace
