#include "kernel/gene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kernel/alloc.h"
#include "kernel/gplrand.h"
#include "tests/test_util.h"

namespace {

using GeneTest = KernelTest;
using GeneDeathTest = KernelTest;

// Every tree below labels its nodes with their preorder positions, so the
// node found at position n must carry Value n.
struct ShapeCase {
  const char* prefix;
  std::uint32_t count;
  std::uint32_t depth;
};

const ShapeCase ShapeCases[] = {
    {"1", 1, 0},
    {"(1 2 3)", 3, 1},
    // A later argument that is a function node stands at its siblings' depth.
    {"(1 2 (3 4 5))", 5, 2},
    // R(P(a b) Q(S(c d) e)): Q's subtree is measured from Q's own depth.
    {"(1 (2 3 4) (5 (6 7 8) 9))", 9, 3},
};

TEST_F(GeneTest, CountDepthAndPreorderPositionsOfExampleTrees) {
  for (const ShapeCase& c : ShapeCases) {
    SCOPED_TRACE(c.prefix);
    auto root = Tree(c.prefix);
    EXPECT_EQ(CountFrom(*root), c.count);
    EXPECT_EQ(DepthOf(*root), c.depth);

    for (std::uint32_t position = 1; position <= c.count; ++position) {
      std::uint32_t n = position;
      const Gene* found = root->FindNth(n);
      ASSERT_NE(found, nullptr) << "position " << position;
      EXPECT_EQ(found->Value, position);
      EXPECT_EQ(n, 0u);
    }
    std::uint32_t first = 1;
    EXPECT_EQ(root->FindNth(first), root.get());

    // One past the end: not found, and the walk consumed one per node, so
    // the rest of the counter can carry on into another tree.
    std::uint32_t past = c.count + 1;
    EXPECT_EQ(root->FindNth(past), nullptr);
    EXPECT_EQ(past, 1u);

    // A counter of 0 never matches; it wraps and is consumed by every node.
    std::uint32_t zero = 0;
    EXPECT_EQ(root->FindNth(zero), nullptr);
    EXPECT_EQ(zero, 0u - c.count);
  }
}

TEST_F(GeneTest, AccumulatorsCarryOverFromTheCaller) {
  auto root = Tree("(1 2 (3 4 5))");
  std::uint32_t count = 10;
  root->Length(count);
  EXPECT_EQ(count, 15u);

  // The greatest depth so far is only ever raised.
  std::uint32_t deepest = 7;
  root->Depth(0, deepest);
  EXPECT_EQ(deepest, 7u);
  deepest = 0;
  root->Depth(3, deepest);
  EXPECT_EQ(deepest, 5u);
}

TEST_F(GeneTest, WalksFromAnArgumentContinueThroughItsLaterSiblings) {
  auto root = Tree("(1 (2 3 4) (5 6 7) 8)");
  const Gene& first = *root->Child;
  EXPECT_EQ(CountFrom(first), 7u);
  std::uint32_t deepest = 0;
  first.Depth(1, deepest);
  EXPECT_EQ(deepest, 2u);
  for (std::uint32_t position = 1; position <= 7; ++position) {
    std::uint32_t n = position;
    const Gene* found = first.FindNth(n);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Value, position + 1);
  }
}

TEST_F(GeneTest, CopyIsDeepAndSharesNoNode) {
  for (const ShapeCase& c : ShapeCases) {
    SCOPED_TRACE(c.prefix);
    auto root = Tree(c.prefix);
    const std::string text = PrintTree(*root);
    auto copy = std::make_unique<Gene>(*root);
    EXPECT_EQ(PrintTree(*copy), text);
    EXPECT_EQ(Gene::Equal(*root, *copy, 1), 1);

    std::set<const Gene*> original, copied;
    CollectNodes(root.get(), original);
    CollectNodes(copy.get(), copied);
    for (const Gene* node : copied) EXPECT_EQ(original.count(node), 0u);

    root.reset();
    EXPECT_EQ(PrintTree(*copy), text);
  }
}

TEST_F(GeneTest, CopyingAFirstArgumentCopiesItsLaterSiblings) {
  auto root = Tree("(6 7 (8 9 10) 11)");
  auto arguments = std::make_unique<Gene>(*root->Child);
  EXPECT_EQ(CountFrom(*arguments), 5u);
  std::vector<std::string> chain;
  for (const Gene* a = arguments.get(); a != nullptr; a = a->Next) {
    chain.push_back(PrintTree(*a));
  }
  EXPECT_EQ(chain, (std::vector<std::string>{"7", "(8 9 10)", "11"}));
  EXPECT_NE(arguments->Next, root->Child->Next);
  // Destroying the copy destroys the whole chain; the sanitizer build
  // reports any node left behind.
  arguments.reset();
  EXPECT_EQ(PrintTree(*root), "(6 7 (8 9 10) 11)");
}

TEST_F(GeneTest, EqualHoldsExactlyForIdenticalStructures) {
  struct EqualCase {
    const char* a;
    const char* b;
    int equal;
  };
  const EqualCase cases[] = {
      {"(1 2 (3 4 5))", "(1 2 (3 4 5))", 1},
      {"5", "5", 1},
      {"(1 2 (3 4 5))", "(1 2 (3 4 6))", 0},  // last leaf
      {"(1 2 (3 4 5))", "(2 2 (3 4 5))", 0},  // root
      {"(1 (2 3 4) 5)", "(1 (2 3 9) 5)", 0},  // inside the first argument
      {"(1 2 5)", "(1 2 65541)", 0},          // 65541 is 0x10005
      {"(1 2 5)", "(1 2 4294967295)", 0},
      // One more trailing argument at the root, at an inner node, or given
      // to a leaf.
      {"(1 2 (3 4 5))", "(1 2 (3 4 5) 6)", 0},
      {"(1 2 (3 4 5))", "(1 2 (3 4 5 6))", 0},
      {"(1 2 (3 4 5))", "(1 (2 6) (3 4 5))", 0},
      {"(1 2 (3 4 5))", "(1 2 (3 4 (5 6)))", 0},
      // A leaf and a function node of the same Value.
      {"(1 2 3)", "1", 0},
  };
  for (const EqualCase& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto a = Tree(c.a);
    auto b = Tree(c.b);
    EXPECT_EQ(Gene::Equal(*a, *b, 1), c.equal);
    EXPECT_EQ(Gene::Equal(*b, *a, 1), c.equal);
    // A running result of 0 stays 0.
    EXPECT_EQ(Gene::Equal(*a, *b, 0), 0);
  }
}

TEST_F(GeneTest, ChooseFunctionNodeOnALoneTerminalTakesTenDrawsAndTheRoot) {
  const std::vector<std::uint32_t> fresh = FreshDraws(Seed, 11);
  auto root = Tree("5");
  EXPECT_EQ(root->ChooseFunctionNode(), root.get());
  EXPECT_EQ(gplrand(), fresh[10]);
}

// Replays the rule of the choice from a copy of the stream: up to ten
// positions (draw mod count) + 1, the first function node wins, else the
// tenth position's node. Checks the node and the number of draws consumed.
TEST_F(GeneTest, ChooseFunctionNodeFollowsItsDraws) {
  const char* const trees[] = {
      "(1 2 3)", "(1 (2 3 4) (5 (6 7 8) 9))",
      "(1 2 3 4 5 6 7 8 9 10)",  // one function node among ten: many misses
  };
  int fallbacks = 0;
  for (const char* prefix : trees) {
    SCOPED_TRACE(prefix);
    auto root = Tree(prefix);
    const std::uint32_t count = CountFrom(*root);
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
      const std::vector<std::uint32_t> fresh = FreshDraws(seed, 11);
      std::uint32_t expected = 0;
      int used = 0;
      bool hit = false;
      while (used < 10 && !hit) {
        expected = fresh[used++] % count + 1;
        std::uint32_t n = expected;
        hit = root->FindNth(n)->Child != nullptr;
      }
      if (!hit) ++fallbacks;

      const Gene* chosen = root->ChooseFunctionNode();
      ASSERT_NE(chosen, nullptr);
      EXPECT_EQ(chosen->Value, expected) << "seed " << seed;
      EXPECT_EQ(gplrand(), fresh[used]) << "seed " << seed;
      if (hit) {
        EXPECT_NE(chosen->Child, nullptr);
      }
    }
  }
  // The sample must include the ten-miss fallback to mean anything about it.
  EXPECT_GT(fallbacks, 0);
}

TEST_F(GeneTest, ChooseFunctionNodeReturnsAFunctionNodeOfATreeThatHasThem) {
  // Three function nodes of four: ten misses in a row have odds of 4^-10.
  auto root = Tree("(1 (2 (3 4)))");
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 200; ++i) {
    const Gene* chosen = root->ChooseFunctionNode();
    ASSERT_NE(chosen->Child, nullptr) << "choice " << i;
    seen.insert(chosen->Value);
  }
  EXPECT_EQ(seen, (std::set<std::uint32_t>{1, 2, 3}));
}

TEST_F(GeneDeathTest, FailedNodeCopyEndsTheRun) {
  auto root = Tree("(1 2 3)");
  // The first allocation copies the Child, the second the Child's Next.
  for (std::uint64_t failing : {1u, 2u}) {
    SCOPED_TRACE(failing);
    EXPECT_EXIT(
        {
          PrepareDeathTest();
          FailAllocationAt = AllocationCount + failing;
          Gene copy(*root);
        },
        testing::ExitedWithCode(1), "^Gene::Gene: out of memory\n");
  }
}

}  // namespace
