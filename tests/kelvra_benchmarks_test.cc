// The benchmark problems through the kelvra program: every problem of the
// tables is registered and sets up, known programs score what the
// definitions give by hand, every command refuses bad problem inputs (a
// data file, a trail, a setting), and regression on CSV data refuses
// changed files.

#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/checkpoint.h"
#include "kernel/registry.h"
#include "problems/benchmarks/classic.h"
#include "tests/kelvra_process.h"
#include "tests/test_util.h"

namespace {

using KelvraBenchmarksTest = TempDirTest;

nlohmann::json EvalJson(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {"eval", "--json"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const KelvraFinished done = RunKelvra(words);
  EXPECT_EQ(done.status, 0) << done.err;
  return nlohmann::json::parse(done.out, nullptr, false);
}

TEST_F(KelvraBenchmarksTest, EveryProblemOfTheTablesRuns) {
  benchmarks::RegisterBenchmarkProblems();
  const std::vector<std::string> names = ProblemNames();
  ClearProblems();
  // 52 regression problems, 5 Boolean ones, the ant and data.
  ASSERT_EQ(names.size(), 59u);
  for (const std::string& name : names) {
    if (name == "data") continue;
    const KelvraFinished run =
        RunKelvra({"run", "--problem", name, "--seed", "7", "4", "1", "r"});
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    EXPECT_NE(ReadFile("r.json").find("\"finished\": true"), std::string::npos)
        << name;
  }
}

TEST_F(KelvraBenchmarksTest, KnownProgramsScoreTheHandCountedFitness) {
  struct Case {
    std::vector<std::string> arguments;
    double fitness;
    unsigned hits;
    bool success;
  };
  const Case cases[] = {
      {{"--problem", "multiplexer-6",
        "( IF A0 ( IF A1 D3 D1 ) ( IF A1 D2 D0 ) )"},
       64,
       64,
       true},
      // D0 is right on the 16 cases of address 0 and half of the other 48.
      {{"--problem", "multiplexer-6", "D0"}, 40, 40, false},
      {{"--problem", "even-3-parity",
        "( OR ( AND ( AND ( OR D0 D1 ) ( NAND D0 D1 ) ) D2 ) ( NOR ( AND ( OR "
        "D0 D1 ) ( NAND D0 D1 ) ) D2 ) )"},
       8,
       8,
       true},
      {{"--problem", "even-3-parity", "D0"}, 4, 4, false},
      {{"--problem", "koza-1",
        "( + ( * ( * x x ) ( * x x ) ) ( + ( * x ( * x x ) ) ( + ( * x x ) x "
        ") ) )"},
       0,
       20,
       true},
      // The ant follows the trail for 11 pellets, then only turns.
      {{"--problem", "santa-fe-ant", "( IF-FOOD-AHEAD MOVE RIGHT )"},
       11,
       11,
       false},
      // Three east, RIGHT, one south: the fifth step is the last.
      {{"--problem", "santa-fe-ant", "--problem-set", "steps=5",
        "( IF-FOOD-AHEAD MOVE RIGHT )"},
       4,
       4,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const nlohmann::json out = EvalJson(c.arguments);
    ASSERT_TRUE(out.is_object());
    EXPECT_EQ(out["problem"], c.arguments[1]);
    EXPECT_EQ(out["fitness"].get<double>(), c.fitness);
    EXPECT_EQ(out["hits"].get<unsigned>(), c.hits);
    EXPECT_EQ(out["success"].get<bool>(), c.success);
  }
}

TEST_F(KelvraBenchmarksTest, RegressionCasesAndErrorsFollowTheDefinitions) {
  // keijzer-1: training E[-1, 1, 0.1], test E[-1, 1, 0.001].
  const nlohmann::json out = EvalJson({"--problem", "keijzer-1", "( neg x )"});
  ASSERT_EQ(out["cases"].size(), 21u);
  ASSERT_EQ(out["test_cases"].size(), 2001u);
  double sum = 0;
  unsigned hits = 0;
  for (int i = 0; i <= 20; ++i) {
    const nlohmann::json& c = out["cases"][static_cast<std::size_t>(i)];
    const double x = -1 + 0.1 * i;
    EXPECT_NEAR(c["inputs"][0].get<double>(), x, 1e-12);
    const double target = 0.3 * x * std::sin(2 * 3.14159265358979323846 * x);
    EXPECT_NEAR(c["target"].get<double>(), target, 1e-12);
    const double error = std::fabs(-x - target);
    sum += error;
    hits += error <= 0.01;
  }
  EXPECT_NEAR(out["fitness"].get<double>(), sum, 1e-9);
  EXPECT_EQ(out["hits"].get<unsigned>(), hits);  // at x = 0 alone
  EXPECT_EQ(hits, 1u);

  // inv of 0 is infinite: the capped error, whatever the target.
  const nlohmann::json capped =
      EvalJson({"--problem", "keijzer-6", "( inv ( + x ( neg x ) ) )"});
  EXPECT_EQ(capped["cases"][0]["error"].get<double>(), 1e15);
  EXPECT_EQ(capped["fitness"].get<double>(), 50 * 1e15);

  // Drawn sets are the same in every process.
  const nlohmann::json again = EvalJson({"--problem", "korns-12", "x1"});
  const nlohmann::json first = EvalJson({"--problem", "korns-12", "x1"});
  EXPECT_EQ(again["cases"], first["cases"]);
  EXPECT_EQ(again["cases"].size(), 10000u);
}

TEST_F(KelvraBenchmarksTest, FunctionSetsAreChosenByNameOrList) {
  const KelvraFinished refused =
      RunKelvra({"eval", "--problem", "koza-1", "( neg x )"});
  EXPECT_EQ(refused.status, 1);  // neg is not in the koza set
  const nlohmann::json keijzer =
      EvalJson({"--problem", "koza-1", "--problem-set", "functions=keijzer",
                "( neg x )"});
  EXPECT_TRUE(keijzer.is_object());
  const nlohmann::json listed = EvalJson(
      {"--problem", "koza-1", "--problem-set", "functions=+,neg", "( neg x )"});
  EXPECT_TRUE(listed.is_object());
  const KelvraFinished unknown =
      RunKelvra({"eval", "--problem", "koza-1", "--problem-set",
                 "functions=+,sine", "x"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("'sine'"), std::string::npos) << unknown.err;
}

TEST_F(KelvraBenchmarksTest, DataProblemFitsTheFilesColumnsByName) {
  WriteFile("d.csv",
            "\xEF\xBB\xBF"
            "a,b,y\r\n1,2,3\r\n2,3,5.5\r\n");
  WriteFile("t.csv", "y,b,a\n10,4,6\n");
  const nlohmann::json out =
      EvalJson({"--problem", "data", "--problem-set", "file=d.csv",
                "--problem-set", "test=t.csv", "( + a b )"});
  // Outputs 3 and 5 against 3 and 5.5; on the test case 10 against 10.
  EXPECT_EQ(out["fitness"].get<double>(), 0.5);
  EXPECT_EQ(out["hits"].get<unsigned>(), 1u);
  EXPECT_EQ(out["success"].get<bool>(), false);
  EXPECT_EQ(out["cases"][1]["inputs"], nlohmann::json::parse("[2, 3]"));
  EXPECT_EQ(out["test_fitness"].get<double>(), 0);
  const KelvraFinished text =
      RunKelvra({"eval", "--problem", "data", "--problem-set", "file=d.csv",
                 "--problem-set", "target=a", "( * y b )"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("infix    y * b"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("b    y"), std::string::npos) << text.out;
}

// What eval counts as a hit: an error of exactly the tolerance 0.01 is one,
// the next double above it is not.
TEST_F(KelvraBenchmarksTest, AHitIsAnErrorOfAtMostTheTolerance) {
  char above[32];
  char below[32];
  std::snprintf(above, sizeof above, "%.17g", std::nextafter(0.01, 1.0));
  std::snprintf(below, sizeof below, "%.17g", std::nextafter(0.01, 0.0));
  WriteFile("d.csv", std::string("x,y\n0,0.01\n0,") + above + "\n0," + below +
                         "\n0,-0.01\n0,-" + above + "\n");
  const nlohmann::json out =
      EvalJson({"--problem", "data", "--problem-set", "file=d.csv", "x"});
  ASSERT_EQ(out["cases"].size(), 5u);
  EXPECT_EQ(out["cases"][1]["error"].get<double>(), std::nextafter(0.01, 1.0));
  EXPECT_EQ(out["hits"].get<unsigned>(), 3u);
}

TEST_F(KelvraBenchmarksTest, BadProblemInputsAreRefusedByEveryCommand) {
  WriteFile("d.csv", "x,y\n1,2\n2,4\n");
  WriteFile("bad.csv", "x,y\n1,2\n3,abc\n");
  WriteFile("onecol.csv", "y\n1\n2\n3\n");
  WriteFile("quoted.csv", "x,y\n\"1,5\",2\n");
  WriteFile("nofood.txt", "-.-\n---\n");
  struct Case {
    std::vector<std::string> problem;  // --problem and --problem-set
    int status;
    std::string says;  // the first line of standard error
  };
  const Case cases[] = {
      {{"--problem", "data", "--problem-set", "file=bad.csv"},
       1,
       "kelvra: data: bad.csv:3:3: column 'y': expected a number, found "
       "'abc'"},
      // No column is left for a variable: the terminal set would be empty.
      {{"--problem", "data", "--problem-set", "file=onecol.csv"},
       1,
       "kelvra: data: onecol.csv: expected a column for a variable besides "
       "the target 'y', found no other column"},
      {{"--problem", "data", "--problem-set", "file=onecol.csv",
        "--problem-set", "functions=add,mul"},
       1,
       "kelvra: data: onecol.csv: expected a column for a variable besides "
       "the target 'y', found no other column"},
      // A quoted comma stays in its cell: two cells, the first no number.
      {{"--problem", "data", "--problem-set", "file=quoted.csv"},
       1,
       "kelvra: data: quoted.csv:2:1: column 'x': expected a number, found "
       "'1,5'"},
      {{"--problem", "data", "--problem-set", "file=d.csv", "--problem-set",
        "target="},
       2,
       "kelvra: --problem-set: 'target=': an empty value is not allowed; "
       "leave the setting out for the parameter's default"},
      {{"--problem", "data", "--problem-set", "file=d.csv", "--problem-set",
        "functions=add,sin,add"},
       1,
       "kelvra: data: functions: the primitive 'add' is listed twice"},
      {{"--problem", "santa-fe-ant", "--problem-set", "trail=nofood.txt"},
       1,
       "kelvra: santa-fe-ant: trail: nofood.txt: expected food ('#') on the "
       "trail, found none"},
  };
  for (const Case& c : cases) {
    // problems takes the name as its argument, the others --problem.
    std::vector<std::string> problems = {"problems", c.problem[1]};
    problems.insert(problems.end(), c.problem.begin() + 2, c.problem.end());
    std::vector<std::vector<std::string>> commands = {problems};
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"run", "--seed", "1", "20", "2", "r"},
          std::vector<std::string>{"eval", "x"},
          std::vector<std::string>{"batch", "--runs", "1", "20", "2", "b"}}) {
      std::vector<std::string> words = {command[0]};
      words.insert(words.end(), c.problem.begin(), c.problem.end());
      words.insert(words.end(), command.begin() + 1, command.end());
      commands.push_back(words);
    }
    for (const std::vector<std::string>& words : commands) {
      SCOPED_TRACE(words[0] + " " + c.problem.back());
      const KelvraFinished refused = RunKelvra(words);
      EXPECT_EQ(refused.status, c.status);
      EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')), c.says);
      EXPECT_EQ(refused.out, "");
      for (const char* made : {"r.json", "r.dat", "rb.dat", "r.csv", "b"}) {
        EXPECT_FALSE(FileExists(made)) << made;
      }
    }
  }
}

TEST_F(KelvraBenchmarksTest,
       DataRunRecordsTheChecksumAndAChangedFileIsRefused) {
  const std::string text = "x,y\n1,2\n2,4\n3,6\n";
  WriteFile("d.csv", text);
  const KelvraFinished run =
      RunKelvra({"run", "--problem", "data", "--problem-set", "file=d.csv",
                 "--seed", "1", "--checkpoint-every", "1", "20", "2", "r"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The checkpoint keeps every parameter, and takes the run further.
  const KelvraFinished further =
      RunKelvra({"resume", "--generations", "3", "r.ckpt"});
  EXPECT_EQ(further.status, 0) << further.err;
  const nlohmann::json record = nlohmann::json::parse(ReadFile("r.json"));
  char expected[9];
  std::snprintf(expected, sizeof expected, "%08x",
                Crc32c(text.data(), text.size()));
  EXPECT_EQ(record["problem"]["parameters"]["checksum"], expected);
  WriteFile("d.csv", "x,y\n1,2\n2,4\n3,7\n");
  const KelvraFinished changed =
      RunKelvra({"eval", "--problem", "data", "--problem-set", "file=d.csv",
                 "--problem-set", std::string("checksum=") + expected, "x"});
  EXPECT_EQ(changed.status, 1);
  EXPECT_NE(changed.err.find("d.csv: the file has changed since the run "
                             "began"),
            std::string::npos)
      << changed.err;
  const KelvraFinished resumed =
      RunKelvra({"resume", "--generations", "4", "r.ckpt"});
  EXPECT_EQ(resumed.status, 1);
  EXPECT_NE(resumed.err.find("d.csv: the file has changed"), std::string::npos)
      << resumed.err;
}

// The list of problems in columns: a cell longer than its column was (the
// korns problems' 10000+10000 cases, eleven characters) widens its column
// for every line, so that each column starts where its header does, after
// at least one blank, on every line.
TEST_F(KelvraBenchmarksTest, ProblemsListKeepsEveryColumnUnderItsHeader) {
  const KelvraFinished listed = RunKelvra({"problems"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::vector<std::string> lines = SplitLines(listed.out);
  ASSERT_FALSE(lines.empty());
  // NAME, TYPE and SUCCESS at their widths of 18, 9 and 18; CASES 11 + 1.
  EXPECT_EQ(lines[0], "NAME" + std::string(14, ' ') + "TYPE" +
                          std::string(5, ' ') + "CASES" + std::string(7, ' ') +
                          "SUCCESS" + std::string(11, ' ') + "SUMMARY");
  const std::vector<std::size_t> starts = {0, 18, 27, 39, 57};
  // The first cells of a line: the text from each column's start to the
  // next, without the blanks after it.
  const auto cells = [&](const std::string& line) {
    std::vector<std::string> texts;
    for (std::size_t c = 0; c + 1 < starts.size(); ++c) {
      std::string cell = line.substr(starts[c], starts[c + 1] - starts[c]);
      EXPECT_EQ(cell.back(), ' ') << "column " << c << " of\n" << line;
      cell.erase(cell.find_last_not_of(' ') + 1);
      texts.push_back(cell);
    }
    return texts;
  };
  // A few rows as the problems' definitions give them.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"korns-1", {"korns-1", "real", "10000+10000", "fitness <= 0.01"}},
      {"keijzer-11", {"keijzer-11", "real", "20+361201", "fitness <= 0.01"}},
      {"multiplexer-11",
       {"multiplexer-11", "boolean", "2048", "fitness >= 2048"}}};
  std::size_t rows = 0, found = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("  (", 0) == 0) continue;  // why a problem has no cases
    ++rows;
    ASSERT_GT(line.size(), starts.back()) << line;
    EXPECT_NE(line[starts.back()], ' ') << line;
    for (std::size_t c = 1; c < starts.size(); ++c)
      EXPECT_NE(line[starts[c]], ' ') << "column " << c << " of\n" << line;
    const std::vector<std::string> first = cells(line);
    const auto it = expected.find(first[0]);
    if (it != expected.end()) {
      EXPECT_EQ(first, it->second);
      ++found;
    }
  }
  EXPECT_EQ(found, expected.size());
  EXPECT_EQ(rows, 60u);  // the built-in problem and the tables' 59
}

}  // namespace
