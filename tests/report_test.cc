// The generation report, the prefix print and the serialisation of an
// individual, and the tracking of the best individual of the run.

#include "app/report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/alloc.h"
#include "kernel/gene.h"
#include "kernel/individual.h"
#include "kernel/population.h"
#include "params/variables.h"
#include "tests/test_util.h"

namespace {

using ReportTest = KernelTest;
using ReportDeathTest = KernelTest;

// The stream operator gives the readable form: the first tree in one extra pair of parentheses,
// closed by a newline.
std::string PrefixPrint(const GP& gp) {
  std::ostringstream out;
  out << gp;
  return out.str();
}

// Save gives the form of the best-trees file: every tree on one line, then a line with Length and
// Fitness.
std::string Saved(const GP& gp) {
  std::ostringstream out;
  gp.Save(out);
  return out.str();
}

// A population of `prefixes.size()` members whose trees are replaced by the
// given ones, with Length recomputed and Fitness evaluated.
std::unique_ptr<Population> PopulationOf(
    const std::vector<std::string>& prefixes) {
  GPVariables p =
      GPVariables::WithDefaults(static_cast<std::int32_t>(prefixes.size()), 1);
  p.CreationType = 4;
  auto population = std::make_unique<Population>(p);
  for (std::size_t i = 0; i < prefixes.size(); ++i) {
    GP& member = population->Members[i];
    SetTrees(member, {prefixes[i]});
    // Has to follow SetTrees, since it measures the trees the member holds at that moment. Tests
    // that need other figures overwrite Fitness and Length afterwards.
    member.Evaluate(400);
  }
  return population;
}

struct Report {
  std::vector<std::string> block;  // the six lines of the report file
  std::string record;              // what the best-trees file received
};

// bestOfRun goes in and comes out: the report may replace it with the generation's best.
Report RunReport(Population& population, GP& bestOfRun) {
  std::ostringstream report;
  std::ostringstream bestTrees;
  CreateGenerationReport(report, bestTrees, population, bestOfRun);
  return {SplitLines(report.str()), bestTrees.str()};
}

TEST_F(ReportTest, PrefixPrintAndSerialisationOfExampleTrees) {
  struct Case {
    const char* tree;
    const char* prefix;
    const char* serialised;
  };
  // In the serialised form a value is followed by c and its first child, or by o when it has none,
  // and then by n and its next sibling, or again by o. So X alone is "5 o o ", and in (+ X X) the
  // first X is "5 o n" because a sibling follows.
  const Case cases[] = {
      {"X", "( X )\n", "5 o o "},
      {"(+ X X)", "( ( + X X ) )\n", "2 c 5 o n 5 o o o "},
      {"(* (+ X X) X)", "( ( * ( + X X ) X ) )\n",
       "1 c 2 c 5 o n 5 o o n 5 o o o "},
      {"(- X (% X X))", "( ( - X ( % X X ) ) )\n",
       "3 c 5 o n 4 c 5 o n 5 o o o o "},
      // A value outside the problem's primitives prints as Error and
      // serialises as its number.
      {"32800", "( Error )\n", "32800 o o "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    auto gp = Individual(c.tree);
    // Set by hand to a value X does not earn, which shows that Save writes the stored field and
    // measures nothing.
    gp->Fitness = 17;
    EXPECT_EQ(PrefixPrint(*gp), c.prefix);
    EXPECT_EQ(Saved(*gp), std::string(c.serialised) + "\n" +
                              std::to_string(gp->Length) + " 17\n");
  }
}

// Streaming a node also writes the parenthesis that closes whatever encloses it. In " ( * X X ) )"
// the first closing belongs to the product and the second to its parent, so a node's text is not
// balanced by itself.
TEST_F(ReportTest, PrefixWalkOfANodeIsItsSubtreeClosed) {
  const OwnedTree root = Tree("(+ X (* X X))");
  std::ostringstream out;
  out << root->Argument(1);
  EXPECT_EQ(out.str(), " ( * X X ) )");
  std::ostringstream leaf;
  leaf << root->Argument(0);
  EXPECT_EQ(leaf.str(), " X )");
  std::ostringstream none;
  // The cast selects the overload for GP pointers, which a bare nullptr would not do. A null
  // individual prints as nothing at all.
  none << static_cast<const GP*>(nullptr);
  EXPECT_EQ(none.str(), "");
}

// The trees follow each other on one line with no separator, and Length is their sum, 1 + 3 = 4.
// Fitness is 0 because nothing evaluated this individual.
TEST_F(ReportTest, SaveWritesEveryTreeAndPrintShowsTheFirstOnly) {
  GP gp;
  SetTrees(gp, {"X", "(+ X X)"});
  EXPECT_EQ(Saved(gp), "5 o o 2 c 5 o n 5 o o o \n4 0\n");
  EXPECT_EQ(PrefixPrint(gp), "( X )\n");
}

// "(+ X (* X X))" in the notation of Tree reads
// "( ( + X ( * X X ) ) )" as a prefix print: every token spaced out, wrapped
// in one more pair of parentheses.
std::string PrefixPrintOf(const std::string& notation) {
  std::string spaced;
  // Takes every character as a token of its own, which works only while symbols have one
  // character; a number such as 32800 would be torn into digits.
  for (char c : notation) {
    if (c == ' ') continue;
    if (!spaced.empty()) spaced += ' ';
    spaced += c;
  }
  return "( " + spaced + " )\n";
}

TEST_F(ReportTest, PrefixPrintOfCreatedTreesIsBalanced) {
  GPVariables p = GPVariables::WithDefaults(100, 1);
  p.CreationType = 2;
  Population population(p);
  for (std::uint32_t i = 0; i < population.PopulationSize; ++i) {
    const GP& member = population.Members[i];
    const std::string printed = PrefixPrint(member);
    EXPECT_EQ(printed, PrefixPrintOf(PrintTree(*member.Tree(0))))
        << "member " << i;
    // A final count of 0 is not enough, as ") (" would reach it too. The lowest value shows that
    // no parenthesis closes before it was opened.
    int open = 0;
    int lowest = 0;
    for (char c : printed) {
      if (c == '(') ++open;
      if (c == ')') --open;
      if (open < lowest) lowest = open;
    }
    EXPECT_EQ(open, 0) << printed;
    EXPECT_EQ(lowest, 0) << printed;
  }
}

TEST_F(ReportTest, AveragesPrintWithSixSignificantDigits) {
  struct Case {
    std::vector<std::uint32_t> fitness;
    std::vector<std::uint32_t> length;
    const char* averageFitness;
    const char* averageLength;
  };
  // The stored figures are 32-bit, while two of them at 4000000000 already exceed 2^32, so the
  // totals need a wider type. Six digits turn 2000 / 3 into 666.667 and an average of a million
  // into 1e+06.
  const Case cases[] = {
      {{269, 269, 270}, {9, 9, 9}, "269.333", "9"},  // 808 / 3, 27 / 3
      {{269, 269, 269}, {8, 9, 10}, "269", "9"},     // 807 / 3
      {{1000, 1000, 0}, {1, 1, 0}, "666.667", "0.666667"},
      {{0, 0, 1}, {1000000, 1000000, 1000000}, "0.333333", "1e+06"},
      // Totals past 2^32 do not wrap: 8000000001 / 3.
      {{0, 0, 0}, {4000000000u, 4000000000u, 1}, "0", "2.66667e+09"},
      {{4000000000u, 4000000000u, 1}, {1, 1, 1}, "2.66667e+09", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.averageFitness);
    auto population = PopulationOf({"X", "X", "X"});
    for (std::size_t i = 0; i < 3; ++i) {
      // Written after PopulationOf has evaluated the members, so these figures replace the real
      // ones and the report has to average the stored fields.
      population->Members[i].Fitness = c.fitness[i];
      population->Members[i].Length = c.length[i];
    }
    GP bestOfRun;
    const Report r = RunReport(*population, bestOfRun);
    ASSERT_EQ(r.block.size(), 6u);
    EXPECT_EQ(r.block[0], std::string("Average Fitness : ") + c.averageFitness);
    EXPECT_EQ(r.block[1], std::string("Average Length  : ") + c.averageLength);
  }
}

// Fitness of the trees below: X 269, (* X X) 271, (+ X X) 272,
// (- X (* X X)) 196, (% X X) 268, (* (+ X X) X) 276.
TEST_F(ReportTest, BlockAndRecordShowTheBestMember) {
  struct Case {
    std::vector<std::string> members;
    const char* prefix;
    const char* fitness;
    const char* length;
    const char* record;
  };
  // The best member is never the first in the list, so a report that merely showed Members[0]
  // would fail. A record is the serialisation, then Length and Fitness, then an empty line.
  const Case cases[] = {
      {{"(- X (* X X))", "X", "(% X X)"},
       "( X )",
       "269",
       "1",
       "5 o o \n1 269\n\n"},
      {{"X", "(* X X)", "(+ X X)"},
       "( ( + X X ) )",
       "272",
       "3",
       "2 c 5 o n 5 o o o \n3 272\n\n"},
      {{"X", "(* (+ X X) X)", "(+ X X)"},
       "( ( * ( + X X ) X ) )",
       "276",
       "5",
       "1 c 2 c 5 o n 5 o o n 5 o o o \n5 276\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    auto population = PopulationOf(c.members);
    GP bestOfRun;
    const Report r = RunReport(*population, bestOfRun);
    ASSERT_EQ(r.block.size(), 6u);
    EXPECT_EQ(r.block[2], "Best Of Generation was : ");
    EXPECT_EQ(r.block[3], c.prefix);
    EXPECT_EQ(r.block[4], std::string("Fitness                : ") + c.fitness);
    EXPECT_EQ(r.block[5], std::string("Structural Complexity  : ") + c.length);
    EXPECT_EQ(r.record, c.record);
  }
}

TEST_F(ReportTest, BestOfRunIsReplacedOnEqualOrHigherFitnessOnly) {
  struct Case {
    std::uint32_t bestOfRunFitness;
    bool replaced;
  };
  // The generation's best is (* (+ X X) X), fitness 276 and longer than the
  // best of run.
  const Case cases[] = {{275, true}, {276, true}, {277, false}, {1000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bestOfRunFitness);
    auto population = PopulationOf({"X", "(* (+ X X) X)", "(+ X X)"});
    auto bestOfRun = Individual("(- X X)");
    // Overrides what (- X X) would earn, as the comparison uses the stored Fitness.
    bestOfRun->Fitness = c.bestOfRunFitness;
    RunReport(*population, *bestOfRun);
    if (c.replaced) {
      EXPECT_EQ(PrintTree(*bestOfRun->Tree(0)), "(* (+ X X) X)");
      // The nodes must be a copy: the best of the run has to outlast the generation it came from,
      // so it cannot share storage with a member.
      EXPECT_NE(bestOfRun->Nodes, population->Members[1].Nodes);
      EXPECT_EQ(bestOfRun->Fitness, 276u);
      EXPECT_EQ(bestOfRun->Length, 5u);
    } else {
      EXPECT_EQ(PrintTree(*bestOfRun->Tree(0)), "(- X X)");
      EXPECT_EQ(bestOfRun->Fitness, c.bestOfRunFitness);
      EXPECT_EQ(bestOfRun->Length, 3u);
    }
  }
}

TEST_F(ReportTest, EmptyBestOfRunAdoptsEvenAnAllZeroGeneration) {
  auto population = PopulationOf({"(* X X)", "X", "(+ X X)"});
  for (std::size_t i = 0; i < 3; ++i) population->Members[i].Fitness = 0;
  // With 0 against 0 the rule for ties applies, so a best of run without trees still receives
  // some. Had it required a higher fitness, Tree(0) would stay null here.
  GP bestOfRun;  // no trees, Fitness 0
  const Report r = RunReport(*population, bestOfRun);
  // All of fitness 0: the shortest member is the best.
  ASSERT_NE(bestOfRun.Tree(0), nullptr);
  EXPECT_EQ(PrintTree(*bestOfRun.Tree(0)), "X");
  EXPECT_EQ(bestOfRun.Length, 1u);
  EXPECT_EQ(r.record, "5 o o \n1 0\n\n");
}

TEST_F(ReportDeathTest, FailedCopyOfTheBestEndsTheRun) {
  auto population = PopulationOf({"X", "(+ X X)"});
  GP bestOfRun;
  // The population is built before the child process starts, so only the report runs under the
  // planned failure. With the count back at 0, the first counted allocation fails, and the message
  // shows that it is the report's own.
  EXPECT_EXIT(
      {
        PrepareDeathTest();
        std::ostringstream report;
        std::ostringstream bestTrees;
        AllocationCount = 0;
        FailAllocationAt = 1;
        CreateGenerationReport(report, bestTrees, *population, bestOfRun);
      },
      testing::ExitedWithCode(1), "^CreateGenerationReport: out of memory\n");
}

}  // namespace
