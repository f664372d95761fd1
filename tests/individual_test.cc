/*
 * Checks how a GP keeps its trees back to back in one block of nodes, and what copying, reserving,
 * comparing and evaluating do to that block and to the stored Length and Fitness. Trees are built
 * from prefix text through SetTrees or Individual, then read back through Tree, PrintTree and
 * GP::Equal. Allocation checks compare AllocationCount with a value taken earlier in the same
 * test. The out-of-memory cases aim at an allocation counted from that same counter, so the
 * failure has to be set up right before the step that should hit it.
 */
#include "kernel/individual.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "kernel/alloc.h"
#include "kernel/gene.h"
#include "params/variables.h"
#include "tests/test_util.h"

namespace {

using IndividualTest = KernelTest;
using IndividualDeathTest = KernelTest;

// True when the blocks of the two overlap.
bool SharesANode(const GP& a, const GP& b) {
  // Half-open ranges, so blocks that merely touch do not overlap. The ends come from Length, not
  // Capacity, so Length must be in step with the trees.
  return a.Nodes < b.Nodes + b.Length && b.Nodes < a.Nodes + a.Length;
}

TEST_F(IndividualTest, DefaultConstructedHoldsNoTreesAndNoBlock) {
  // Three trees are configured, yet TreeCount must stay 0 until something reserves a block.
  TreesPerGP = 3;
  const std::uint64_t before = AllocationCount;
  GP gp;
  EXPECT_EQ(AllocationCount, before);
  EXPECT_EQ(gp.Nodes, nullptr);
  EXPECT_EQ(gp.TreeCount, 0u);
  EXPECT_EQ(gp.Tree(0), nullptr);
  EXPECT_EQ(gp.Fitness, 0u);
  EXPECT_EQ(gp.Length, 0u);
  EXPECT_EQ(gp.ComputeLength(), 0u);
}

TEST_F(IndividualTest, TreesFollowOneAnotherInTheBlock) {
  GP gp;
  SetTrees(gp, {"(+ X (* X X))", "X", "(- X X)"});
  EXPECT_EQ(gp.Length, 9u);
  ASSERT_EQ(gp.TreeCount, 3u);
  EXPECT_EQ(gp.Tree(0), gp.Nodes);
  // The first tree takes five nodes (+ X * X X) and the second one, so the third starts at 5 + 1 =
  // 6 and the total is 6 + 3 = 9.
  EXPECT_EQ(gp.Tree(1), gp.Nodes + 5);
  EXPECT_EQ(gp.Tree(2), gp.Nodes + 6);
  EXPECT_EQ(PrintTree(*gp.Tree(2)), "(- X X)");
  // A wrong Length shows that ComputeLength counts from the trees and also stores its result.
  gp.Length = 99;
  EXPECT_EQ(gp.ComputeLength(), 9u);
  EXPECT_EQ(gp.Length, 9u);
  std::ostringstream saved;
  gp.Save(saved);
  EXPECT_EQ(saved.str(),
            "2 c 5 o n 1 c 5 o n 5 o o o o 5 o o 3 c 5 o n 5 o o o \n9 0\n");
}

TEST_F(IndividualTest,
       CopyConstructorCopiesTreesAndTakesFitnessAndLengthAsTheyStand) {
  GP source;
  SetTrees(source, {"X", "(+ X (* X X))"});
  // Deliberately out of step with the trees: the copy must not recompute.
  source.Fitness = 123;
  source.DepthBound = 4;

  GP copy(&source);
  EXPECT_EQ(copy.Length, 6u);
  EXPECT_EQ(copy.Fitness, 123u);
  EXPECT_EQ(copy.DepthBound, 4u);
  ASSERT_EQ(copy.TreeCount, 2u);
  EXPECT_EQ(PrintTree(*copy.Tree(1)), "(+ X (* X X))");
  EXPECT_EQ(GP::Equal(copy, source), 1);
  EXPECT_FALSE(SharesANode(source, copy));

  GP empty;
  empty.Fitness = 8;
  GP copyOfEmpty(&empty);
  EXPECT_EQ(copyOfEmpty.TreeCount, 0u);
  EXPECT_EQ(copyOfEmpty.Nodes, nullptr);
  EXPECT_EQ(copyOfEmpty.Fitness, 8u);
}

TEST_F(IndividualTest, CopyReplacesTheOldTreesAndSharesNoNodeWithTheSource) {
  auto source = Individual("(+ X (* X X))");
  source->Evaluate(400);
  // Kept aside because the source is destroyed before the last comparison.
  const std::uint32_t fitness = source->Fitness;

  auto target = Individual("(- (% X X) X)");
  target->Fitness = 5;
  target->Copy(*source);

  EXPECT_EQ(GP::Equal(*target, *source), 1);
  EXPECT_EQ(target->Fitness, fitness);
  EXPECT_EQ(target->Length, 5u);
  EXPECT_FALSE(SharesANode(*source, *target));

  // With the source gone, the checks below read only what the target itself owns.
  source.reset();
  EXPECT_EQ(PrintTree(*target->Tree(0)), "(+ X (* X X))");
  EXPECT_EQ(target->ComputeLength(), 5u);
  EXPECT_EQ(target->Evaluate(400), fitness);

  // A copy of an individual without trees leaves none.
  GP empty;
  target->Copy(empty);
  EXPECT_EQ(target->TreeCount, 0u);
  EXPECT_EQ(target->Tree(0), nullptr);
}

TEST_F(IndividualTest, ReserveKeepsABlockThatFitsAndGivesBackOneFarTooLarge) {
  GP gp;
  const std::uint64_t before = AllocationCount;
  gp.Reserve(20, "test");
  EXPECT_EQ(AllocationCount, before + 1);
  EXPECT_GE(gp.Capacity, 20u);
  EXPECT_EQ(gp.Length, 20u);
  EXPECT_EQ(gp.TreeCount, TreesPerGP);
  // Blocks come in whole cache lines: 20 nodes take 24.
  EXPECT_EQ(gp.Capacity, 24u);
  // 24 fills the block exactly, and for 12 the block is exactly twice the need, not more, so
  // neither call allocates.
  gp.Reserve(24, "test");
  gp.Reserve(12, "test");
  EXPECT_EQ(AllocationCount, before + 1);
  // 25 nodes round up to the next multiple of 8, which is 32.
  gp.Reserve(25, "test");  // too small
  EXPECT_EQ(AllocationCount, before + 2);
  EXPECT_EQ(gp.Capacity, 32u);
  // The 32-node block exceeds 2 * 8 = 16, so it is exchanged for one of 8.
  gp.Reserve(8, "test");  // more than twice what is needed
  EXPECT_EQ(AllocationCount, before + 3);
  EXPECT_EQ(gp.Capacity, 8u);
  EXPECT_EQ(gp.Length, 8u);
}

TEST_F(IndividualTest, EqualComparesLengthAndTreesButNotFitness) {
  struct EqualCase {
    const char* name;
    const char* first;
    const char* second;
    std::uint32_t firstFitness, secondFitness;
    // An offset of 1 leaves identical trees but a Length of 6 against 5, so Equal must look at the
    // stored Length.
    int lengthOffset;  // added to the second's computed Length
    int equal;
  };
  const EqualCase cases[] = {
      {"identical", "(+ X (* X X))", "(+ X (* X X))", 0, 0, 0, 1},
      {"fitness differs", "(+ X (* X X))", "(+ X (* X X))", 1000, 3, 0, 1},
      {"length differs", "(+ X (* X X))", "(+ X (* X X))", 0, 0, 1, 0},
      {"one leaf differs", "(+ X (* X X))", "(+ X (* X 6))", 0, 0, 0, 0},
      {"one label differs", "(+ X (* X X))", "(+ X (- X X))", 0, 0, 0, 0},
      {"other shape, same length", "(+ X (* X X))", "(+ (* X X) X)", 0, 0, 0,
       0},
  };
  for (const EqualCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = Individual(c.first);
    auto second = Individual(c.second);
    first->Fitness = c.firstFitness;
    second->Fitness = c.secondFitness;
    second->Length += static_cast<std::uint32_t>(c.lengthOffset);
    EXPECT_EQ(GP::Equal(*first, *second), c.equal);
    EXPECT_EQ(GP::Equal(*second, *first), c.equal);
  }
}

TEST_F(IndividualTest, EqualToItsOwnDeepCopyInEitherOrder) {
  auto source = Individual("(% (+ X X) (- (* X X) X))");
  source->Fitness = 42;
  GP copy(source.get());
  EXPECT_EQ(GP::Equal(*source, copy), 1);
  EXPECT_EQ(GP::Equal(copy, *source), 1);
}

TEST_F(IndividualTest, EqualTellsTreeCountsAndTreeBoundariesApart) {
  GP one, two, empty, otherEmpty;
  SetTrees(one, {"(+ X X)"});
  SetTrees(two, {"(+ X X)", "X"});
  EXPECT_EQ(GP::Equal(one, two), 0);
  EXPECT_EQ(GP::Equal(two, one), 0);
  // The same nodes split into trees differently.
  GP split, whole;
  // Both hold two trees and four nodes, so neither TreeCount nor Length can tell them apart.
  SetTrees(split, {"X", "(+ X X)"});
  SetTrees(whole, {"(+ X X)", "X"});
  EXPECT_EQ(GP::Equal(split, whole), 0);
  EXPECT_EQ(GP::Equal(empty, otherEmpty), 1);
  EXPECT_EQ(GP::Equal(empty, one), 0);
}

TEST_F(IndividualTest, EvaluateOverwritesFitnessEvenWhenLower) {
  auto gp = Individual("X");
  gp->Fitness = 1000;
  // For output x the error is x^4 + x^3 + x^2: 0, 3 and 28 for x = 0 to 2, then capped at 100 for
  // the other seven, giving 1000 - 731 = 269.
  EXPECT_EQ(gp->Evaluate(400), 269u);
  EXPECT_EQ(gp->Fitness, 269u);
  EXPECT_EQ(gp->Length, 1u);
}

// Makes the `n`-th allocation from now fail.
void FailAllocation(std::uint64_t n) { FailAllocationAt = AllocationCount + n; }

TEST_F(IndividualDeathTest, FailedAllocationsEndTheRunWithTheirMessages) {
  auto source = Individual("(+ X X)");
  struct FailCase {
    const char* what;
    // Kept as a callable so that the failure is scheduled only when the step runs inside the death
    // test.
    std::function<void()> step;
    const char* message;
  };
  // One block each: the copy constructor's, and Copy's when the target has
  // none.
  const FailCase cases[] = {
      {"copy constructor",
       [&] {
         FailAllocation(1);
         GP copy(source.get());
       },
       "^GP::GP\\( GP\\* \\): out of memory\n"},
      {"Copy",
       [&] {
         GP target;
         // Set after the target is constructed, so the next allocation is the one Copy makes.
         FailAllocation(1);
         target.Copy(*source);
       },
       "^GP::Copy: out of memory\n"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The statement runs in a child process, so the scheduled failure and the exit do not reach
    // the next case.
    EXPECT_EXIT(
        {
          PrepareDeathTest();
          c.step();
        },
        testing::ExitedWithCode(1), c.message);
  }
}

}  // namespace
