// kelvra's own outputs, recorded once from seeded runs of the kelvra program
// and compared on every test run: a run's summary line, history, record and
// checkpoint; the same run taken up from the recorded checkpoint and carried
// to more generations; show in every format and its check; eval; a batch's
// manifest and the statistics of its runs. Set GP_GOLDEN_RECORD=1 and run
// this program itself (never under ctest, where the variable fails the
// tests) to write the files afresh instead of comparing (only when a change
// is meant to alter the output, and said so).
//
// What a run decides is compared exactly. What it does not decide is masked:
// the program's version, and the seconds a run took. A newer program may add
// to its JSON files and checkpoints what older ones did not write (members
// of an object; setting lines, which checkpoint readers keep as they are),
// but every recorded member and line must still be there, with its value,
// in its order.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/kelvra_process.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const std::string GoldenDir = std::string(GP_GOLDEN_DIR) + "/kelvra";

bool Recording() { return GoldenRecording(); }

// Members whose values no seed decides.
bool Masked(const std::string& key) {
  return key == "version" || key == "wall_seconds";
}

// Why `actual` does not hold everything `golden` holds ("" when it does):
// equal scalars, arrays of the same length whose elements match in turn,
// objects with every golden member (masked ones aside) matching in the
// golden order, more members allowed.
std::string Mismatch(const Json& golden, const Json& actual,
                     const std::string& where) {
  if (golden.is_object()) {
    if (!actual.is_object()) return where + ": not an object";
    auto next = actual.begin();
    for (auto member = golden.begin(); member != golden.end(); ++member) {
      while (next != actual.end() && next.key() != member.key()) ++next;
      if (next == actual.end()) {
        return where + ": member '" + member.key() +
               "' missing or out of order";
      }
      if (!Masked(member.key())) {
        const std::string why =
            Mismatch(member.value(), next.value(), where + "." + member.key());
        if (!why.empty()) return why;
      }
      ++next;
    }
    return "";
  }
  if (golden.is_array()) {
    if (!actual.is_array() || actual.size() != golden.size()) {
      return where + ": not an array of " + std::to_string(golden.size());
    }
    for (std::size_t i = 0; i < golden.size(); ++i) {
      const std::string why =
          Mismatch(golden[i], actual[i], where + "[" + std::to_string(i) + "]");
      if (!why.empty()) return why;
    }
    return "";
  }
  // 1000 and 1000.0 are different texts: the type is part of the value.
  if (golden != actual || golden.type() != actual.type()) {
    return where + ": " + actual.dump() + " where " + golden.dump() +
           " was recorded";
  }
  return "";
}

// A checkpoint line with what no seed decides cut off: the writing program's
// version, the seconds spent, and the checksum over both.
std::string MaskCheckpointLine(const std::string& line) {
  for (const char* prefix : {"program ", "setting wall-seconds ", "crc32c "}) {
    const std::string start = prefix;
    if (line.compare(0, start.size(), start) == 0) return start + "*";
  }
  return line;
}

std::string CheckpointMismatch(const std::string& golden,
                               const std::string& actual) {
  const std::vector<std::string> want = SplitLines(golden);
  const std::vector<std::string> got = SplitLines(actual);
  std::size_t w = 0;
  for (std::size_t g = 0; g < got.size(); ++g) {
    const std::string line = MaskCheckpointLine(got[g]);
    if (w < want.size() && line == MaskCheckpointLine(want[w])) {
      ++w;
    } else if (line.compare(0, 8, "setting ") != 0) {
      return "line " + std::to_string(g + 1) + " '" + got[g] +
             "' where the recording has '" +
             (w < want.size() ? want[w] : std::string("(its end)")) + "'";
    }
  }
  if (w < want.size()) return "recorded line '" + want[w] + "' missing";
  return "";
}

enum class Kind { Text, Json, Checkpoint };

// Compares `actual` with the golden file `name`, or records it.
void ExpectGolden(const std::string& name, const std::string& actual,
                  Kind kind = Kind::Text) {
  const std::string path = GoldenDir + "/" + name;
  if (Recording()) {
    WriteFile(path, actual);
    return;
  }
  ASSERT_TRUE(FileExists(path)) << path;
  const std::string golden = ReadFile(path);
  switch (kind) {
    case Kind::Text:
      EXPECT_TRUE(golden == actual)
          << name << " differs from the recorded file; it is now:\n"
          << actual;
      break;
    case Kind::Json: {
      const Json parsed = Json::parse(actual, nullptr, false);
      ASSERT_FALSE(parsed.is_discarded()) << name << ":\n" << actual;
      EXPECT_EQ(Mismatch(Json::parse(golden), parsed, name), "");
      break;
    }
    case Kind::Checkpoint:
      EXPECT_EQ(CheckpointMismatch(golden, actual), "") << name;
      break;
  }
}

void ExpectGoldenFile(const std::string& golden, const std::string& file,
                      Kind kind = Kind::Text) {
  ASSERT_TRUE(FileExists(file)) << file;
  ExpectGolden(golden, ReadFile(file), kind);
}

// Runs kelvra and expects it to succeed with nothing on standard error.
std::string Succeed(const std::vector<std::string>& arguments) {
  const KelvraFinished finished = RunKelvra(arguments);
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(finished.err, "");
  return finished.out;
}

// Runs beside the default gp.ini, so that kelvra names no other source of
// its parameters on standard error.
class KelvraGoldenTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    WriteFile("gp.ini", DefaultIniText);
  }
};

// 60 members over 6 generations, ramped half and half, mutation stride 3.
const std::vector<std::string> RunLine = {"run",
                                          "60",
                                          "6",
                                          "run",
                                          "--seed",
                                          "7",
                                          "--set",
                                          "CreationType=2",
                                          "--set",
                                          "Mutation=3",
                                          "--checkpoint-every",
                                          "4",
                                          "-q"};

// Runs `arguments` and expects the recorded files of RunLine.
void ExpectRecordedRun(const std::vector<std::string>& arguments) {
  ExpectGolden("run.out", Succeed(arguments));
  ExpectGoldenFile("run.dat", "run.dat");
  ExpectGoldenFile("runb.dat", "runb.dat");
  ExpectGoldenFile("run.csv", "run.csv");
  ExpectGoldenFile("run.json", "run.json", Kind::Json);
  ExpectGoldenFile("run.ckpt", "run.ckpt", Kind::Checkpoint);
}

TEST_F(KelvraGoldenTest, RunWritesTheRecordedFiles) {
  ExpectRecordedRun(RunLine);
}

// The default breeding settings given explicitly change nothing: the run
// and a batch write the recorded files.
const std::vector<std::string> DefaultBreeding = {
    "--breed", "loop=steady",    "--breed", "selection=tournament",
    "--breed", "tournament=5",   "--breed", "crossover=1",
    "--breed", "reproduction=0", "--breed", "mutation=0.0",
    "--breed", "elitism=0"};

TEST_F(KelvraGoldenTest, DefaultBreedingGivenExplicitlyWritesTheRecordedFiles) {
  if (Recording()) return;
  std::vector<std::string> run = RunLine;
  run.insert(run.end(), DefaultBreeding.begin(), DefaultBreeding.end());
  ExpectRecordedRun(run);
  EXPECT_EQ(ReadFile("run.json").find("breeding"), std::string::npos);
  EXPECT_EQ(ReadFile("run.ckpt").find("breed"), std::string::npos);
  std::vector<std::string> batch = {
      "batch",        "100",  "8",      "batch", "--runs", "6",
      "--first-seed", "1000", "--jobs", "2",     "-q"};
  batch.insert(batch.end(), DefaultBreeding.begin(), DefaultBreeding.end());
  ExpectGolden("batch.out", Succeed(batch));
  ExpectGoldenFile("batch.json", "batch/batch.json", Kind::Json);
  ExpectGoldenFile("batch_run-1003.json", "batch/run-1003/run.json",
                   Kind::Json);
  EXPECT_EQ(ReadFile("batch/batch.json").find("breeding"), std::string::npos);
}

// The recorded checkpoint, written by the program the files were recorded
// with, is taken up and carried on to 9 generations.
TEST_F(KelvraGoldenTest, RecordedCheckpointResumesToTheRecordedFiles) {
  if (Recording()) Succeed(RunLine);
  for (const char* name : {"run.ckpt", "run.dat", "runb.dat", "run.csv"}) {
    if (!Recording()) fs::copy_file(GoldenDir + "/" + name, name);
  }
  ExpectGolden("resumed.out",
               Succeed({"resume", "--generations", "9", "-q", "run.ckpt"}));
  ExpectGoldenFile("resumed.dat", "run.dat");
  ExpectGoldenFile("resumedb.dat", "runb.dat");
  ExpectGoldenFile("resumed.csv", "run.csv");
  ExpectGoldenFile("resumed.json", "run.json", Kind::Json);
  ExpectGoldenFile("resumed.ckpt", "run.ckpt", Kind::Checkpoint);
}

// show and eval read the recorded best-trees file and a program text.
TEST_F(KelvraGoldenTest, ShowAndEvalPrintTheRecordedText) {
  const std::string bestTrees = "runb.dat";
  if (!Recording()) fs::copy_file(GoldenDir + "/" + bestTrees, bestTrees);
  if (Recording()) Succeed(RunLine);
  for (const char* format : {"prefix", "infix", "dot", "json"}) {
    ExpectGolden(std::string("show_all.") + format,
                 Succeed({"show", "--all", "--format", format, bestTrees}));
  }
  ExpectGolden("show_best.json",
               Succeed({"show", "--format", "json", bestTrees}));
  ExpectGolden("show_record2.infix", Succeed({"show", "--record", "2",
                                              "--format", "infix", bestTrees}));
  ExpectGolden("show_check.out",
               Succeed({"show", "--check", "--all", bestTrees}));
  ExpectGolden(
      "eval.out",
      Succeed({"eval", "( ( + ( * X ( % X X ) ) ( - ( * X X ) X ) ) )"}));
}

TEST_F(KelvraGoldenTest, BatchAndItsStatisticsGiveTheRecordedFiles) {
  ExpectGolden("batch.out",
               Succeed({"batch", "100", "8", "batch", "--runs", "6",
                        "--first-seed", "1000", "--jobs", "2", "-q"}));
  ExpectGoldenFile("batch.json", "batch/batch.json", Kind::Json);
  ExpectGoldenFile("batch_run-1003.json", "batch/run-1003/run.json",
                   Kind::Json);
  ExpectGolden("stats.out", Succeed({"stats", "batch", "--csv", "stats.csv",
                                     "--json", "stats.json"}));
  ExpectGoldenFile("stats.csv", "stats.csv");
  ExpectGoldenFile("stats.json", "stats.json", Kind::Json);
  ExpectGolden("stats_target900.out",
               Succeed({"stats", "batch", "--target", "900", "--z", "0.9"}));
}

// One seeded run of each problem family, bred with settings other than the
// defaults: the default breeding has a fast loop of its own, so these hold
// the general loops (steady-state and generational, tournaments of other
// sizes, mutation, reproduction, elitism) and each family's evaluator to a
// recording. A record names its breeding only when it is not the default,
// which shows that the general loop ran.
TEST_F(KelvraGoldenTest, EachProblemFamilyBredTheGeneralWayGivesItsFiles) {
  WriteFile("cases.csv",
            "x,z,y\n0,1,1\n1,2,3.5\n2,0.5,6\n3,-1,8\n-1,3,1.25\n0.5,0,"
            "0.75\n");
  const struct {
    const char* name;
    std::vector<std::string> options;
  } families[] = {
      {"koza-1",
       {"--problem", "koza-1", "--breed", "tournament=7", "--breed",
        "crossover=0.9", "--breed", "mutation=0.1"}},
      {"multiplexer-6",
       {"--problem", "multiplexer-6", "--breed", "loop=generational", "--breed",
        "elitism=2", "--breed", "crossover=0.9", "--breed",
        "reproduction=0.1"}},
      {"santa-fe-ant",
       {"--problem", "santa-fe-ant", "--breed", "tournament=4", "--breed",
        "crossover=0.8", "--breed", "mutation=0.2"}},
      {"data",
       {"--problem", "data", "--problem-set", "file=cases.csv", "--breed",
        "loop=generational", "--breed", "tournament=3"}},
  };
  for (const auto& family : families) {
    SCOPED_TRACE(family.name);
    std::vector<std::string> run = {"run",    "60", "8", "r",
                                    "--seed", "11", "-q"};
    run.insert(run.end(), family.options.begin(), family.options.end());
    const std::string golden = std::string("family_") + family.name;
    ExpectGolden(golden + ".out", Succeed(run));
    ExpectGoldenFile(golden + ".dat", "r.dat");
    ExpectGoldenFile(golden + "b.dat", "rb.dat");
    ExpectGoldenFile(golden + ".csv", "r.csv");
    ExpectGoldenFile(golden + ".json", "r.json", Kind::Json);
    EXPECT_NE(ReadFile("r.json").find("\"breeding\""), std::string::npos);
  }
}

// The comparison itself: what it lets pass and what it catches.
TEST(KelvraGoldenCompareTest, JsonMaySayMoreButNotOtherwise) {
  const Json golden = Json::parse(
      R"({"version": "1", "seed": 7, "best": {"fitness": 474}, "t": 1000})");
  const struct {
    const char* actual;
    bool passes;
  } cases[] = {
      {R"({"version": "2", "seed": 7, "best": {"fitness": 474}, "t": 1000})",
       true},
      {R"({"version": "1", "seed": 7, "problem": "q",
           "best": {"fitness": 474, "test": 3}, "t": 1000})",
       true},
      {R"({"version": "1", "seed": 8, "best": {"fitness": 474}, "t": 1000})",
       false},
      {R"({"version": "1", "best": {"fitness": 474}, "seed": 7, "t": 1000})",
       false},
      {R"({"version": "1", "seed": 7, "best": {"fitness": 474}, "t": 1000.0})",
       false},
      {R"({"version": "1", "seed": 7, "best": {}, "t": 1000})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Mismatch(golden, Json::parse(c.actual), "").empty(), c.passes)
        << c.actual;
  }
}

TEST(KelvraGoldenCompareTest, CheckpointMayGainSettingsOnly) {
  const std::string golden =
      "kelvra-checkpoint 1\nprogram 0.2.0\nsetting name r\n"
      "setting wall-seconds 0.5\ngeneration 3\nend\ncrc32c 0a0b0c0d\n";
  EXPECT_EQ(CheckpointMismatch(
                golden,
                "kelvra-checkpoint 1\nprogram 0.3.0\nsetting name r\n"
                "setting problem q\nsetting wall-seconds 9.25\ngeneration 3\n"
                "end\ncrc32c 11223344\n"),
            "");
  EXPECT_NE(CheckpointMismatch(golden,
                               "kelvra-checkpoint 1\nprogram 0.2.0\n"
                               "setting name r\nsetting wall-seconds 0.5\n"
                               "generation 4\nend\ncrc32c 0a0b0c0d\n"),
            "");
  EXPECT_NE(CheckpointMismatch(golden,
                               "kelvra-checkpoint 1\nprogram 0.2.0\n"
                               "setting name r\nsetting wall-seconds 0.5\n"
                               "generation 3\nend\n"),
            "");
  EXPECT_NE(CheckpointMismatch(golden,
                               "kelvra-checkpoint 1\nprogram 0.2.0\n"
                               "setting name r\nsetting wall-seconds 0.5\n"
                               "generation 3\nmembers 2\nend\ncrc32c 0\n"),
            "");
}

}  // namespace
