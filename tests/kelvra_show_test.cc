// kelvra show and kelvra eval: the strict best-trees reader on every recorded
// golden run and on damaged copies, the prefix, infix, dot and json forms,
// --check, and the evaluation of programs typed in the report's prefix form.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/fitness.h"
#include "kernel/gene.h"
#include "problems/builtin.h"
#include "tests/kelvra_call.h"
#include "tests/test_util.h"
#include "tools/kelvra/besttrees.h"
#include "tools/kelvra/formats.h"

#ifndef GP_GOLDEN_DIR
#error "GP_GOLDEN_DIR must name the folder of the golden runs"
#endif

namespace {

namespace fs = std::filesystem;
using kelvra::BestTrees;
using kelvra::Primitives;
using kelvra::ReadBestTrees;
using kelvra::ReadError;
using kelvra::TreeRecord;

// The best-trees files of the golden runs (NAMEb.dat), each with its report
// NAME.dat.
std::vector<fs::path> GoldenBestTrees() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(GP_GOLDEN_DIR)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 5 && name.compare(name.size() - 5, 5, "b.dat") == 0) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

fs::path ReportOf(const fs::path& bestTrees) {
  std::string name = bestTrees.filename().string();
  name.erase(name.size() - 5);
  return bestTrees.parent_path() / (name + ".dat");
}

// The file text a reader result stands for, written as the run writes it.
std::string Serialise(const BestTrees& trees) {
  std::ostringstream out;
  for (const TreeRecord& record : trees.Generations) {
    record.Tree->Save(out) << "\n"
                           << record.Length << " " << record.Fitness << "\n\n";
  }
  out << "# ";
  trees.Best.Tree->Save(out)
      << "\n"
      << trees.Best.Length << " " << trees.Best.Fitness << "\n";
  return out.str();
}

class BestTreesTest : public TempDirTest {
 protected:
  BestTrees Read(const std::string& text) {
    return ReadBestTrees(text, "run1b.dat", Primitives::OfProblem());
  }
};

TEST_F(BestTreesTest, ReadsEveryGoldenFileAndWritesItBackByteForByte) {
  const std::vector<fs::path> files = GoldenBestTrees();
  ASSERT_GE(files.size(), 20u);
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.filename().string());
    const std::string text = ReadFile(path.string());
    const BestTrees trees = Read(text);
    EXPECT_FALSE(trees.Generations.empty());
    EXPECT_EQ(Serialise(trees), text);
    // Three lines per generation record, so record g stands on line 3g + 1.
    for (std::size_t g = 0; g < trees.Generations.size(); ++g) {
      EXPECT_EQ(trees.Generations[g].Line, static_cast<int>(3 * g + 1));
    }
  }
}

// The prefix form is the report's: every "Best Of Generation" program and the
// best of the run, line for line.
TEST_F(BestTreesTest, PrefixFormIsTheReportsProgramLine) {
  for (const fs::path& path : GoldenBestTrees()) {
    SCOPED_TRACE(path.filename().string());
    const BestTrees trees = Read(ReadFile(path.string()));
    const std::vector<std::string> report =
        SplitLines(ReadFile(ReportOf(path).string()));
    std::vector<std::string> programs;
    std::string best;
    for (std::size_t i = 0; i + 1 < report.size(); ++i) {
      if (report[i] == "Best Of Generation was : ") {
        programs.push_back(report[i + 1]);
      }
      if (report[i] == "The Best GP of all was: ") best = report[i + 1];
    }
    ASSERT_EQ(programs.size(), trees.Generations.size());
    for (std::size_t g = 0; g < programs.size(); ++g) {
      EXPECT_EQ(kelvra::PrefixForm(*trees.Generations[g].Tree), programs[g])
          << "record " << g;
    }
    EXPECT_EQ(kelvra::PrefixForm(*trees.Best.Tree), best);
  }
}

// Damaged files: each is refused at the line where it goes wrong, saying
// what was expected and what was found.
TEST_F(BestTreesTest, RefusesDamagedFilesWithTheLine) {
  const std::string record = "2 c 5 o n 5 o o o \n2 269\n\n";  // + X X
  const std::string best = "# 2 c 5 o n 5 o o o \n3 268\n";
  struct Case {
    const char* what;
    std::string text;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"empty file", "", 1, "expected a generation record, found end of file"},
      {"cut short in a tree", record + "2 c 5 o n", 4,
       "expected a line end after '2 c 5 o n', found end of file"},
      {"cut before the final record", record + record, 7,
       "or the final '# ' record, found end of file"},
      {"cut after the tree line", record + "# 2 c 5 o n 5 o o o \n", 5,
       "expected the length and fitness line, found end of file"},
      {"no line end at the very end", record + "# 5 o o \n1 269", 5,
       "expected a line end after '1 269', found end of file"},
      {"one argument of two", "2 c 5 o o o \n2 269\n\n" + best, 1,
       "expected 'n' (argument 2 of '+', which takes 2), found 'o'"},
      {"three arguments of two", "2 c 5 o n 5 o n 5 o o o \n2 269\n\n" + best,
       1,
       "expected 'o' (the end of the arguments of '+', which takes 2), "
       "found 'n'"},
      {"a function without arguments", "2 o o \n1 0\n\n" + best, 1,
       "expected 'c' (the arguments of '+', which takes 2), found 'o'"},
      {"a terminal with arguments", "5 c 5 o o o \n2 0\n\n" + best, 1,
       "expected 'o' ('X' takes no arguments), found 'c'"},
      {"the root with a sibling", "5 o n 5 o o \n2 0\n\n" + best, 1,
       "expected 'o' (the root has no sibling), found 'n'"},
      {"a bad token", "2 c 5 x n 5 o o o \n3 268\n\n" + best, 1,
       "expected 'o' ('X' takes no arguments), found 'x'"},
      {"a node number out of range", "2 c 7 o n 5 o o o \n3 268\n\n" + best, 1,
       "expected a node value (1 *, 2 +, 3 -, 4 %, 5 X), found '7'"},
      {"node number 0", "0 o o \n1 0\n\n" + best, 1, "found '0'"},
      {"a leading zero", "05 o o \n1 269\n\n" + best, 1, "found '05'"},
      {"a number beyond 32 bits", "4294967301 o o \n1 0\n\n" + best, 1,
       "found '4294967301'"},
      {"a doubled blank", "2 c 5 o  n 5 o o o \n3 268\n\n" + best, 1,
       "found a second blank"},
      {"a missing trailing blank", "2 c 5 o n 5 o o o\n3 268\n\n" + best, 1,
       "expected a blank after 'o', found end of line"},
      {"text after the tree", "5 o o 5 o o \n1 269\n\n" + best, 1,
       "expected the end of the line after the tree, found '5 o o '"},
      {"a carriage return", "5 o o \r\n1 269\n\n" + best, 1, "found '\\x0d'"},
      {"an empty tree line", "\n1 269\n\n" + best, 1,
       "expected a node value (1 *, 2 +, 3 -, 4 %, 5 X), found end of line"},
      {"a missing length line", "5 o o \n\n" + best, 2,
       "expected the length and fitness ('LENGTH FITNESS', an unsigned "
       "decimal and a number), found an empty line"},
      {"a length line of one number", "5 o o \n1\n\n" + best, 2, "found '1'"},
      {"a fitness with a plus sign", "5 o o \n1 +269\n\n" + best, 2,
       "found '1 +269'"},
      {"a fitness not in its shortest form", "5 o o \n1 269.0\n\n" + best, 2,
       "found '1 269.0'"},
      {"two blanks in the length line", "5 o o \n1  269\n\n" + best, 2,
       "found '1  269'"},
      {"a missing empty line", "5 o o \n1 269\n" + best, 3,
       "expected an empty line after the record, found '# 2 c 5 o n 5 o o o '"},
      {"the final record alone", best, 1,
       "expected a generation record before the final '# ' record"},
      {"a line after the final record", record + best + "\n", 6,
       "expected the end of the file after the final record, found an empty "
       "line"},
      {"a second final record", record + "# 5 o o \n1 269\n\n" + best, 6,
       "expected the end of the file after the final record, found an empty "
       "line"},
      {"a final record without the blank", record + "#2 c 5 o n 5 o o o \n", 4,
       "found '#2'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Read(c.text);
      ADD_FAILURE() << "read without a refusal";
    } catch (const ReadError& e) {
      EXPECT_EQ(e.line(), c.line) << e.what();
      const std::string prefix = "run1b.dat:" + std::to_string(c.line) + ": ";
      EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << e.what();
    }
  }
}

// (+ (+ (+ ... X X) X) X) in the best-trees file's form: every level adds a
// second argument X.
std::string Chain(std::uint32_t depth) {
  std::string opening, closing;
  for (std::uint32_t i = 0; i < depth; ++i) {
    opening += "2 c ";
    closing += "n 5 o o ";
  }
  return opening + "5 o " + closing + "o \n" + std::to_string(2 * depth + 1) +
         " 0\n\n# 5 o o \n1 269\n";
}

// The deepest tree read is shown in every form, and typed to eval, on a
// small stack: every walk over it is iterative or bounded.
TEST_F(BestTreesTest, DeepestTreeIsShownAndEvaluatedOnASmallStack) {
  WriteFile("deepb.dat", Chain(kelvra::MaxReadDepth));
  std::string prefix;
  for (std::uint32_t i = 0; i < kelvra::MaxReadDepth; ++i) prefix += "(+ ";
  prefix += "X X)";
  for (std::uint32_t i = 1; i < kelvra::MaxReadDepth; ++i) prefix += " X)";
  std::vector<KelvraOutcome> outcomes;
  RunOnStack(SmallStack, [&] {
    for (const char* format : {"prefix", "infix", "json", "dot"})
      outcomes.push_back(
          CallKelvra({"show", "--format", format, "--all", "deepb.dat"}));
    outcomes.push_back(CallKelvra({"eval", prefix}));
  });
  for (const KelvraOutcome& outcome : outcomes) {
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_GT(outcome.out.size(), 2 * kelvra::MaxReadDepth) << outcome.out;
  }
  EXPECT_NE(outcomes.back().out.find("depth    1000"), std::string::npos)
      << outcomes.back().out.substr(0, 300);
}

// Trees as deep as the limit are read (and freed) without exhausting the
// stack; one level more is refused.
TEST_F(BestTreesTest, ReadsTreesUpToTheDepthLimit) {
  const BestTrees trees = Read(Chain(kelvra::MaxReadDepth));
  EXPECT_EQ(kelvra::TreeDepth(*trees.Generations[0].Tree),
            kelvra::MaxReadDepth);
  EXPECT_EQ(kelvra::TreeLength(*trees.Generations[0].Tree),
            2 * kelvra::MaxReadDepth + 1);
  try {
    Read(Chain(kelvra::MaxReadDepth + 1));
    ADD_FAILURE() << "a tree beyond the limit was read";
  } catch (const ReadError& e) {
    EXPECT_NE(std::string(e.what()).find("found a deeper one"),
              std::string::npos)
        << e.what();
  }
}

// An evaluator of the infix text alone, in wrapping 32-bit arithmetic, with
// the usual binding (* before + and -, both left to right) and pdiv(a, b).
class InfixEvaluator {
 public:
  InfixEvaluator(const std::string& text, std::uint32_t x)
      : text_(text), x_(x) {}

  std::uint32_t Value() {
    const std::uint32_t value = Sum();
    Blank();
    EXPECT_EQ(at_, text_.size()) << "unread text in " << text_;
    return value;
  }

 private:
  void Blank() {
    while (at_ < text_.size() && text_[at_] == ' ') ++at_;
  }
  bool Take(const std::string& token) {
    Blank();
    if (text_.compare(at_, token.size(), token) != 0) return false;
    at_ += token.size();
    return true;
  }
  std::uint32_t Sum() {
    std::uint32_t value = Product();
    while (true) {
      if (Take("+")) {
        value += Product();
      } else if (Take("-")) {
        value -= Product();
      } else {
        return value;
      }
    }
  }
  std::uint32_t Product() {
    std::uint32_t value = Factor();
    while (Take("*")) value *= Factor();
    return value;
  }
  std::uint32_t Factor() {
    if (Take("X")) return x_;
    if (Take("0")) return 0;
    if (Take("pdiv(")) {
      const std::uint32_t a = Sum();
      EXPECT_TRUE(Take(",")) << text_;
      const std::uint32_t b = Sum();
      EXPECT_TRUE(Take(")")) << text_;
      return b == 0 ? 0 : a / b;
    }
    EXPECT_TRUE(Take("(")) << "at " << at_ << " of " << text_;
    const std::uint32_t value = Sum();
    EXPECT_TRUE(Take(")")) << text_;
    return value;
  }

  const std::string& text_;
  std::uint32_t x_;
  std::size_t at_ = 0;
};

TEST_F(BestTreesTest, InfixOfEveryGoldenRecordComputesTheProgramsOutputs) {
  int records = 0;
  for (const fs::path& path : GoldenBestTrees()) {
    SCOPED_TRACE(path.filename().string());
    const BestTrees trees = Read(ReadFile(path.string()));
    std::vector<const TreeRecord*> all;
    for (const TreeRecord& record : trees.Generations) all.push_back(&record);
    all.push_back(&trees.Best);
    for (const TreeRecord* record : all) {
      const std::string infix = kelvra::InfixForm(*record->Tree);
      const std::vector<double> outputs =
          BuiltInProblem().Outputs(*record->Tree);
      for (std::uint32_t x = 0; x < 10; ++x) {
        const double program = outputs[x];
        EXPECT_EQ(InfixEvaluator(infix, x).Value(), program)
            << "line " << record->Line << ", x = " << x << ": " << infix;
      }
      ++records;
    }
  }
  EXPECT_GT(records, 300);
}

TEST_F(BestTreesTest, InfixUsesTheFewestParentheses) {
  const std::pair<const char*, const char*> cases[] = {
      {"X", "X"},
      {"(+ X (* X X))", "X + X * X"},
      {"(* (+ X X) X)", "(X + X) * X"},
      {"(* X (- X X))", "X * (X - X)"},
      {"(* (* X X) (* X X))", "X * X * X * X"},
      {"(+ (+ X X) (+ X X))", "X + X + X + X"},
      {"(+ X (- X X))", "X + X - X"},
      {"(- (- X X) X)", "X - X - X"},
      {"(- (+ X X) X)", "X + X - X"},
      {"(- X (- X X))", "X - (X - X)"},
      {"(- X (+ X X))", "X - (X + X)"},
      {"(- X (* X X))", "X - X * X"},
      {"(% X X)", "pdiv(X, X)"},
      {"(% (+ X X) (- X (* X X)))", "pdiv(X + X, X - X * X)"},
      {"(* (% X X) (+ X (% X X)))", "pdiv(X, X) * (X + pdiv(X, X))"},
      {"(- (% X X) (% X X))", "pdiv(X, X) - pdiv(X, X)"},
  };
  for (const auto& [prefix, infix] : cases) {
    EXPECT_EQ(kelvra::InfixForm(*Tree(prefix)), infix) << prefix;
  }
}

class ShowTest : public TempDirTest {
 protected:
  // A best-trees file of two generations: (* X X) found in generation 0,
  // then (+ X (* X X)) in generation 1, which is also the best of the run.
  void SetUp() override {
    TempDirTest::SetUp();
    WriteFile("runb.dat",
              "1 c 5 o n 5 o o o \n3 271\n\n"
              "2 c 5 o n 1 c 5 o n 5 o o o o \n5 274\n\n"
              "# 2 c 5 o n 1 c 5 o n 5 o o o o \n5 274\n");
  }
};

TEST_F(ShowTest, ShowsTheChosenRecordInEachFormat) {
  const KelvraOutcome best = CallKelvra({"show", "runb.dat"});
  EXPECT_EQ(best.status, 0) << best.err;
  EXPECT_EQ(best.out, "( ( + X ( * X X ) ) )\n");
  EXPECT_EQ(best.err, "");
  EXPECT_EQ(CallKelvra({"show", "--best", "runb.dat"}).out, best.out);
  EXPECT_EQ(
      CallKelvra({"show", "--record=0", "--format=infix", "runb.dat"}).out,
      "X * X\n");
  EXPECT_EQ(CallKelvra({"show", "--all", "--format", "infix", "runb.dat"}).out,
            "0: X * X\n1: X + X * X\nbest: X + X * X\n");

  const KelvraOutcome json =
      CallKelvra({"show", "--format", "json", "runb.dat"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json record = nlohmann::json::parse(json.out);
  EXPECT_EQ(record["record"], "best");
  EXPECT_EQ(record["generation"], 1);
  EXPECT_EQ(record["fitness"], 274);
  EXPECT_EQ(record["length"], 5);
  EXPECT_EQ(record["depth"], 2);
  EXPECT_EQ(record["infix"], "X + X * X");
  EXPECT_EQ(record["tree"], nlohmann::json::parse(R"({"symbol": "+",
      "value": 2, "arguments": [{"symbol": "X", "value": 5},
      {"symbol": "*", "value": 1, "arguments": [{"symbol": "X", "value": 5},
      {"symbol": "X", "value": 5}]}]})"));
  const nlohmann::json all = nlohmann::json::parse(
      CallKelvra({"show", "--all", "--format", "json", "runb.dat"}).out);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["prefix"], "( ( * X X ) )");
  EXPECT_EQ(all[0]["line"], 1);
  EXPECT_EQ(all[1]["line"], 4);

  const KelvraOutcome dot =
      CallKelvra({"show", "--record", "0", "--format", "dot", "runb.dat"});
  EXPECT_EQ(dot.out,
            "digraph \"record 0\" {\n  ordering=out;\n"
            "  node [shape=circle, fontname=\"Helvetica\"];\n"
            "  n1 [label=\"*\"];\n  n1 -> n2;\n  n2 [label=\"X\"];\n"
            "  n1 -> n3;\n  n3 [label=\"X\"];\n}\n");
}

TEST_F(ShowTest, ShortestIsTheFirstOfFewestNodesAtTheBestFitness) {
  // Generations 1 and 2 reach 274 in 5 nodes, generation 3 in 7; the final
  // record follows the report's rule and repeats generation 3.
  const std::string longest =
      "2 c 5 o n 1 c 5 o n 2 c 5 o n 5 o o o o o \n7 274\n";
  WriteFile("tieb.dat",
            "1 c 5 o n 5 o o o \n3 271\n\n"
            "2 c 5 o n 1 c 5 o n 5 o o o o \n5 274\n\n"
            "2 c 1 c 5 o n 5 o o n 5 o o o \n5 274\n\n" +
                longest + "\n# " + longest);
  EXPECT_EQ(CallKelvra({"show", "tieb.dat"}).out,
            "( ( + X ( * X ( + X X ) ) ) )\n");
  const KelvraOutcome shortest =
      CallKelvra({"show", "--shortest", "--format", "json", "tieb.dat"});
  ASSERT_EQ(shortest.status, 0) << shortest.err;
  const nlohmann::json record = nlohmann::json::parse(shortest.out);
  EXPECT_EQ(record["generation"], 1);
  EXPECT_EQ(record["length"], 5);
  EXPECT_EQ(record["prefix"], "( ( + X ( * X X ) ) )");
  // A single best of the highest fitness is its own shortest.
  EXPECT_EQ(CallKelvra({"show", "--shortest", "runb.dat"}).out,
            "( ( + X ( * X X ) ) )\n");
}

TEST_F(ShowTest, RefusesBadChoicesAndBadFiles) {
  const KelvraOutcome range = CallKelvra({"show", "--record", "2", "runb.dat"});
  EXPECT_EQ(range.status, 1);
  EXPECT_NE(range.err.find("runb.dat holds records 0 to 1"), std::string::npos)
      << range.err;
  for (const std::vector<std::string>& usage :
       {std::vector<std::string>{"show", "--record", "0", "--all", "runb.dat"},
        {"show", "--best", "--all", "runb.dat"},
        {"show", "--shortest", "--record", "1", "runb.dat"},
        {"show", "--format", "latex", "runb.dat"},
        {"show", "--record", "-1", "runb.dat"},
        {"show", "--picture", "tree.gif", "runb.dat"},
        {"show"}}) {
    const KelvraOutcome outcome = CallKelvra(usage);
    EXPECT_EQ(outcome.status, 2) << usage.back() << ": " << outcome.err;
    EXPECT_NE(outcome.err.find("--help"), std::string::npos) << outcome.err;
  }
  const KelvraOutcome missing = CallKelvra({"show", "none.dat"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "kelvra: cannot read 'none.dat' (No such file or directory)\n");

  WriteFile("bad.dat", "1 c 5 o n 5 o o o \n3 271\n\n5 o o\n");
  const KelvraOutcome bad = CallKelvra({"show", "bad.dat"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "kelvra: bad.dat:4: expected a blank after 'o', found end of "
            "line\n");
}

TEST_F(ShowTest, CheckPassesOnEveryGoldenRun) {
  for (const fs::path& path : GoldenBestTrees()) {
    const KelvraOutcome outcome =
        CallKelvra({"show", "--check", path.string()});
    EXPECT_EQ(outcome.status, 0) << path << ": " << outcome.err;
    EXPECT_NE(outcome.out.find("records agree with their programs"),
              std::string::npos);
  }
}

TEST_F(ShowTest, CheckNamesEveryRecordThatDiffers) {
  const std::string good = ReadFile("runb.dat");
  struct Case {
    const char* what;
    std::string from, to;
    std::vector<std::string> named;
  };
  const Case cases[] = {
      {"a wrong fitness",
       "3 271\n",
       "3 270\n",
       {"runb.dat:1: record 0: stored fitness 270 and length 3, the program "
        "has fitness 271 and length 3"}},
      {"a wrong length",
       "\n3 271\n",
       "\n2 271\n",
       {"runb.dat:1: record 0: stored fitness 271 and length 2, the program "
        "has fitness 271 and length 3"}},
      // The final record must be the best of the run, generation 1's.
      {"another final record",
       "# 2 c 5 o n 1 c 5 o n 5 o o o o \n5 274\n",
       "# 1 c 5 o n 5 o o o \n3 271\n",
       {"runb.dat:7: the final record is not the best of the run, record 1 "
        "(line 4)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = good;
    text.replace(text.find(c.from), c.from.size(), c.to);
    WriteFile("damaged.dat", text);
    const KelvraOutcome outcome =
        CallKelvra({"show", "--check", "damaged.dat"});
    EXPECT_EQ(outcome.status, 1);
    for (std::string named : c.named) {
      named.replace(0, 4, "damaged");
      EXPECT_NE(outcome.err.find(named), std::string::npos) << outcome.err;
    }
    EXPECT_NE(outcome.err.find("kelvra: damaged.dat: 1 difference in 3 "
                               "records"),
              std::string::npos)
        << outcome.err;
  }
}

// The picture drawn by Graphviz shows the program: one node per tree node
// with its symbol, an edge from every function to each argument, the
// arguments left to right.
TEST_F(ShowTest, PictureShowsEveryNodeAndEdgeOfTheProgram) {
  const KelvraOutcome outcome =
      CallKelvra({"show", "--picture", "best.svg", "runb.dat"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  const std::string svg = ReadFile("best.svg");
  ASSERT_NE(svg.find("<svg"), std::string::npos);
  // Nodes: <g id="node1" class="node"> <title>n1</title> <ellipse .../>
  // <text text-anchor="middle" x="27" y="-86.3" ...>+</text>; edges:
  // <g id="edge1" class="edge"> <title>n1&#45;&gt;n2</title>.
  auto between = [&](std::size_t from, const std::string& open,
                     const std::string& close) {
    const std::size_t begin = svg.find(open, from);
    if (begin == std::string::npos) return std::string();
    const std::size_t end = svg.find(close, begin + open.size());
    return svg.substr(begin + open.size(), end - begin - open.size());
  };
  std::map<std::string, std::pair<std::string, double>> nodes;
  std::vector<std::string> edges;
  for (std::size_t at = svg.find("<g id=\""); at != std::string::npos;
       at = svg.find("<g id=\"", at + 1)) {
    const std::string kind = between(at, "class=\"", "\"");
    const std::string title = between(at, "<title>", "</title>");
    if (kind == "node") {
      const std::size_t text = svg.find("<text", at);
      const std::string label = between(text, ">", "</text>");
      nodes[title] = {label, std::stod(between(text, " x=\"", "\""))};
    } else if (kind == "edge") {
      const std::size_t arrow = title.find("&#45;&gt;");
      ASSERT_NE(arrow, std::string::npos) << title;
      edges.push_back(title.substr(0, arrow) + ">" + title.substr(arrow + 9));
    }
  }
  ASSERT_EQ(nodes.size(), 5u) << svg;
  EXPECT_EQ(nodes["n1"].first, "+");
  EXPECT_EQ(nodes["n2"].first, "X");
  EXPECT_EQ(nodes["n3"].first, "*");
  EXPECT_EQ(nodes["n4"].first, "X");
  EXPECT_EQ(nodes["n5"].first, "X");
  std::sort(edges.begin(), edges.end());
  EXPECT_EQ(edges,
            (std::vector<std::string>{"n1>n2", "n1>n3", "n3>n4", "n3>n5"}));
  EXPECT_LT(nodes["n2"].second, nodes["n3"].second);
  EXPECT_LT(nodes["n4"].second, nodes["n5"].second);

  // PNG and PDF by the extension.
  ASSERT_EQ(CallKelvra({"show", "--picture", "best.png", "runb.dat"}).status,
            0);
  EXPECT_EQ(ReadFile("best.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  ASSERT_EQ(CallKelvra({"show", "--picture", "best.pdf", "runb.dat"}).status,
            0);
  EXPECT_EQ(ReadFile("best.pdf").substr(0, 5), "%PDF-");
}

TEST_F(ShowTest, MissingGraphvizNamesThePackage) {
  fs::create_directory("empty");
  const ScopedEnvironment path("PATH", (fs::current_path() / "empty").string());
  const KelvraOutcome outcome =
      CallKelvra({"show", "--picture", "best.svg", "runb.dat"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("dot is not installed"), std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("apt-get install graphviz"), std::string::npos)
      << outcome.err;
  EXPECT_FALSE(FileExists("best.svg"));
}

// kelvra eval: fitness, length, depth and the ten cases, the expected values
// computed by hand.
TEST_F(ShowTest, EvalPrintsFitnessShapeAndTheTenCases) {
  struct Case {
    const char* program;
    int fitness, length, depth;
    std::uint32_t outputs[3];  // for x = 0, 1, 2
  };
  const Case cases[] = {
      {"( X )", 269, 1, 0, {0, 1, 2}},
      {"X", 269, 1, 0, {0, 1, 2}},
      {"( ( * X X ) )", 271, 3, 1, {0, 1, 4}},
      {"(* X X)", 271, 3, 1, {0, 1, 4}},
      {"( ( + X ( * X ( + X ( * X ( + X ( * X X ) ) ) ) ) ) )",
       1000,
       13,
       6,
       {0, 4, 30}},
      {"( ( - X ( * X X ) ) )", 196, 5, 2, {0, 0, 4294967294u}},
      {"\t( % X\nX )  ", 268, 3, 1, {0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const KelvraOutcome outcome = CallKelvra({"eval", c.program});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> lines = SplitLines(outcome.out);
    ASSERT_GE(lines.size(), 17u);
    EXPECT_EQ(lines[2], "fitness  " + std::to_string(c.fitness));
    EXPECT_EQ(lines[3], "length   " + std::to_string(c.length));
    EXPECT_EQ(lines[4], "depth    " + std::to_string(c.depth));
    // The table: x, output, target, error (capped at 100); the errors add up
    // to 1000 less the fitness.
    int errors = 0;
    for (int x = 0; x < 10; ++x) {
      std::istringstream row(lines[7 + static_cast<std::size_t>(x)]);
      std::uint32_t input = 0, output = 0, target = 0, error = 0;
      row >> input >> output >> target >> error;
      EXPECT_EQ(input, static_cast<std::uint32_t>(x));
      const std::uint32_t u = static_cast<std::uint32_t>(x);
      EXPECT_EQ(target, u * u * u * u + u * u * u + u * u + u);
      if (x < 3) {
        EXPECT_EQ(output, c.outputs[x]) << "x = " << x;
      }
      EXPECT_LE(error, 100u);
      errors += static_cast<int>(error);
    }
    EXPECT_EQ(1000 - errors, c.fitness);
  }
  const std::vector<std::string> x = SplitLines(CallKelvra({"eval", "X"}).out);
  EXPECT_EQ(x[0], "program  ( X )");
  EXPECT_EQ(x[1], "infix    X");
  EXPECT_EQ(x[8], " 1           1           4      3");
  EXPECT_EQ(x[9], " 2           2          30     28");
}

// eval reads the infix form show prints as well as the prefix form: the
// same program, fitness and table as the prefix form the reader gives.
TEST_F(ShowTest, EvalReadsTheInfixFormShowPrints) {
  const struct {
    const char* infix;
    const char* prefix;
  } cases[] = {
      {"X*X+X", "( ( + ( * X X ) X ) )"},
      // Brackets around a terminal: an infix formula, not a prefix one.
      {"(( X ))", "( X )"},
      {"X - (X - X) * X", "( ( - X ( * ( - X X ) X ) ) )"},
      {"pdiv(X, X - X * X) * (X + X)",
       "( ( * ( % X ( - X ( * X X ) ) ) ( + X X ) ) )"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.infix);
    const KelvraOutcome infix = CallKelvra({"eval", c.infix});
    const KelvraOutcome prefix = CallKelvra({"eval", c.prefix});
    ASSERT_EQ(infix.status, 0) << infix.err;
    ASSERT_EQ(prefix.status, 0) << prefix.err;
    EXPECT_EQ(infix.out, prefix.out);
    EXPECT_EQ(SplitLines(infix.out)[0], std::string("program  ") + c.prefix);
  }
}

TEST_F(ShowTest, EvalRefusesBadTextAtItsColumn) {
  struct Case {
    const char* program;
    std::size_t column;
    const char* message;
  };
  const Case cases[] = {
      {"", 1, "expected a terminal (X) or '(', found the end of the text"},
      {"( ( + X Y ) )", 9, "expected a terminal (X) or '(', found 'Y'"},
      {"( ( + X ) )", 9,
       "expected argument 2 of '+', which takes 2, found ')'"},
      {"( ( + X X X ) )", 11,
       "expected ')' closing '+', which takes 2 arguments, opened at column "
       "3, found 'X'"},
      {"( ( + X X )", 12,
       "expected ')' closing the outer '(' opened at column 1, found the end "
       "of the text"},
      {"( + X X ) )", 11, "expected the end of the program, found ')'"},
      {"( X X )", 5, "expected ')' closing the outer '('"},
      {"( ( / X X ) )", 5,
       "expected a function (* + - %) after '(', found '/'"},
      {"x", 1, "expected a terminal (X) or '(', found 'x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const KelvraOutcome outcome = CallKelvra({"eval", c.program});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    const std::string expected =
        "kelvra: eval: column " + std::to_string(c.column) + ": " + c.message;
    EXPECT_NE(outcome.err.find(expected), std::string::npos) << outcome.err;
    // The text again, with a mark under the column.
    EXPECT_NE(outcome.err.find("\n  " + std::string(c.column - 1, ' ') + "^\n"),
              std::string::npos)
        << outcome.err;
  }
}

}  // namespace

// Constants that hold their own value come back bit for bit from every
// form kelvra writes: eval's program line, a best-trees file (read by show
// and measured again by --check), and show's prefix, infix, formula,
// sympy, dot and json forms.
TEST_F(ShowTest, RealConstantsRoundTripBitExactThroughEveryForm) {
  const double c1 = 0.1 + std::ldexp(1.0, -50), c2 = -1e-300,
               c3 = 12345.678901234567;
  const std::string t1 = "0.1000000000000009", t2 = "-1e-300",
                    t3 = "12345.678901234567";
  ASSERT_EQ(std::stod(t1), c1);
  const std::vector<std::string> problem = {"--problem",     "koza-1",
                                            "--problem-set", "constants=real",
                                            "--problem-set", "functions=+,-,*"};
  const auto with = [&](std::vector<std::string> words) {
    words.insert(words.begin() + 1, problem.begin(), problem.end());
    return CallKelvra(words);
  };
  const std::string prefix =
      "( ( + ( * x " + t1 + " ) ( - " + t2 + " ( * x " + t3 + " ) ) ) )";
  const KelvraOutcome eval = with({"eval", "--json", prefix});
  ASSERT_EQ(eval.status, 0) << eval.err;
  const nlohmann::json measured = nlohmann::json::parse(eval.out);
  const KelvraOutcome shown = with({"eval", prefix});
  EXPECT_NE(shown.out.find("program  " + prefix + "\n"), std::string::npos)
      << shown.out;
  // + is 1, - 2, * 3, x 4; 9 nodes.
  const std::string tree = "1 c 3 c 4 o n =" + t1 + " o o n 2 c =" + t2 +
                           " o n 3 c 4 o n =" + t3 + " o o o o o ";
  const std::string record =
      tree + "\n9 " + NumberText(measured["fitness"].get<double>()) + "\n";
  WriteFile("realb.dat", record + "\n# " + record);
  const KelvraOutcome check = with({"show", "--check", "realb.dat"});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(with({"show", "--format", "prefix", "realb.dat"}).out,
            prefix + "\n");
  for (const char* format : {"infix", "formula", "sympy", "dot"}) {
    const std::string out = with({"show", "--format", format, "realb.dat"}).out;
    for (const std::string& text : {t1, t3}) {
      EXPECT_NE(out.find(text), std::string::npos) << format << ": " << out;
    }
    EXPECT_NE(out.find("1e-300"), std::string::npos) << format << ": " << out;
  }
  const nlohmann::json json = nlohmann::json::parse(
      with({"show", "--format", "json", "realb.dat"}).out);
  std::vector<double> constants;
  std::vector<const nlohmann::json*> open = {&json["tree"]};
  while (!open.empty()) {
    const nlohmann::json& node = *open.back();
    open.pop_back();
    if (node.contains("constant")) {
      constants.push_back(node["constant"].get<double>());
      EXPECT_FALSE(node.contains("value")) << node.dump();
    }
    if (node.contains("arguments")) {
      for (const nlohmann::json& a : node["arguments"]) open.push_back(&a);
    }
  }
  std::sort(constants.begin(), constants.end());
  EXPECT_EQ(constants, (std::vector<double>{c2, c1, c3}));
}
