// Every kelvra command on a problem of each value type (the built-in uint32
// problem, and the test problems of problems/test_problems.h, real and
// Boolean), through a kelvra of the tests' own: runs, checkpoints and
// resumes, show and eval, batches and their statistics, and the problems
// list. Constants of the real problem come back bit-exact through show,
// eval and resume.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/kelvra_process.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct ProblemCase {
  const char* name;
  const char* order;  // as the record says it
  double success;     // the problem's own success fitness
};

void PrintTo(const ProblemCase& c, std::ostream* out) { *out << c.name; }

const ProblemCase Problems[] = {
    {"quartic-uint32", "higher", 1000},
    {"test-quartic-real", "lower", 0.01},
    {"test-mux6", "higher", 64},
};

class ProblemCommandsTest : public TempDirTest,
                            public ::testing::WithParamInterface<ProblemCase> {
 protected:
  // Runs kelvra and expects success.
  std::string Succeed(const std::vector<std::string>& arguments) {
    const KelvraFinished finished = RunKelvra(arguments);
    EXPECT_EQ(finished.status, 0) << finished.err;
    return finished.out;
  }
  json ReadJson(const std::string& path) { return json::parse(ReadFile(path)); }
};

TEST_P(ProblemCommandsTest, RunResumeShowAndEvalMeasureAsTheRunDid) {
  const ProblemCase& c = GetParam();
  const std::vector<std::string> problem = {"--problem", c.name};
  const auto with = [&](std::vector<std::string> words) {
    words.insert(words.begin() + 1, problem.begin(), problem.end());
    return words;
  };
  // An uninterrupted run of 6 generations, and one of 3 carried on to 6 from
  // its checkpoint: the same files.
  Succeed(with({"run", "--seed", "11", "-q", "80", "6", "whole"}));
  Succeed(with({"run", "--seed", "11", "-q", "--checkpoint-every", "1", "80",
                "3", "part"}));
  const json partRecord = ReadJson("part.json");
  EXPECT_EQ(partRecord["problem"]["name"], c.name);
  EXPECT_EQ(partRecord["problem"]["order"], c.order);
  EXPECT_EQ(partRecord["target"].get<double>(), c.success);
  // The checkpoint names the problem, so resume needs no --problem.
  Succeed({"resume", "--generations", "6", "-q", "part.ckpt"});
  EXPECT_TRUE(ReadFile("whole.dat") == ReadFile("part.dat"));
  EXPECT_TRUE(ReadFile("wholeb.dat") == ReadFile("partb.dat"));
  EXPECT_TRUE(ReadFile("whole.csv") == ReadFile("part.csv"));
  json whole = ReadJson("whole.json"), part = ReadJson("part.json");
  EXPECT_EQ(whole["best"], part["best"]);
  EXPECT_EQ(whole["problem"], part["problem"]);

  // show finds the problem in the record beside the best-trees file, and
  // its check measures every record as the run did.
  EXPECT_EQ(Succeed({"show", "--check", "--all", "wholeb.dat"}),
            "wholeb.dat: 8 records agree with their programs\n");
  const std::string prefix = Succeed({"show", "wholeb.dat"});
  EXPECT_EQ(prefix, whole["best"]["prefix"].get<std::string>() + "\n");

  // eval reads the printed program back, constants and all, and gives the
  // recorded fitness to the last bit.
  const json evaluated = json::parse(
      Succeed(with({"eval", "--json", prefix.substr(0, prefix.size() - 1)})));
  EXPECT_EQ(evaluated["problem"], c.name);
  EXPECT_EQ(evaluated["fitness"], whole["best"]["fitness"]);
  // The best of the run succeeds when some generation reached the target.
  EXPECT_EQ(evaluated["success"].get<bool>(),
            !whole["target_generation"].is_null());
  ASSERT_TRUE(evaluated["cases"].is_array());
  for (const json& row : evaluated["cases"]) {
    EXPECT_TRUE(row["inputs"].is_array()) << row;
    for (const char* key : {"output", "target", "error"}) {
      EXPECT_TRUE(row.contains(key)) << row;
    }
  }
  // gnuplot charts the history of every problem, real errors included.
  Succeed({"plot", "whole.csv"});
  EXPECT_TRUE(FileExists("whole.svg"));

  EXPECT_EQ(evaluated.contains("test_cases"),
            std::string(c.name) == "test-quartic-real");
  if (evaluated.contains("test_cases")) {
    EXPECT_EQ(evaluated["test_fitness"], whole["best"]["test_fitness"]);
  }
}

TEST_P(ProblemCommandsTest, BatchCountsSuccessesByTheProblemsOwnSuccess) {
  const ProblemCase& c = GetParam();
  const std::string summary =
      Succeed({"batch", "--problem", c.name, "60", "4", "b", "--runs", "3",
               "--first-seed", "7", "--jobs", "2", "-q"});
  const json manifest = ReadJson("b/batch.json");
  EXPECT_EQ(manifest["problem"]["name"], c.name);
  int reached = 0;
  for (int seed = 7; seed < 10; ++seed) {
    const json record = ReadJson("b/run-" + std::to_string(seed) + "/run.json");
    EXPECT_EQ(record["problem"]["name"], c.name);
    EXPECT_EQ(record["target"].get<double>(), c.success);
    const double best = record["best"]["fitness"].get<double>();
    const bool lower = std::string(c.order) == "lower";
    reached += lower ? best <= c.success : best >= c.success;
  }
  EXPECT_NE(
      summary.find(", " + std::to_string(reached) + " reached the target "),
      std::string::npos)
      << summary;
  // The statistics read the batch, and name the problem unless it is the
  // default.
  const std::string stats = Succeed({"stats", "b"});
  EXPECT_EQ(stats.rfind("3 runs of " + std::string(c.name), 0) == 0,
            std::string(c.name) != "quartic-uint32")
      << stats;
  EXPECT_NE(stats.find("Successes: " + std::to_string(reached) + " of 3"),
            std::string::npos)
      << stats;
  // --problem asks for records of that problem.
  const KelvraFinished other = RunKelvra(
      {"stats", "--problem",
       std::string(c.name) == "test-mux6" ? "quartic-uint32" : "test-mux6",
       "b"});
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("the records in b are of " + std::string(c.name)),
            std::string::npos)
      << other.err;
}

INSTANTIATE_TEST_SUITE_P(EachValueType, ProblemCommandsTest,
                         ::testing::ValuesIn(Problems),
                         [](const ::testing::TestParamInfo<ProblemCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

using KelvraProblemsTest = TempDirTest;

TEST_F(KelvraProblemsTest, StatsRefusesAFolderOfTwoProblemsNamingBoth) {
  fs::create_directory("runs");
  ASSERT_EQ(RunKelvra({"run", "--seed", "1", "-q", "20", "1", "runs/a"}).status,
            0);
  ASSERT_EQ(RunKelvra({"run", "--problem", "test-mux6", "--seed", "1", "-q",
                       "20", "1", "runs/b"})
                .status,
            0);
  const KelvraFinished refused = RunKelvra({"stats", "runs"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "kelvra: mixed problems: quartic-uint32 in runs/a.json but "
            "test-mux6 in runs/b.json\n");
}

TEST_F(KelvraProblemsTest, UnknownProblemsAndKeysAreRefusedWithWhatThereIs) {
  const struct {
    std::vector<std::string> arguments;
    const char* says;
  } cases[] = {
      {{"run", "--problem", "quartic", "10", "1", "r"},
       "kelvra: --problem: no problem 'quartic'; the problems are "
       "quartic-uint32, test-quartic-real, test-mux6\n"},
      {{"eval", "--problem", "test-quartic-real", "--problem-set", "size=3",
        "X"},
       "kelvra: --problem-set 'size=3': no key 'size'; the keys of "
       "test-quartic-real are points\n"},
      {{"batch", "--problem", "test-mux6", "--problem-set", "points=3", "10",
        "1", "b", "--runs", "1"},
       "kelvra: --problem-set 'points=3': no key 'points'; the keys of "
       "test-mux6 are none\n"},
      {{"run", "--problem", "test-quartic-real", "--problem-set", "points=3\n4",
        "10", "1", "r"},
       "kelvra: --problem-set 'points=3\\x0A4': a setting cannot hold a line "
       "end\n"},
  };
  for (const auto& c : cases) {
    const KelvraFinished refused = RunKelvra(c.arguments);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err.substr(0, refused.err.find('\n') + 1), c.says);
    EXPECT_FALSE(FileExists("r.dat"));
    EXPECT_FALSE(FileExists("b"));
  }
  // A value the problem refuses is an error of the run, not of its usage.
  const KelvraFinished bad =
      RunKelvra({"run", "--problem", "test-quartic-real", "--problem-set",
                 "points=1", "10", "1", "r"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err,
            "kelvra: test-quartic-real: points: expected a whole number from 2 "
            "to 1000, found '1'\n");
}

TEST_F(KelvraProblemsTest, ProblemsListsTheRegistry) {
  const KelvraFinished listed = RunKelvra({"problems"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::vector<std::string> lines = SplitLines(listed.out);
  ASSERT_EQ(lines.size(), 4u) << listed.out;
  EXPECT_EQ(lines[1].substr(0, 64),
            "quartic-uint32    uint32   10        fitness >= 1000   x^4 + x^3");
  EXPECT_EQ(lines[2].substr(0, 64),
            "test-quartic-real real     20+19     fitness <= 0.01   x^4 + x^3");
  EXPECT_EQ(lines[3].substr(0, 50),
            "test-mux6         boolean  64        fitness >= 64");
  const KelvraFinished described =
      RunKelvra({"problems", "test-quartic-real", "--problem-set", "points=5"});
  ASSERT_EQ(described.status, 0) << described.err;
  EXPECT_NE(described.out.find("cases       5 training, 4 test\n"),
            std::string::npos)
      << described.out;
  EXPECT_NE(described.out.find("constants   2001, from -1 to 1\n"),
            std::string::npos)
      << described.out;
}

// A constant's shortest text reads back as exactly that constant: 0.3 is not
// one (index 1300 is 0.30000000000000004), so it is refused.
TEST_F(KelvraProblemsTest, EvalReadsConstantsBitForBit) {
  const std::vector<std::string> real = {"eval", "--json", "--problem",
                                         "test-quartic-real"};
  auto with = [&](const std::string& program) {
    std::vector<std::string> words = real;
    words.push_back(program);
    return words;
  };
  const KelvraFinished exact = RunKelvra(with("( + X 0.30000000000000004 )"));
  ASSERT_EQ(exact.status, 0) << exact.err;
  const json result = json::parse(exact.out);
  // x + (1300 / 1000 - 1) at x = -1, the first training point.
  EXPECT_EQ(result["cases"][0]["output"].get<double>(),
            -1 + (1300 / 1000.0 - 1));
  const KelvraFinished near = RunKelvra(with("( + X 0.3 )"));
  EXPECT_EQ(near.status, 1);
  EXPECT_NE(near.err.find("expected a terminal (X or a constant) or '(', "
                          "found '0.3'"),
            std::string::npos)
      << near.err;
}

}  // namespace
