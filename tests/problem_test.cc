#include "problem/problem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/alloc.h"
#include "kernel/gene.h"
#include "kernel/individual.h"
#include "kernel/primitives.h"
#include "tests/test_util.h"

namespace {

using ProblemTest = KernelTest;
using ProblemDeathTest = KernelTest;

std::uint32_t EvaluateAt(const Gene& root, std::uint32_t x) {
  CurrentX = x;
  return EvaluateHook(root);
}

TEST_F(ProblemTest, InitialiseBuildsTheSetsHooksAndCases) {
  ASSERT_NE(FunctionSets[0], nullptr);
  const FS& functions = *FunctionSets[0];
  ASSERT_EQ(functions.Count, 4u);
  for (std::uint32_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(functions.FindNth(n).Function, n);
    EXPECT_EQ(functions.FindNth(n).Arguments, 2);
  }
  ASSERT_NE(TerminalSets[0], nullptr);
  ASSERT_EQ(TerminalSets[0]->Count, 1u);
  EXPECT_EQ(TerminalSets[0]->FindNth(1), 5u);
  EXPECT_EQ(ERCRange, 0u);  // no ephemeral constant

  EXPECT_EQ(EvaluateHook, &EvaluateNode);
  EXPECT_EQ(PrintHook, &PrintNode);

  // x^4 + x^3 + x^2 + x, worked out by hand.
  const std::uint32_t targets[FitnessCases] = {0,   4,    30,   120,  340,
                                               780, 1554, 2800, 4680, 7380};
  for (int i = 0; i < FitnessCases; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(CaseInputs[i], static_cast<std::uint32_t>(i));
    EXPECT_EQ(CaseTargets[i], targets[i]);
  }
}

TEST_F(ProblemTest, FitnessOfExampleTrees) {
  struct FitnessCase {
    const char* prefix;
    std::uint32_t fitness;
    std::uint32_t outputAtTwo;
  };
  const FitnessCase cases[] = {
      {"X", 269, 2},  // distances 0, 3, 28 and then 100 seven times
      {"(* X X)", 271, 4},
      {"(+ X (* X (+ X (* X (+ X (* X X))))))", 1000, 30},
      {"(- X (* X X))", 196, 4294967294u},  // 2 - 4 wraps
      {"(% X X)", 268, 1},                  // 0 at x = 0: division by 0
  };
  for (const FitnessCase& c : cases) {
    SCOPED_TRACE(c.prefix);
    auto gp = Individual(c.prefix);
    EXPECT_EQ(MeasureFitness(*gp, 400), c.fitness);
    // The Evaluations parameter plays no part.
    EXPECT_EQ(MeasureFitness(*gp, 0), c.fitness);
    EXPECT_EQ(EvaluateAt(*gp->Tree(0), 2), c.outputAtTwo);
  }
}

TEST_F(ProblemTest, ArithmeticIsUnsignedAndWraps) {
  struct ValueCase {
    const char* prefix;
    std::uint32_t x;
    std::uint32_t value;
  };
  const ValueCase cases[] = {
      {"(% X X)", 0, 0},
      {"(% (* X X) (+ X X))", 5, 2},            // 25 / 10 truncates
      {"(% (- X (+ X X)) X)", 3, 1431655764u},  // (2^32 - 3) / 3
      {"(* (* X X) (* X X))", 65536, 0},        // 2^64 wraps to 0
      {"(+ (- X (+ X X)) X)", 7, 0},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(EvaluateAt(*Tree(c.prefix), c.x), c.value);
  }
}

TEST_F(ProblemTest, ValuesOutsideThePrimitivesEvaluateToZeroAndPrintAsError) {
  for (std::uint32_t value : {0u, 6u, ERCBase}) {
    SCOPED_TRACE(value);
    const Gene leaf{value, 1};
    EXPECT_EQ(EvaluateAt(leaf, 3), 0u);
    std::ostringstream out;
    PrintNode(out, leaf);
    EXPECT_EQ(out.str(), " Error");

    // Arguments of such a node are not looked at.
    auto node = Tree("(" + std::to_string(value) + " X X)");
    EXPECT_EQ(EvaluateAt(*node, 3), 0u);
  }
}

TEST_F(ProblemTest, PrintNodeWritesOneTokenAndReturnsTheStream) {
  const char* const tokens[] = {" ( *", " ( +", " ( -", " ( %", " X"};
  for (std::uint32_t value = 1; value <= 5; ++value) {
    SCOPED_TRACE(value);
    // The token depends on the Value alone, not on any arguments.
    auto node = Tree(value == 5 ? "X" : "(" + std::to_string(value) + " X X)");
    std::ostringstream out;
    out << "[";
    std::ostream& returned = PrintNode(out, *node);
    EXPECT_EQ(&returned, &out);
    EXPECT_EQ(out.str(), std::string("[") + tokens[value - 1]);
  }
}

// Hooks installed in place of EvaluateNode: every argument of a tree must be
// evaluated through the installed hook, not by a direct call.
std::vector<std::uint32_t> Visited;

std::uint32_t RecordingHook(const Gene& node) {
  Visited.push_back(node.Value);
  return EvaluateNode(node);
}

std::uint32_t SevenForX(const Gene& node) {
  return node.Value == 5 ? 7 : EvaluateNode(node);
}

std::uint32_t TargetForX(const Gene& node) {
  return node.Value == 5 ? CaseTargets[CurrentX] : EvaluateNode(node);
}

TEST_F(ProblemTest, ArgumentsAreEvaluatedThroughTheInstalledHook) {
  EvaluateHook = SevenForX;
  EXPECT_EQ(EvaluateAt(*Tree("(+ X (* X X))"), 2), 56u);
  EXPECT_EQ(EvaluateAt(*Tree("(% (* X X) X)"), 2), 7u);
  EXPECT_EQ(EvaluateAt(*Tree("(- (* X X) X)"), 2), 42u);
}

TEST_F(ProblemTest, EveryNodeIsVisitedOnceFirstArgumentFirst) {
  Visited.clear();
  EvaluateHook = RecordingHook;
  // Labels 0 and 6 evaluate to 0, so the divisor is 0: both are still
  // evaluated, the dividend first.
  EvaluateAt(*Tree("(- (% 6 0) (* X (+ X X)))"), 1);
  EXPECT_EQ(Visited, (std::vector<std::uint32_t>{3, 4, 6, 0, 1, 5, 2, 5, 5}));
}

TEST_F(ProblemTest,
       MeasureFitnessEvaluatesTheFirstTreeOncePerCaseThroughTheHook) {
  auto gp = Individual("(* X X)");
  Visited.clear();
  EvaluateHook = RecordingHook;
  EXPECT_EQ(MeasureFitness(*gp, 400), 271u);
  EXPECT_EQ(Visited.size(), 3u * FitnessCases);
  EXPECT_EQ(CurrentX, 9u);  // the last case's input stays

  EvaluateHook = TargetForX;
  auto x = Individual("X");
  EXPECT_EQ(MeasureFitness(*x, 400), 1000u);
  EXPECT_EQ(x->Evaluate(400), 1000u);
}

TEST_F(ProblemTest, FitnessCostsAtMostAHundredPerCase) {
  // 0 is far below every target from x = 2 on and exact at x = 0.
  auto zero = Individual("(- X X)");
  EXPECT_EQ(MeasureFitness(*zero, 400), 1000u - 4 - 30 - 7 * 100);
  // Far above every target.
  auto huge = Individual("(- (- X X) X)");
  EXPECT_EQ(MeasureFitness(*huge, 400), 1000u - 0 - 9 * 100);
}

TEST_F(ProblemDeathTest, FailedSetAllocationEndsTheRun) {
  struct FailCase {
    std::uint64_t failing;  // allocations counted from the start of Initialise
    const char* message;
  };
  const FailCase cases[] = {
      {1, "^Initialise: out of memory\n"},  // the function set
      {2, "^FS::FS: out of memory\n"},      // its entries
      {3, "^Initialise: out of memory\n"},  // the terminal set
      {4, "^TS::TS: out of memory\n"},      // its slots
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.failing);
    EXPECT_EXIT(
        {
          PrepareDeathTest();
          ResetProcessState();
          FailAllocationAt = AllocationCount + c.failing;
          Initialise();
        },
        testing::ExitedWithCode(1), c.message);
  }
}

}  // namespace
