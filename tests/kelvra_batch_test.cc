// kelvra batch with the local engine, run as a separate process: its runs
// equal `kelvra run --seed s` run by run, a stopped batch finishes when the
// same command is given again, refusals change nothing, failed runs are
// named with their seed, and the progress line shows on a terminal only.
// The manifest, the seeds and the Slurm script are checked directly.

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli_util.h"
#include "tests/test_util.h"
#include "tools/kelvra/batch.h"
#include "tools/kelvra/commands.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The batch of these tests: small runs, with parameters other than the
// defaults so that they are seen to reach every run.
const std::vector<std::string> Sets = {"--set", "CreationType=2", "--set",
                                       "Mutation=3"};
constexpr int Runs = 6;
constexpr std::uint64_t FirstSeed = 5150;

std::vector<std::string> BatchArgs(const std::string& dir,
                                   std::vector<std::string> extra = {},
                                   const std::string& population = "60",
                                   const std::string& generations = "6") {
  std::vector<std::string> args = {"batch",
                                   "--runs",
                                   std::to_string(Runs),
                                   "--first-seed",
                                   std::to_string(FirstSeed),
                                   "--jobs",
                                   "2"};
  args.insert(args.end(), Sets.begin(), Sets.end());
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), {population, generations, dir});
  return args;
}

// The record without the line that measures time.
std::string Timeless(const std::string& path) {
  std::string kept;
  for (const std::string& line : SplitLines(ReadFile(path))) {
    if (line.find("\"wall_seconds\"") == std::string::npos) kept += line + "\n";
  }
  return kept;
}

class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }

  std::string Path(const std::string& name) const {
    return scratch_.Path(name);
  }

  // Runs kelvra with `args` in the scratch folder; returns its exit status
  // (or -1 when it did not end in time) and keeps its console.
  int Kelvra(const std::vector<std::string>& args) {
    GpProcess process(scratch_.path(), args);
    if (!process.started() || !process.Wait()) return -1;
    output_ = process.output();
    return WIFEXITED(process.status()) ? WEXITSTATUS(process.status()) : -1;
  }

  // The same runs one by one, started in `dir`, each into run-<s>/run.
  void ReferenceRuns(const std::string& dir, const std::string& population,
                     const std::string& generations,
                     const std::vector<std::string>& extra = {}) {
    for (int i = 0; i < Runs; ++i) {
      const std::string seed = std::to_string(FirstSeed + i);
      fs::create_directories(dir + "/run-" + seed);
      std::vector<std::string> args = {"run", "--quiet", "--seed", seed};
      args.insert(args.end(), Sets.begin(), Sets.end());
      args.insert(args.end(), extra.begin(), extra.end());
      args.insert(args.end(),
                  {population, generations, "run-" + seed + "/run"});
      GpProcess process(dir, args);
      ASSERT_TRUE(process.started() && process.Wait());
      ASSERT_EQ(process.status(), 0) << process.output();
    }
  }

  void ExpectSameRuns(const std::string& batch, const std::string& reference) {
    for (int i = 0; i < Runs; ++i) {
      const std::string run = "/run-" + std::to_string(FirstSeed + i) + "/";
      for (const char* file : {"run.dat", "runb.dat", "run.csv"}) {
        EXPECT_EQ(ReadFile(batch + run + file),
                  ReadFile(reference + run + file))
            << run << file;
      }
      EXPECT_EQ(Timeless(batch + run + "run.json"),
                Timeless(reference + run + "run.json"))
          << run;
    }
  }

  ScratchDir scratch_;
  std::string output_;
};

TEST_F(BatchTest, RunsEqualSeparateRunsWithTheSameSeeds) {
  ReferenceRuns(Path("reference"), "60", "6");
  ASSERT_EQ(Kelvra(BatchArgs("batch")), 0) << output_;
  ExpectSameRuns(Path("batch"), Path("reference"));
  EXPECT_NE(output_.find("6 of 6 runs finished"), std::string::npos) << output_;
  // The manifest holds the configuration and the seeds.
  const kelvra::BatchConfiguration manifest =
      kelvra::ParseManifest("batch.json", ReadFile(Path("batch/batch.json")));
  EXPECT_EQ(manifest.Population, 60u);
  EXPECT_EQ(manifest.Runs, 6u);
  EXPECT_EQ(manifest.FirstSeed, FirstSeed);
  EXPECT_NE(ReadFile(Path("batch/batch.json")).find("\"Mutation\": 3"),
            std::string::npos);
  // No progress line when standard error is not a terminal.
  EXPECT_EQ(output_.find('\r'), std::string::npos);
}

// A batch of island runs: each run is the island run of its seed, with
// every island's files, and kelvra stats counts it as one run whose
// generations hold the individuals of every island.
TEST_F(BatchTest, IslandRunsEqualSeparateIslandRuns) {
  const std::vector<std::string> islands = {"--islands", "2", "--migrate",
                                            "every=2,count=3"};
  ReferenceRuns(Path("reference"), "60", "6", islands);
  ASSERT_EQ(Kelvra(BatchArgs("batch", islands)), 0) << output_;
  for (int i = 0; i < Runs; ++i) {
    const std::string run = "/run-" + std::to_string(FirstSeed + i) + "/";
    for (const char* file :
         {"run.csv", "run-0.dat", "run-0b.dat", "run-1.dat", "run-1.csv"}) {
      EXPECT_EQ(ReadFile(Path("batch") + run + file),
                ReadFile(Path("reference") + run + file))
          << run << file;
    }
    EXPECT_EQ(Timeless(Path("batch") + run + "run.json"),
              Timeless(Path("reference") + run + "run.json"))
        << run;
  }
  const kelvra::BatchConfiguration manifest =
      kelvra::ParseManifest("batch.json", ReadFile(Path("batch/batch.json")));
  EXPECT_EQ(manifest.Islands, 2u);
  EXPECT_EQ(manifest.Migrate,
            "every=2,count=3,topology=ring,select=best,replace=worst");
  // The same command again finds every run done; other islands are
  // another batch.
  EXPECT_EQ(Kelvra(BatchArgs("batch", islands)), 0) << output_;
  EXPECT_EQ(Kelvra(BatchArgs(
                "batch", {"--islands", "3", "--migrate", "every=2,count=3"})),
            1);
  EXPECT_NE(output_.find("--islands is 2 there, 3 here"), std::string::npos)
      << output_;
  // kelvra stats reads the batch as island runs.
  ASSERT_EQ(Kelvra({"stats", "batch"}), 0) << output_;
  EXPECT_NE(output_.find("of population 60 on each of 2 islands"),
            std::string::npos)
      << output_;
}

// The checkpoint interval changes only the checkpoints: none with 0, the
// run's own interval otherwise (10 by default), the runs alike either way,
// and a batch given again with another interval is the same batch.
TEST_F(BatchTest, CheckpointIntervalLeavesTheRunsAsTheyAre) {
  ReferenceRuns(Path("reference"), "60", "6");
  ASSERT_EQ(Kelvra(BatchArgs("none", {"--checkpoint-every", "0"})), 0)
      << output_;
  ExpectSameRuns(Path("none"), Path("reference"));
  ASSERT_EQ(Kelvra(BatchArgs("ten")), 0) << output_;
  ExpectSameRuns(Path("ten"), Path("reference"));
  const std::string run = "/run-" + std::to_string(FirstSeed) + "/run.ckpt";
  EXPECT_FALSE(fs::exists(Path("none") + run));
  EXPECT_NE(ReadFile(Path("ten") + run).find("setting checkpoint-every 10\n"),
            std::string::npos);
  ASSERT_EQ(Kelvra(BatchArgs("ten", {"--checkpoint-every", "3"})), 0)
      << output_;
  EXPECT_NE(output_.find("6 of 6 runs finished"), std::string::npos) << output_;
  ExpectSameRuns(Path("ten"), Path("reference"));
  EXPECT_EQ(Kelvra(BatchArgs("bad", {"--checkpoint-every", "-1"})), 2)
      << output_;
}

TEST_F(BatchTest, RunsOnThreadsEqualSeparateRuns) {
  if (std::thread::hardware_concurrency() < 2) {
    GTEST_SKIP() << "one processor";
  }
  ReferenceRuns(Path("reference"), "60", "6");
  std::vector<std::string> args = BatchArgs("batch", {"--threads", "2"});
  // One run at a time, on two threads.
  *(std::find(args.begin(), args.end(), "--jobs") + 1) = "1";
  ASSERT_EQ(Kelvra(args), 0) << output_;
  ExpectSameRuns(Path("batch"), Path("reference"));
}

TEST_F(BatchTest, StoppedBatchFinishesWhenGivenAgain) {
  ReferenceRuns(Path("reference"), "400", "25");
  const std::vector<std::string> args =
      BatchArgs("batch", {"--jobs", "1"}, "400", "25");
  {
    GpProcess process(scratch_.path(), args);
    ASSERT_TRUE(process.started());
    // Stop it once two runs have finished.
    const auto twoDone = [&] {
      const auto state = kelvra::ReadRunState(Path("batch"), FirstSeed + 1);
      return state && state->Finished;
    };
    ASSERT_TRUE(process.PumpUntil(twoDone, RunLimit));
    kill(process.pid(), SIGTERM);
    ASSERT_TRUE(process.Wait());
    ASSERT_TRUE(WIFEXITED(process.status())) << Describe(process.status());
    EXPECT_EQ(WEXITSTATUS(process.status()), 143) << process.output();
    EXPECT_NE(process.output().find("interrupted"), std::string::npos)
        << process.output();
  }
  int finished = 0;
  for (int i = 0; i < Runs; ++i) {
    const auto state = kelvra::ReadRunState(Path("batch"), FirstSeed + i);
    finished += state && state->Finished;
  }
  ASSERT_LT(finished, Runs) << "the batch ended before it was stopped";
  ASSERT_EQ(Kelvra(args), 0) << output_;
  EXPECT_NE(output_.find("already finished"), std::string::npos) << output_;
  ExpectSameRuns(Path("batch"), Path("reference"));
}

// Whether any process works in `dir` (has it as its working folder).
bool AnyProcessIn(const std::string& dir) {
  std::error_code ignored;
  const fs::path wanted = fs::canonical(dir, ignored);
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    std::error_code error;
    const fs::path cwd = fs::read_symlink(entry.path() / "cwd", error);
    if (!error && cwd == wanted) return true;
  }
  return false;
}

TEST_F(BatchTest, KilledBatchTakesItsRunsAlongAndTheSameCommandFinishes) {
  ReferenceRuns(Path("reference"), "400", "25");
  const std::vector<std::string> args = BatchArgs("batch", {}, "400", "25");
  {
    GpProcess process(scratch_.path(), args);
    ASSERT_TRUE(process.started());
    const auto oneDone = [&] {
      const auto state = kelvra::ReadRunState(Path("batch"), FirstSeed);
      return state && state->Finished;
    };
    ASSERT_TRUE(process.PumpUntil(oneDone, RunLimit));
    // The same command while the batch works is refused, and its runs go on.
    EXPECT_EQ(Kelvra(args), 1) << output_;
    EXPECT_NE(output_.find("another command is working in the folder"),
              std::string::npos)
        << output_;
    kill(process.pid(), SIGKILL);
    ASSERT_TRUE(process.Wait());
  }
  // Its runs end with it instead of writing on as orphans.
  const auto deadline = std::chrono::steady_clock::now() + RunLimit;
  while (AnyProcessIn(Path("batch")) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(20));
  EXPECT_FALSE(AnyProcessIn(Path("batch"))) << "a run outlived its batch";
  ASSERT_EQ(Kelvra(args), 0) << output_;
  EXPECT_NE(output_.find("6 of 6 runs finished"), std::string::npos) << output_;
  ExpectSameRuns(Path("batch"), Path("reference"));
}

// Two commands on one NAME: the second is refused while the first writes,
// and the first's files end as they would alone. The run lasts about a
// second (several under the sanitizers), long enough for the second ones.
constexpr auto LongRun = std::chrono::seconds(120);
TEST_F(BatchTest, RunAndResumeRefuseANameAnotherRunIsWriting) {
  const std::vector<std::string> run = {
      "run", "--quiet", "--seed", "3", "--checkpoint-every",
      "1",   "1000",    "40",     "r"};
  fs::create_directories(Path("alone"));
  {
    GpProcess alone(Path("alone"), run);
    ASSERT_TRUE(alone.started() && alone.Wait(LongRun));
    ASSERT_EQ(alone.status(), 0) << alone.output();
  }
  GpProcess first(scratch_.path(), run);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(
      first.PumpUntil([&] { return fs::exists(Path("r.ckpt")); }, RunLimit));
  struct Second {
    const char* name;
    std::vector<std::string> args;
  };
  const Second seconds[] = {
      {"run", {"run", "--quiet", "--seed", "4", "100", "2", "r"}},
      {"resume", {"resume", "--quiet", "r.ckpt"}},
  };
  for (const Second& second : seconds) {
    SCOPED_TRACE(second.name);
    EXPECT_EQ(Kelvra(second.args), 1) << output_;
    EXPECT_NE(output_.find("another run is writing 'r.dat'"), std::string::npos)
        << output_;
  }
  ASSERT_TRUE(first.Wait(LongRun));
  ASSERT_EQ(first.status(), 0) << first.output();
  // (The checkpoint differs only in the seconds it measured.)
  for (const char* file : {"r.dat", "rb.dat", "r.csv"}) {
    EXPECT_EQ(ReadFile(Path(file)),
              ReadFile(Path(std::string("alone/") + file)))
        << file;
  }
  EXPECT_EQ(Timeless(Path("r.json")), Timeless(Path("alone/r.json")));
}

TEST_F(BatchTest, AnotherConfigurationIsRefusedAndNothingTouched) {
  ASSERT_EQ(Kelvra(BatchArgs("batch")), 0) << output_;
  const FolderRecord before = RecordFolder(Path("batch"));
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  std::vector<std::string> moreRuns = BatchArgs("batch");
  moreRuns[2] = "7";
  std::vector<std::string> otherSeed = BatchArgs("batch");
  otherSeed[4] = "17";
  const Case cases[] = {
      {BatchArgs("batch", {"--set", "MaxCreation=5"}),
       "MaxCreation is 6 there, 5 here"},
      {BatchArgs("batch", {}, "61"), "the population is 60 there, 61 here"},
      {BatchArgs("batch", {"--stop-on-target"}), "--stop-on-target"},
      {BatchArgs("batch", {"--target", "900"}), "the target is 1000 there"},
      {moreRuns, "the number of runs is 6 there, 7 here"},
      {otherSeed, "the first seed is 5150 there, 17 here"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Kelvra(c.args), 1) << c.message << "\n" << output_;
    EXPECT_NE(output_.find(c.message), std::string::npos) << output_;
    EXPECT_NE(output_.find("another configuration"), std::string::npos);
    EXPECT_EQ(RecordFolder(Path("batch")), before) << c.message;
  }
  // Without --first-seed, the same command takes the manifest's seeds.
  std::vector<std::string> noSeed = BatchArgs("batch");
  noSeed.erase(noSeed.begin() + 3, noSeed.begin() + 5);
  EXPECT_EQ(Kelvra(noSeed), 0) << output_;
  EXPECT_NE(output_.find("seeds 5150 to 5155"), std::string::npos) << output_;

  // A folder that is not a batch.
  fs::create_directories(Path("other"));
  WriteFile(Path("other/notes.txt"), "mine\n");
  EXPECT_EQ(Kelvra(BatchArgs("other")), 1);
  EXPECT_NE(output_.find("not a batch folder"), std::string::npos) << output_;
  EXPECT_EQ(scratch_.Entries(), (std::vector<std::string>{"batch", "other"}));
  EXPECT_EQ(ReadFile(Path("other/notes.txt")), "mine\n");
  EXPECT_FALSE(FileExists(Path("other/batch.json")));
}

TEST_F(BatchTest, BadSeedsAndOptionsAreRefusedBeforeAnyFile) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"batch", "--runs", "259201", "--first-seed", "0", "10", "1", "b"},
       2,
       "cannot have distinct seeds"},
      {{"batch", "--runs", "10", "--first-seed", "4294967290", "10", "1", "b"},
       2,
       "pass the largest seed"},
      {{"batch", "--runs", "0", "10", "1", "b"}, 2, "at least 1"},
      {{"batch", "--runs", "2", "--set", "Colour=2", "10", "1", "b"},
       2,
       "no key 'Colour'"},
      {{"batch", "--runs", "2", "--set", "MaxCreation=1", "10", "1", "b"},
       1,
       "MaxCreation"},
      {{"batch", "--runs", "2", "0", "1", "b"}, 2, "opulation"},
      {{"batch", "--runs", "2", "--engine", "grid", "10", "1", "b"},
       2,
       "--engine"},
      {{"batch", "--runs", "2", "--wait", "10", "1", "b"}, 2, "slurm"},
      {{"batch", "--runs", "2", "--threads", "0", "10", "1", "b"},
       2,
       "--threads '0' is neither 'auto' nor a whole number"},
      {{"batch", "--runs", "2", "--jobs", "1000", "--threads", "2", "10", "1",
        "b"},
       2,
       "--jobs 1000 times --threads 2 is above the"},
      {{"batch", "--runs", "2", "--migrate", "every=2,count=3", "10", "1", "b"},
       2,
       "--migrate is for an island run: give --islands K"},
      {{"batch", "--runs", "2", "--islands", "2", "10", "1", "b"},
       2,
       "--islands 2 needs --migrate every=G,count=M"},
      {{"batch", "--runs", "2", "--islands", "2", "--migrate",
        "every=2,count=30", "10", "1", "b"},
       2,
       "count 30 is above the population of an island (10)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Kelvra(c.args), c.status) << c.message << "\n" << output_;
    EXPECT_NE(output_.find(c.message), std::string::npos) << output_;
    EXPECT_TRUE(scratch_.Entries().empty()) << c.message;
  }
  // 259200 runs are distinct modulo the period; the last seed may be the
  // largest one.
  kelvra::BatchConfiguration batch;
  batch.Runs = SeedPeriod;
  EXPECT_NO_THROW(kelvra::CheckSeeds(batch));
  batch.Runs = 10;
  batch.FirstSeed = 4294967286u;
  EXPECT_NO_THROW(kelvra::CheckSeeds(batch));
}

TEST_F(BatchTest, FailedRunsAreNamedWithTheirSeed) {
  ASSERT_EQ(Kelvra(BatchArgs("batch")), 0) << output_;
  // Run 5152 loses its record, and its folder becomes a file, so that the
  // run cannot write there when the batch is given again.
  const std::string folder = Path("batch/run-5152");
  fs::remove_all(folder);
  WriteFile(folder, "in the way\n");
  EXPECT_EQ(Kelvra(BatchArgs("batch")), 1) << output_;
  EXPECT_NE(output_.find("kelvra: run with seed 5152 did not finish: "),
            std::string::npos)
      << output_;
  EXPECT_NE(output_.find("5 of 6 runs finished"), std::string::npos) << output_;
  EXPECT_NE(output_.find("1 runs did not finish"), std::string::npos);
}

// The runs start in the batch folder: a data file named relative to the
// folder the batch was started in reaches every run as an absolute path, in
// the manifest and in each run's record.
TEST_F(BatchTest, RelativeDataFilesReachEveryRunAsAbsolutePaths) {
  fs::create_directory(Path("data"));
  WriteFile(Path("data/d.csv"), "x,y\n1,3\n2,5\n3,7\n4,9\n");
  ASSERT_EQ(
      Kelvra(BatchArgs("batch",
                       {"--problem", "data", "--problem-set", "file=data/d.csv",
                        "--problem-set", "test=./data/../data/d.csv"},
                       "20", "2")),
      0)
      << output_;
  EXPECT_NE(output_.find("6 of 6 runs finished"), std::string::npos) << output_;
  const std::string absolute = Path("data/d.csv");
  const kelvra::BatchConfiguration manifest =
      kelvra::ParseManifest("batch.json", ReadFile(Path("batch/batch.json")));
  EXPECT_EQ(manifest.ProblemParameters.at("file"), absolute);
  EXPECT_EQ(manifest.ProblemParameters.at("test"), absolute);
  const std::string record =
      ReadFile(Path("batch/run-" + std::to_string(FirstSeed) + "/run.json"));
  EXPECT_NE(record.find("\"file\": \"" + absolute + "\""), std::string::npos)
      << record;
}

// A full disk: the runs after the first cannot write even their logs. Each
// is described by what the batch sees, with either engine: how it ended and
// why its log holds nothing.
TEST_F(BatchTest, RunsOnAFullDiskAreNamedWithTheirEndAndTheLogsFailure) {
  for (const std::string engine : {"local", "parallel"}) {
    SCOPED_TRACE(engine);
    const std::string disk = Path("disk-" + engine);
    ASSERT_TRUE(fs::create_directory(disk));
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    struct Unmount {
      std::string path;
      ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    EXPECT_EQ(
        Kelvra({"batch", "-q", "--engine", engine, "--runs", "3",
                "--first-seed", "1", "--jobs", "1", "100", "50", disk + "/b"}),
        1)
        << output_;
    EXPECT_NE(output_.find("0 of 3 runs finished"), std::string::npos)
        << output_;
    const std::string log = disk + "/b/logs/run-3.log";
    EXPECT_NE(
        output_.find("kelvra: run with seed 3 did not finish: it ended "
                     "with exit status 1 and left no message; its log '" +
                     log + "' cannot be written (No space left on device)\n"),
        std::string::npos)
        << output_;
    EXPECT_EQ(output_.find("(see "), std::string::npos) << output_;
    EXPECT_EQ(fs::file_size(log), 0u);
  }
}

// What a run that left no message is said to have done, from its end and
// its log, without a full disk; and the ends GNU parallel's joblog records.
TEST_F(BatchTest, RunsThatLeftNoMessageAreDescribedByTheirEnd) {
  const std::string dir = Path("b");
  fs::create_directories(dir + "/logs");
  const std::string log = kelvra::RunLog(dir, 7);
  EXPECT_EQ(kelvra::FailureMessage(dir, 7, kelvra::RunEnd{0, SIGKILL}),
            "it was ended by signal 9 (Killed) and left no message; its log '" +
                log + "' is missing");
  EXPECT_FALSE(fs::exists(log)) << "the look at the log left a file";
  WriteFile(log, "\n\n");
  EXPECT_EQ(kelvra::FailureMessage(dir, 7, kelvra::RunEnd{126, 0}),
            "it ended with exit status 126 and left no message; its log '" +
                log + "' is empty");
  EXPECT_EQ(ReadFile(log), "\n\n");
  EXPECT_EQ(kelvra::FailureMessage(dir, 7),
            "it left no message; its log '" + log + "' is empty");
  WriteFile(log, "kelvra: cannot read 'd.csv'\nlast words\n");
  EXPECT_EQ(kelvra::FailureMessage(dir, 7, kelvra::RunEnd{1, 0}),
            "cannot read 'd.csv'");

  WriteFile(dir + "/joblog",
            "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\t"
            "Signal\tCommand\n"
            "1\t:\t1.5\t0.1\t0\t0\t1\t0\tkelvra run --seed 41 a\tb "
            "run-41/run > logs/run-41.log 2>&1\n"
            "2\t:\t1.5\t0.1\t0\t0\t0\t15\tkelvra run --seed 42 "
            "run-42/run > logs/run-42.log 2>&1\n"
            "3\t:\t1.5\t0.1\t0\t0\tx\t0\tkelvra run > logs/run-43.log\n"
            "4\t:\t1.5\n");
  const auto ends = kelvra::JoblogEnds(dir + "/joblog");
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends.at(41).Status, 1);
  EXPECT_EQ(ends.at(41).Signal, 0);
  EXPECT_EQ(ends.at(42).Status, 0);
  EXPECT_EQ(ends.at(42).Signal, 15);
  EXPECT_TRUE(kelvra::JoblogEnds(dir + "/none").empty());
}

TEST_F(BatchTest, ProgressLineOnATerminal) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  GpProcess process(scratch_.path(), BatchArgs("batch"), terminal.name(),
                    terminal.master());
  ASSERT_TRUE(process.started());
  ASSERT_TRUE(process.Wait());
  EXPECT_EQ(WEXITSTATUS(process.status()), 0) << process.output();
  const std::string& out = process.output();
  EXPECT_NE(out.find("\rbatch: 0 of 6 runs done, 0 succeeded"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\rbatch: 6 of 6 runs done"), std::string::npos) << out;
  EXPECT_NE(out.find("left"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\033[K"), std::string::npos) << out;  // cleared
}

// A batch of a real-valued problem: its best fitness in shortest form runs
// to 17 digits and more, longer than the columns sized for the built-in
// problem. The table still reads as ten cells a row under its header, and
// with five runs the quartiles are the second, third and fourth of the runs'
// best fitness, as each run's history (run.csv) writes it, character for
// character.
TEST_F(BatchTest, StatsTableOfARealValuedProblemKeepsItsColumnsApart) {
  ASSERT_EQ(Kelvra({"batch", "--runs", "5", "--first-seed", "1", "--jobs", "2",
                    "--problem", "koza-1", "50", "5", "real"}),
            0)
      << output_;
  ASSERT_EQ(Kelvra({"stats", "real"}), 0) << output_;
  const std::vector<std::vector<TableCell>> table = CheckStatsTable(output_);
  ASSERT_EQ(table.size(), 7u) << output_;  // the header, generations 0-5

  // Each run's best fitness per generation, as text.
  std::vector<std::vector<std::string>> best(6);
  for (int seed = 1; seed <= 5; ++seed) {
    const std::vector<std::string> rows = SplitLines(
        ReadFile(Path("real/run-" + std::to_string(seed) + "/run.csv")));
    ASSERT_EQ(rows.size(), 7u);
    for (std::size_t g = 0; g < 6; ++g) {
      const std::string& row = rows[g + 1];
      const std::size_t from = row.find(',', row.find(',') + 1) + 1;
      best[g].push_back(row.substr(from, row.find(',', from) - from));
    }
  }
  bool longer = false;  // than the ten characters the columns once had
  for (std::size_t g = 0; g < 6; ++g) {
    std::sort(best[g].begin(), best[g].end(),
              [](const std::string& a, const std::string& b) {
                return std::strtod(a.c_str(), nullptr) <
                       std::strtod(b.c_str(), nullptr);
              });
    const std::vector<TableCell>& row = table[g + 1];
    ASSERT_EQ(row.size(), 10u);
    EXPECT_EQ(row[0].text, std::to_string(g));
    EXPECT_EQ(row[6].text, best[g][1]) << "best q1, generation " << g;
    EXPECT_EQ(row[7].text, best[g][2]) << "median, generation " << g;
    EXPECT_EQ(row[8].text, best[g][3]) << "q3, generation " << g;
    for (std::size_t c = 6; c <= 8; ++c) longer |= row[c].text.size() >= 10;
  }
  EXPECT_TRUE(longer) << output_;
}

TEST_F(BatchTest, StatsReadsTheBatchAndLeavesOutUnfinishedRuns) {
  ASSERT_EQ(Kelvra(BatchArgs("batch")), 0) << output_;
  // One record says the run did not finish, as after a kill.
  const std::string record = Path("batch/run-5153/run.json");
  std::string text = ReadFile(record);
  text.replace(text.find("\"finished\": true"), 16, "\"finished\": false");
  WriteFile(record, text);
  ASSERT_EQ(Kelvra({"stats", "--json", "s.json", "--csv", "s.csv", "batch"}), 0)
      << output_;
  EXPECT_NE(output_.find("leaving out batch/run-5153/run.json: the run did "
                         "not finish"),
            std::string::npos)
      << output_;
  EXPECT_NE(output_.find("5 runs of population 60, 6 generations"),
            std::string::npos)
      << output_;
  EXPECT_NE(ReadFile(Path("s.json")).find("\"runs\": 5,"), std::string::npos);
  EXPECT_EQ(SplitLines(ReadFile(Path("s.csv"))).size(), 8u);  // header, 0-6
  // A run the manifest lists whose record is gone is named, and counted.
  fs::remove(Path("batch/run-5151/run.json"));
  ASSERT_EQ(Kelvra({"stats", "batch"}), 0) << output_;
  EXPECT_NE(output_.find("leaving out batch/run-5151/run.json: batch.json "
                         "lists the run, but it has no record"),
            std::string::npos)
      << output_;
  EXPECT_NE(output_.find("4 runs of population 60"), std::string::npos)
      << output_;
  EXPECT_NE(output_.find("(over 4 of the 6 runs batch.json lists"),
            std::string::npos)
      << output_;

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  fs::create_directories(Path("empty"));
  const Case cases[] = {
      {{"stats", "empty"}, 1, "no finished run records in empty"},
      {{"stats", "nowhere"}, 1, "nowhere: no such folder"},
      {{"stats", "--z", "1", "batch"}, 2, "--z must lie between 0 and 1"},
      {{"stats", "--plot", "s.gif", "batch"}, 2, ".svg, .png or .pdf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Kelvra(c.args), c.status) << c.message << "\n" << output_;
    EXPECT_NE(output_.find(c.message), std::string::npos) << output_;
  }
}

TEST(BatchScriptTest, SlurmArrayFromTheUnfinishedIndices) {
  EXPECT_EQ(kelvra::IndexRanges({0, 1, 2, 4, 6, 7}), "0-2,4,6-7");
  EXPECT_EQ(kelvra::IndexRanges({9}), "9");
  kelvra::BatchConfiguration batch;
  batch.Population = 500;
  batch.Generations = 51;
  batch.Parameters = {{"MaxCreation", 6}, {"Mutation", 2}};
  batch.Problem = "csv";
  // An empty value is left to its default: --problem-set refuses it.
  batch.ProblemParameters = {{"cases", "/data/my cases.csv"}, {"test", ""}};
  batch.Runs = 30;
  batch.FirstSeed = 1000;
  std::vector<std::uint64_t> all;
  for (std::uint64_t i = 0; i < 30; ++i) all.push_back(i);
  const std::string script =
      kelvra::SbatchScript(batch, "/data/b", "/opt/kelvra", all, 8);
  const std::vector<std::string> lines = SplitLines(script);
  const auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_EQ(lines[0], "#!/bin/bash");
  EXPECT_TRUE(has("#SBATCH --array=0-29%8")) << script;
  EXPECT_TRUE(has("seed=$((1000 + SLURM_ARRAY_TASK_ID))")) << script;
  EXPECT_TRUE(has("#SBATCH --chdir=/data/b")) << script;
  EXPECT_TRUE(
      has("exec /opt/kelvra run --quiet --seed \"$seed\" --problem csv "
          "--problem-set 'cases=/data/my cases.csv' --set MaxCreation=6 --set "
          "Mutation=2 --target 1000 --checkpoint-every 10 500 51 run-$seed/run "
          "> logs/run-$seed.log 2>&1"))
      << script;
  EXPECT_NE(kelvra::SbatchScript(batch, "/data/b", "/opt/kelvra", {3, 4, 9}, 2)
                .find("#SBATCH --array=3-4,9%2\n"),
            std::string::npos);
  // Runs on threads ask for as many processors.
  const std::string threaded =
      kelvra::SbatchScript(batch, "/data/b", "/opt/kelvra", {3}, 2, 4);
  EXPECT_NE(threaded.find("#SBATCH --cpus-per-task=4\n"), std::string::npos);
  EXPECT_NE(threaded.find(" 500 51 --threads 4 run-$seed/run "),
            std::string::npos)
      << threaded;
}

TEST(BatchManifestTest, ReadsBackWhatItWrites) {
  kelvra::BatchConfiguration batch;
  batch.Population = 500;
  batch.Generations = 51;
  batch.Parameters = {{"CreationType", 0}, {"MaxCreation", 6}};
  batch.Target = 900;
  batch.StopOnTarget = true;
  batch.Runs = 3;
  batch.FirstSeed = 77;
  const std::string text = kelvra::ManifestJson(batch, "slurm");
  EXPECT_NE(text.find("\"seeds\": [\n    77,\n    78,\n    79\n  ]"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"engine\": \"slurm\""), std::string::npos);
  const kelvra::BatchConfiguration back =
      kelvra::ParseManifest("batch.json", text);
  EXPECT_EQ(kelvra::BatchDifference(back, batch), "");
  // Only an island batch names its islands.
  EXPECT_EQ(text.find("islands"), std::string::npos);
  batch.Islands = 4;
  batch.Migrate = "every=5,count=2,topology=random,select=best,replace=worst";
  const std::string islands = kelvra::ManifestJson(batch, "local");
  const kelvra::BatchConfiguration islandsBack =
      kelvra::ParseManifest("batch.json", islands);
  EXPECT_EQ(islandsBack.Islands, 4u);
  EXPECT_EQ(islandsBack.Migrate, batch.Migrate);
  EXPECT_EQ(kelvra::BatchDifference(back, batch),
            "--islands is 0 there, 4 here");
  EXPECT_THROW(kelvra::ParseManifest("batch.json", "{\"program\": \"kelvra\"}"),
               kelvra::CommandError);
  // Only a batch that stops after its target names the generations, each
  // run is given them, and a manifest that gives them otherwise is refused.
  EXPECT_EQ(text.find("stop_after_target"), std::string::npos);
  batch.Islands = 0;
  batch.Migrate.clear();
  batch.StopAfterTarget = 6;
  const std::string after = kelvra::ManifestJson(batch, "local");
  EXPECT_NE(after.find("\"stop_after_target\": 6,"), std::string::npos);
  EXPECT_EQ(kelvra::ParseManifest("batch.json", after).StopAfterTarget, 6u);
  EXPECT_EQ(kelvra::BatchDifference(back, batch),
            "--stop-after-target is 0 there, 6 here");
  const std::vector<std::string> args = kelvra::RunArguments(batch, 77);
  const auto at = std::find(args.begin(), args.end(), "--stop-after-target");
  ASSERT_NE(at, args.end());
  EXPECT_EQ(*(at + 1), "6");
  for (const std::string& bad :
       {std::string("\"stop_on_target\": false,\n  \"stop_after_target\": 6"),
        std::string("\"stop_on_target\": true,\n  \"stop_after_target\": 0"),
        std::string(
            "\"stop_on_target\": true,\n  \"stop_after_target\": -2")}) {
    std::string text = after;
    const std::size_t from = text.find("\"stop_on_target\"");
    const std::size_t to = text.find(",\n", text.find("\"stop_after_target\""));
    text.replace(from, to - from, bad);
    EXPECT_THROW(kelvra::ParseManifest("batch.json", text),
                 kelvra::CommandError)
        << text;
  }
}

}  // namespace
