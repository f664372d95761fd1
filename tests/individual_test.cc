#include "kernel/individual.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "kernel/alloc.h"
#include "kernel/gene.h"
#include "params/variables.h"
#include "tests/test_util.h"

namespace {

using IndividualTest = KernelTest;
using IndividualDeathTest = KernelTest;

std::set<const Gene*> NodesOf(const GP& gp) {
  std::set<const Gene*> nodes;
  for (std::uint32_t i = 0; i < TreesPerGP; ++i)
    CollectNodes(gp.Trees[i], nodes);
  return nodes;
}

bool SharesANode(const GP& a, const GP& b) {
  const std::set<const Gene*> nodes = NodesOf(a);
  for (const Gene* node : NodesOf(b)) {
    if (nodes.count(node) != 0) return true;
  }
  return false;
}

TEST_F(IndividualTest, DefaultConstructedHasOnlyNullRoots) {
  TreesPerGP = 3;
  GP gp;
  ASSERT_NE(gp.Trees, nullptr);
  for (std::uint32_t i = 0; i < TreesPerGP; ++i)
    EXPECT_EQ(gp.Trees[i], nullptr);
  EXPECT_EQ(gp.Fitness, 0u);
  EXPECT_EQ(gp.Length, 0u);
  EXPECT_EQ(gp.ComputeLength(), 0u);
}

TEST_F(IndividualTest, ComputeLengthCountsEveryTreeIntoOneTotal) {
  TreesPerGP = 3;
  GP gp;
  gp.Trees[0] = BuildTree("(+ X (* X X))");
  gp.Trees[2] = BuildTree("(- X X)");
  gp.Length = 99;
  EXPECT_EQ(gp.ComputeLength(), 8u);
  EXPECT_EQ(gp.Length, 8u);
}

TEST_F(IndividualTest,
       CopyConstructorCopiesTreesAndTakesFitnessAndLengthAsTheyStand) {
  TreesPerGP = 3;
  GP source;
  source.Trees[1] = BuildTree("(+ X (* X X))");
  // Deliberately out of step with the trees: the copy must not recompute.
  source.Length = 77;
  source.Fitness = 123;

  GP copy(&source);
  EXPECT_EQ(copy.Length, 77u);
  EXPECT_EQ(copy.Fitness, 123u);
  EXPECT_EQ(copy.Trees[0], nullptr);
  EXPECT_EQ(copy.Trees[2], nullptr);
  ASSERT_NE(copy.Trees[1], nullptr);
  EXPECT_EQ(PrintTree(*copy.Trees[1]), "(+ X (* X X))");
  EXPECT_FALSE(SharesANode(source, copy));
}

TEST_F(IndividualTest, CopyReleasesTheOldTreesAndSharesNoNodeWithTheSource) {
  auto source = Individual("(+ X (* X X))");
  source->Evaluate(400);
  const std::uint32_t fitness = source->Fitness;

  auto target = Individual("(- (% X X) X)");
  target->Fitness = 5;
  target->Copy(*source);  // the sanitizer build reports the old trees if kept

  EXPECT_EQ(GP::Equal(*target, *source), 1);
  EXPECT_EQ(target->Fitness, fitness);
  EXPECT_EQ(target->Length, 5u);
  EXPECT_FALSE(SharesANode(*source, *target));

  source.reset();
  ASSERT_NE(target->Trees[0], nullptr);
  EXPECT_EQ(PrintTree(*target->Trees[0]), "(+ X (* X X))");
  EXPECT_EQ(target->ComputeLength(), 5u);
  EXPECT_EQ(target->Evaluate(400), fitness);
}

TEST_F(IndividualTest, CopyTakesNullTreesAndLengthAsTheyStand) {
  TreesPerGP = 2;
  GP source;
  source.Trees[0] = BuildTree("(* X X)");
  source.Length = 40;
  source.Fitness = 7;
  GP target;
  target.Trees[0] = BuildTree("X");
  target.Trees[1] = BuildTree("(+ X X)");

  target.Copy(source);
  ASSERT_NE(target.Trees[0], nullptr);
  EXPECT_EQ(PrintTree(*target.Trees[0]), "(* X X)");
  EXPECT_EQ(target.Trees[1], nullptr);
  EXPECT_EQ(target.Length, 40u);
  EXPECT_EQ(target.Fitness, 7u);
}

TEST_F(IndividualTest, EqualComparesLengthAndTreesButNotFitness) {
  struct EqualCase {
    const char* name;
    const char* first;
    const char* second;
    std::uint32_t firstFitness, secondFitness;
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

TEST_F(IndividualTest, EqualSkipsIndicesWhereTheFirstHasNoTree) {
  TreesPerGP = 2;
  GP first;
  GP second;
  first.Trees[0] = BuildTree("(+ X X)");
  second.Trees[0] = BuildTree("(+ X X)");
  second.Trees[1] = BuildTree("X");
  first.Length = second.Length = 4;
  EXPECT_EQ(GP::Equal(first, second), 1);
  EXPECT_EQ(GP::Equal(second, first), 0);
}

TEST_F(IndividualTest, EvaluateOverwritesFitnessEvenWhenLower) {
  auto gp = Individual("X");
  gp->Fitness = 1000;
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
    std::function<void()> step;
    const char* message;
  };
  const FailCase cases[] = {
      {"default constructor",
       [] {
         FailAllocation(1);
         GP gp;
       },
       "^GP::GP: out of memory\n"},
      {"copy constructor, array",
       [&] {
         FailAllocation(1);
         GP copy(source.get());
       },
       "^GP::GP: out of memory\n"},
      {"copy constructor, root",
       [&] {
         FailAllocation(2);
         GP copy(source.get());
       },
       "^GP::GP\\( GP\\* \\): out of memory\n"},
      {"copy constructor, below the root",
       [&] {
         FailAllocation(3);
         GP copy(source.get());
       },
       "^Gene::Gene: out of memory\n"},
      {"Copy, root",
       [&] {
         GP target;
         FailAllocation(1);
         target.Copy(*source);
       },
       "^GP::Copy: out of memory\n"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          PrepareDeathTest();
          c.step();
        },
        testing::ExitedWithCode(1), c.message);
  }
}

}  // namespace
