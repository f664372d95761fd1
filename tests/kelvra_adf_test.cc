// Automatically defined functions through the kelvra program and the
// kernel: hand-written programs of several branches score what the
// definitions give by hand or what the same program written out in one tree
// scores, the readers refuse a branch holding what its set has not, runs
// with ADFs keep every branch within its set and depth limit and resume to
// the uninterrupted files, and bad ADF settings are refused before anything
// is written.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kernel/gene.h"
#include "kernel/problem.h"
#include "kernel/registry.h"
#include "problems/benchmarks/classic.h"
#include "tests/kelvra_process.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using KelvraAdfTest = TempDirTest;

// An ADF computing the even parity of its two arguments (their equality),
// called three times from the result-producing branch: the even-4 parity.
const char* const EvenFour =
    "result: ( ( ADF0 ( ADF0 D0 D1 ) ( ADF0 D2 D3 ) ) ) "
    "ADF0: ( ( OR ( AND ARG0 ARG1 ) ( NOR ARG0 ARG1 ) ) )";

json EvalJson(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {"eval", "--json"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const KelvraFinished done = RunKelvra(words);
  EXPECT_EQ(done.status, 0) << done.err;
  return json::parse(done.out, nullptr, false);
}

// The even parity of a and b, as the Boolean problems' functions write it.
std::string Xnor(const std::string& a, const std::string& b) {
  return "( OR ( AND " + a + " " + b + " ) ( NOR " + a + " " + b + " ) )";
}

std::string Succeed(const std::vector<std::string>& arguments) {
  const KelvraFinished done = RunKelvra(arguments);
  EXPECT_EQ(done.status, 0) << done.err;
  return done.out;
}

TEST_F(KelvraAdfTest, HandWrittenParityProgramsScoreTheHandCountedHits) {
  struct Case {
    const char* body;  // of ADF0
    unsigned hits;
  };
  // The body computes f(a, b); the program f(f(D0, D1), f(D2, D3)).
  const Case cases[] = {
      {"( OR ( AND ARG0 ARG1 ) ( NOR ARG0 ARG1 ) )", 16},
      // D0 & D1 & D2 & D3: right on 1111 and on the 8 odd cases.
      {"( AND ARG0 ARG1 )", 9},
      // (D0 & D1) | (D2 & D3): 3 of its 7 ones and 4 of its 9 zeros right.
      {"( NAND ARG0 ARG1 )", 7},
      // D0: half the cases.
      {"ARG0", 8},
  };
  for (const Case& c : cases) {
    const std::string program =
        std::string(
            "result: ( ( ADF0 ( ADF0 D0 D1 ) ( ADF0 D2 D3 ) ) ) ADF0: ") +
        "( " + c.body + " )";
    const json out = EvalJson({"--problem", "even-4-parity", program});
    EXPECT_EQ(out["hits"], c.hits) << c.body;
    EXPECT_EQ(out["fitness"].get<double>(), c.hits) << c.body;
    EXPECT_EQ(out["cases"].size(), 16u);
  }
  // The text form names each branch.
  const std::string shown =
      Succeed({"eval", "--problem", "even-4-parity", EvenFour});
  EXPECT_NE(shown.find("program  " + std::string(EvenFour) + "\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("infix    result: ADF0(ADF0(D0, D1), ADF0(D2, D3)); "
                       "ADF0(ARG0, ARG1) = OR(AND(ARG0, ARG1), NOR(ARG0, "
                       "ARG1))\n"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("length   14\n"), std::string::npos) << shown;
}

TEST_F(KelvraAdfTest, CallsScoreAsTheProgramWrittenOutInOneTree) {
  struct Case {
    std::vector<std::string> withADFs;  // problem options and the program
    std::string inOneTree;
  };
  const Case cases[] = {
      // An argument computed once and used twice, and one a variable.
      {{"--problem", "koza-1",
        "result: ( ( + ( ADF0 ( * x x ) x ) ( ADF0 x ( sin x ) ) ) ) "
        "ADF0: ( ( * ARG0 ( + ARG1 ARG0 ) ) )"},
       "( + ( * ( * x x ) ( + x ( * x x ) ) ) ( * x ( + ( sin x ) x ) ) )"},
      // A body that is an argument, and a body calling an earlier ADF with
      // its own arguments swapped.
      {{"--problem", "koza-1",
        "result: ( ( * ( ADF1 x ( + x x ) ) ( ADF1 ( * x x ) x ) ) ) "
        "ADF0: ( ARG0 ) ADF1: ( ( ADF0 ARG1 ARG0 ) )"},
       "( * ( + x x ) x )"},
      // 2,048 cases, 32 words of 64, through an ADF of three arguments.
      {{"--problem", "multiplexer-11", "--problem-set", "adf-args=3",
        "result: ( ( ADF0 A0 ( ADF0 A1 ( ADF0 A2 D7 D3 ) ( ADF0 A2 D5 D1 ) ) "
        "( ADF0 A1 ( ADF0 A2 D6 D2 ) ( ADF0 A2 D4 D0 ) ) ) ) "
        "ADF0: ( ( IF ARG0 ARG1 ARG2 ) )"},
       "( IF A0 ( IF A1 ( IF A2 D7 D3 ) ( IF A2 D5 D1 ) ) ( IF A1 ( IF A2 D6 "
       "D2 ) ( IF A2 D4 D0 ) ) )"},
      // Hierarchical: ADF1 calls ADF0 twice.
      {{"--problem", "even-4-parity", "--problem-set", "adf-args=2,3",
        "result: ( ( ADF0 ( ADF1 D0 D1 D2 ) D3 ) ) "
        "ADF0: ( ( OR ( AND ARG0 ARG1 ) ( NOR ARG0 ARG1 ) ) ) "
        "ADF1: ( ( ADF0 ( ADF0 ARG0 ARG1 ) ARG2 ) )"},
       Xnor(Xnor(Xnor("D0", "D1"), "D2"), "D3")},
      // The ant's ADFs are subroutines of no arguments.
      {{"--problem", "santa-fe-ant",
        "result: ( ( PROGN2 ADF0 ( PROGN2 ADF0 MOVE ) ) ) "
        "ADF0: ( ( IF-FOOD-AHEAD MOVE ( PROGN3 RIGHT MOVE LEFT ) ) )"},
       "( PROGN2 ( IF-FOOD-AHEAD MOVE ( PROGN3 RIGHT MOVE LEFT ) ) ( PROGN2 "
       "( IF-FOOD-AHEAD MOVE ( PROGN3 RIGHT MOVE LEFT ) ) MOVE ) )"},
  };
  for (const Case& c : cases) {
    const json called = EvalJson(c.withADFs);
    std::vector<std::string> plain(c.withADFs.begin(), c.withADFs.begin() + 2);
    plain.push_back(c.inOneTree);
    const json written = EvalJson(plain);
    SCOPED_TRACE(c.withADFs.back());
    ASSERT_TRUE(called.is_object() && written.is_object());
    EXPECT_EQ(called["fitness"], written["fitness"]);
    EXPECT_EQ(called["hits"], written["hits"]);
    EXPECT_EQ(called["cases"], written["cases"]);
  }
}

TEST_F(KelvraAdfTest, ABranchHoldingWhatItsSetHasNotIsRefusedOnReading) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      // ADF0 takes two arguments.
      {{"--problem", "even-4-parity",
        "result: ( ( ADF0 D0 D1 ) ) ADF0: ( ( AND ARG0 ARG2 ) )"},
       "expected a terminal (ARG0 ARG1) or '(', found 'ARG2'"},
      // A body has the arguments, not the problem's inputs.
      {{"--problem", "even-4-parity",
        "result: ( ( ADF0 D0 D1 ) ) ADF0: ( ( AND ARG0 D1 ) )"},
       "found 'D1'"},
      // No body calls itself, nor (with adf-calls none) an earlier ADF.
      {{"--problem", "even-4-parity",
        "result: ( ( ADF0 D0 D1 ) ) ADF0: ( ( ADF0 ARG0 ARG1 ) )"},
       "expected a function (AND OR NAND NOR) after '(', found 'ADF0'"},
      {{"--problem", "even-4-parity", "--problem-set", "adf-calls=none",
        "result: ( ( ADF1 D0 D1 ) ) ADF0: ( ( AND ARG0 ARG1 ) ) "
        "ADF1: ( ( ADF0 ARG0 ARG1 ) )"},
       "found 'ADF0'"},
      // The result-producing branch has no argument terminals.
      {{"--problem", "even-4-parity",
        "result: ( ( AND ARG0 D1 ) ) ADF0: ( ( AND ARG0 ARG1 ) )"},
       "found 'ARG0'"},
      // The branches in order.
      {{"--problem", "even-4-parity",
        "ADF0: ( ( AND ARG0 ARG1 ) ) result: ( ( ADF0 D0 D1 ) )"},
       "expected the branch 'result:', found 'ADF0:'"},
      // The built-in problem has no ADFs.
      {{"result: ( ( + X X ) ) ADF0: ( ( + ARG0 ARG1 ) )"},
       "ADFs is 1, but the problem has primitives for one tree only"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"eval"};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    const KelvraFinished done = RunKelvra(words);
    EXPECT_EQ(done.status, 1) << c.arguments.back();
    EXPECT_NE(done.err.find(c.message), std::string::npos)
        << c.arguments.back() << "\n"
        << done.err;
  }
}

// The hand-written program in a best-trees file of its own, beside a record
// naming the problem and the ADFs: even-4-parity numbers AND, OR, NAND, NOR
// 1 to 4, D0 to D3 5 to 8, the call ADF0 9, ARG0 and ARG1 10 and 11.
TEST_F(KelvraAdfTest, ShowChecksAndPrintsEveryBranchOfAHandWrittenFile) {
  const std::string tree0 = "9 c 9 c 5 o n 6 o o n 9 c 7 o n 8 o o o o ";
  const std::string body = "2 c 1 c 10 o n 11 o o n 4 c 10 o n 11 o o o o ";
  const std::string record = tree0 + body + "\n14 16\n";
  WriteFile("handb.dat", record + "\n# " + record);
  WriteFile("hand.json", R"({"parameters": {"ADFs": 1}, "problem": {"name": )"
                         R"("even-4-parity", "parameters": {}}})");
  EXPECT_EQ(Succeed({"show", "--check", "handb.dat"}),
            "handb.dat: 2 records agree with their programs\n");
  EXPECT_EQ(Succeed({"show", "handb.dat"}), std::string(EvenFour) + "\n");
  const json shown =
      json::parse(Succeed({"show", "--format", "json", "handb.dat"}));
  ASSERT_EQ(shown["branches"].size(), 2u);
  EXPECT_EQ(shown["branches"][1]["name"], "ADF0");
  EXPECT_EQ(shown["branches"][1]["tree"]["symbol"], "OR");
  EXPECT_EQ(shown["length"], 14);
  const std::string dot = Succeed({"show", "--format", "dot", "handb.dat"});
  EXPECT_NE(dot.find("subgraph \"cluster_result\""), std::string::npos);
  EXPECT_NE(dot.find("subgraph \"cluster_ADF0\""), std::string::npos);

  // A stored fitness the program does not have is named; a body holding D1
  // (value 6) is refused on reading.
  const std::string wrong = tree0 + body + "\n14 15\n";
  WriteFile("handb.dat", wrong + "\n# " + record);
  EXPECT_EQ(RunKelvra({"show", "--check", "handb.dat"}).status, 1);
  const std::string foreign = "2 c 1 c 10 o n 6 o o n 4 c 10 o n 11 o o o o ";
  WriteFile("handb.dat", tree0 + foreign + "\n14 16\n\n# " + record);
  const KelvraFinished refused = RunKelvra({"show", "handb.dat"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("handb.dat:1: expected a node value (in ADF0, "),
            std::string::npos)
      << refused.err;
}

TEST_F(KelvraAdfTest, RunsKeepEveryBranchInItsSetAndDepthAndResumeExactly) {
  struct Case {
    std::vector<std::string> problem;
  };
  const Case cases[] = {
      {{"--problem", "even-4-parity", "--problem-set", "adf-args=2,3"}},
      {{"--problem", "koza-1"}},
      {{"--problem", "santa-fe-ant"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem[1]);
    auto with = [&](std::vector<std::string> words) {
      words.insert(words.begin() + 1, c.problem.begin(), c.problem.end());
      return words;
    };
    const std::vector<std::string> sets = {
        "--set", "ADFs=2", "--set", "MaxCreation=4", "--set", "MaxCrossover=7"};
    auto run = [&](std::vector<std::string> words) {
      words = with(words);
      words.insert(words.begin() + 1, sets.begin(), sets.end());
      return Succeed(words);
    };
    run({"run", "--seed", "3", "-q", "120", "6", "whole"});
    run({"run", "--seed", "3", "-q", "--checkpoint-every", "1", "120", "2",
         "part"});
    Succeed({"resume", "--generations", "6", "-q", "part.ckpt"});
    EXPECT_TRUE(ReadFile("whole.dat") == ReadFile("part.dat"));
    EXPECT_TRUE(ReadFile("wholeb.dat") == ReadFile("partb.dat"));
    EXPECT_TRUE(ReadFile("whole.csv") == ReadFile("part.csv"));
    const json whole = json::parse(ReadFile("whole.json"));
    const json part = json::parse(ReadFile("part.json"));
    EXPECT_EQ(whole["best"], part["best"]);
    EXPECT_EQ(whole["node_case_evaluations"], part["node_case_evaluations"]);
    // Reading refuses any branch holding what its set has not: the check
    // reads every record, and measures it as the run did.
    EXPECT_EQ(Succeed({"show", "--check", "--all", "wholeb.dat"}),
              "wholeb.dat: 8 records agree with their programs\n");
    const json all = json::parse(
        Succeed({"show", "--all", "--format", "json", "wholeb.dat"}));
    for (const json& record : all) {
      ASSERT_EQ(record["branches"].size(), 3u);
      EXPECT_LE(record["depth"].get<int>(), 7);
    }
    // The best's prefix reads back through eval with the record's fitness.
    std::vector<std::string> eval = {"eval", "--json"};
    eval.insert(eval.end(), c.problem.begin(), c.problem.end());
    eval.push_back(whole["best"]["prefix"].get<std::string>());
    const json measured = json::parse(Succeed(eval));
    EXPECT_EQ(measured["fitness"], whole["best"]["fitness"]);
  }
}

TEST_F(KelvraAdfTest, BadAdfSettingsAreRefusedWithTheirRangeAndNothingWritten) {
  struct Case {
    std::vector<std::string> arguments;
    const char* message;
  };
  const Case cases[] = {
      {{"--set", "ADFs=11", "--problem", "even-4-parity"},
       "ADFs is 11, above what the problem allows; set ADFs from 0 to 10"},
      {{"--set", "ADFs=1"},
       "ADFs is 1, but the built-in problem has primitives for one tree "
       "only; set ADFs to 0"},
      {{"--set", "ADFs=2", "--problem", "even-4-parity", "--problem-set",
        "adf-args=2,2,2"},
       "adf-args gives 3 argument counts for 2 ADFs; give one count, or 2"},
      {{"--set", "ADFs=1", "--problem", "even-4-parity", "--problem-set",
        "adf-args=9"},
       "adf-args is '9'; it must be one argument count, or one for each ADF "
       "(at most 10), each 1 to 8"},
      {{"--set", "ADFs=1", "--problem", "koza-1", "--problem-set",
        "adf-args=0"},
       "each 1 to 8"},
      {{"--set", "ADFs=1", "--problem", "koza-1", "--problem-set",
        "adf-args=2,"},
       "adf-args is '2,'"},
      {{"--set", "ADFs=1", "--problem", "santa-fe-ant", "--problem-set",
        "adf-args=1"},
       "the ADFs of this problem take no arguments, so it must be 0"},
      {{"--set", "ADFs=1", "--problem", "even-4-parity", "--problem-set",
        "adf-calls=all"},
       "adf-calls is 'all'; it must be earlier or none"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"run"};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    words.insert(words.end(), {"10", "1", "r"});
    const KelvraFinished done = RunKelvra(words);
    EXPECT_EQ(done.status, 1) << c.message;
    EXPECT_NE(done.err.find(c.message), std::string::npos) << done.err;
    // Only the captured output.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(".")) {
      files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"err.txt", "out.txt"}))
        << c.message;
  }
}

// The kernel's side: the sets of each branch, and the nodes a program
// evaluates per case, every call counting its body as evaluated.
TEST(AdfKernelTest, BranchSetsAndEvaluatedNodesFollowTheDefinitions) {
  benchmarks::RegisterBenchmarkProblems();
  std::string error;
  std::unique_ptr<Problem> problem =
      SetUpProblem("even-4-parity", {"adf-args=2,3"}, error);
  ClearProblems();
  ASSERT_NE(problem, nullptr) << error;
  ASSERT_EQ(problem->UseADFs(2), "");
  // AND OR NAND NOR 1-4, D0-D3 5-8, ADF0 9, ADF1 10, ARG0-ARG2 11-13.
  const Problem::TreeSet result = problem->SetOfTree(0);
  const Problem::TreeSet first = problem->SetOfTree(1);
  const Problem::TreeSet second = problem->SetOfTree(2);
  using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  EXPECT_EQ(result.Functions,
            (Pairs{{1, 2}, {2, 2}, {3, 2}, {4, 2}, {9, 2}, {10, 3}}));
  EXPECT_EQ(result.Terminals, (std::vector<std::uint32_t>{5, 6, 7, 8}));
  EXPECT_EQ(first.Functions, (Pairs{{1, 2}, {2, 2}, {3, 2}, {4, 2}}));
  EXPECT_EQ(first.Terminals, (std::vector<std::uint32_t>{11, 12}));
  EXPECT_EQ(second.Functions, (Pairs{{1, 2}, {2, 2}, {3, 2}, {4, 2}, {9, 2}}));
  EXPECT_EQ(second.Terminals, (std::vector<std::uint32_t>{11, 12, 13}));

  // result: ADF1(D0, D1, ADF0(D2, D3)), 6 nodes; ADF0: AND(ARG0, ARG1), 3;
  // ADF1: ADF0(ARG0, ADF0(ARG1, ARG2)), 5 nodes and two calls of 3, so 11.
  // Evaluated: 6 + 11 + 3 = 20.
  std::vector<Gene> nodes = {{10, 3}, {5, 0}, {6, 0},  {9, 2},  {7, 0},
                             {8, 0},  {1, 2}, {11, 0}, {12, 0}, {9, 2},
                             {11, 0}, {9, 2}, {12, 0}, {13, 0}};
  ASSERT_TRUE(Gene::SizesFromArities(nodes.data(), 6));
  ASSERT_TRUE(Gene::SizesFromArities(nodes.data() + 6, 3));
  ASSERT_TRUE(Gene::SizesFromArities(nodes.data() + 9, 5));
  EXPECT_EQ(problem->EvaluatedNodes(nodes[0]), 20u);
  // AND(D0, AND(D1, AND(D2, D3))): 1 on 1111, right there and on the 8 odd
  // cases.
  EXPECT_EQ(problem->Measure(nodes[0], 400), 9);
}

}  // namespace
