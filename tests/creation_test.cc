// Random tree creation: GP::Create and the variable and grow methods.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/alloc.h"
#include "kernel/gene.h"
#include "kernel/gplrand.h"
#include "kernel/individual.h"
#include "kernel/primitives.h"
#include "tests/test_util.h"

namespace {

constexpr int Variable = 0;
constexpr int Grow = 1;

// The tree that the creation rule makes from the stream, for the built-in
// sets (four two-argument functions numbered by position, the terminal X
// alone), in BuildTree notation. Draws as the rule does: a coin for a
// variable-method node with depth left, a function draw and the arguments
// in order, or one terminal draw.
std::string ExpectedFunction(bool grow, int depth);

std::string ExpectedNode(bool grow, int depth) {
  if (depth != 0 && (grow || (gplrand() & 1u) != 0)) {
    return ExpectedFunction(grow, depth);
  }
  gplrand();  // the terminal set holds one slot
  return "X";
}

std::string ExpectedFunction(bool grow, int depth) {
  const char label = "*+-%"[gplrand() % 4];
  const std::string first = ExpectedNode(grow, depth - 1);
  const std::string second = ExpectedNode(grow, depth - 1);
  return std::string("(") + label + " " + first + " " + second + ")";
}

// The tree that the drawn rule (GP::CreateDrawn) makes from the stream, for
// the built-in sets: at depth 0 one terminal draw; with depth left, grow
// draws one of the four functions, the variable method one of the five
// primitives (the four functions, then X), and a function its arguments.
std::string ExpectedDrawn(bool grow, int depth) {
  if (depth == 0) {
    gplrand();
    return "X";
  }
  const std::uint32_t r = gplrand() % (grow ? 4 : 5);
  if (r == 4) return "X";
  const std::string first = ExpectedDrawn(grow, depth - 1);
  const std::string second = ExpectedDrawn(grow, depth - 1);
  return std::string("(") + "*+-%"[r] + " " + first + " " + second + ")";
}

// Depths of the leaves of the subtree rooted at `node`.
void LeafDepths(const Gene& node, std::uint32_t depth,
                std::vector<std::uint32_t>& depths) {
  if (!node.IsFunction()) {
    depths.push_back(depth);
    return;
  }
  for (const Gene& a : node.Arguments()) LeafDepths(a, depth + 1, depths);
}

// Checks that every function node of the subtree has `arguments` arguments.
void ExpectArguments(const Gene& node, int arguments) {
  if (!node.IsFunction()) return;
  int count = 0;
  for (const Gene& a : node.Arguments()) {
    ++count;
    ExpectArguments(a, arguments);
  }
  EXPECT_EQ(count, arguments) << "below a node labelled " << node.Value;
}

class CreationTest : public KernelTest {
 protected:
  // The trees go before the reset sets TreesPerGP back to 0.
  void TearDown() override {
    gp_.Release();
    KernelTest::TearDown();
  }

  // A new individual created from the current stream.
  void Create(int method, std::int32_t depth) {
    gp_.Create(method, depth);
    ASSERT_EQ(gp_.TreeCount, 1u);
    ASSERT_EQ(gp_.Length, gp_.Nodes[0].Size);
  }
  const Gene& Root() const { return *gp_.Tree(0); }

  GP gp_{GP::Empty{}};
};

using CreationDeathTest = CreationTest;

TEST_F(CreationTest, DepthOneGivesARootWithTwoTerminalsFromThreeDraws) {
  for (int method : {Variable, Grow}) {
    SCOPED_TRACE(method);
    const std::vector<std::uint32_t> fresh = FreshDraws(Seed, 4);
    Create(method, 1);
    const Gene& root = Root();
    EXPECT_EQ(root.Value, fresh[0] % 4 + 1);
    ASSERT_EQ(root.Size, 3u);
    for (int i = 1; i <= 2; ++i) {
      EXPECT_EQ(gp_.Nodes[i].Value, 5u);
      EXPECT_EQ(gp_.Nodes[i].Size, 1u);
    }
    EXPECT_EQ(gp_.Length, 3u);
    EXPECT_EQ(gplrand(), fresh[3]);
  }
}

TEST_F(CreationTest, TreesAndDrawsFollowTheCreationRule) {
  for (int method : {Variable, Grow}) {
    for (std::int32_t depth = 1; depth <= 6; ++depth) {
      for (std::uint32_t seed : {1u, 2u, 77u, 12345u}) {
        SCOPED_TRACE("method " + std::to_string(method) + " depth " +
                     std::to_string(depth) + " seed " + std::to_string(seed));
        gplseed(seed);
        const std::string expected = ExpectedFunction(method == Grow, depth);
        const std::uint32_t next = gplrand();
        gplseed(seed);
        Create(method, depth);
        EXPECT_EQ(PrintTree(Root()), expected);
        EXPECT_EQ(gplrand(), next);
      }
    }
  }
}

TEST_F(CreationTest, GrowFillsEveryLevelDownToTheDepth) {
  for (std::int32_t depth = 1; depth <= 8; ++depth) {
    SCOPED_TRACE(depth);
    Create(Grow, depth);
    const std::uint32_t full = (1u << (depth + 1)) - 1;
    EXPECT_EQ(CountFrom(Root()), full);
    EXPECT_EQ(gp_.Length, full);
    std::vector<std::uint32_t> depths;
    LeafDepths(Root(), 0, depths);
    EXPECT_EQ(depths, std::vector<std::uint32_t>(full / 2 + 1, depth));
  }
}

TEST_F(CreationTest, OnlySelectorOneIsTheGrowMethod) {
  const std::int32_t depth = 4;
  gplseed(Seed);
  const std::string variable = ExpectedFunction(false, depth);
  const std::uint32_t afterVariable = gplrand();
  gplseed(Seed);
  const std::string grow = ExpectedFunction(true, depth);
  const std::uint32_t afterGrow = gplrand();
  ASSERT_NE(variable, grow);  // the seed tells the methods apart

  for (int selector : {0, 2, -1, 3, INT_MIN, INT_MAX, 1}) {
    SCOPED_TRACE(selector);
    gplseed(Seed);
    Create(selector, depth);
    const bool isGrow = selector == 1;
    EXPECT_EQ(PrintTree(Root()), isGrow ? grow : variable);
    EXPECT_EQ(gplrand(), isGrow ? afterGrow : afterVariable);
  }
}

TEST_F(CreationTest, ArgumentCountsBelowTwoStillGiveOneArgument) {
  struct ArgumentCase {
    std::int32_t arguments;
    int expectedArguments;
    std::uint32_t nodesAtDepthTwo;  // grow method
  };
  const ArgumentCase cases[] = {
      {0, 1, 3}, {1, 1, 3}, {-1, 1, 3}, {INT_MIN, 1, 3}, {3, 3, 13},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    delete FunctionSets[0];
    FunctionSets[0] = new FS(1, {9, c.arguments});
    for (int method : {Variable, Grow}) {
      SCOPED_TRACE(method);
      for (int i = 0; i < 20; ++i) {
        Create(method, 2);
        EXPECT_EQ(Root().Value, 9u);
        ExpectArguments(Root(), c.expectedArguments);
        EXPECT_EQ(gp_.Length, CountFrom(Root()));
        if (method == Grow) {
          EXPECT_EQ(gp_.Length, c.nodesAtDepthTwo);
        }
      }
    }
  }
}

TEST_F(CreationTest, EphemeralConstantLeavesCostTwoDrawsEach) {
  delete TerminalSets[0];
  TerminalSets[0] = new TS(1, {ERCMarker, 50});
  ASSERT_EQ(ERCRange, 50u);

  // Depth 1: the root's function, then per leaf the slot and the constant.
  const std::vector<std::uint32_t> fresh = FreshDraws(Seed, 6);
  Create(Grow, 1);
  ASSERT_EQ(Root().Size, 3u);
  EXPECT_EQ(Root().Argument(0).Value, ERCBase + fresh[2] % 50);
  EXPECT_EQ(Root().Argument(1).Value, ERCBase + fresh[4] % 50);
  EXPECT_EQ(gplrand(), fresh[5]);

  std::vector<bool> seen(50, false);
  for (int i = 0; i < 100; ++i) {
    Create(i % 2 == 0 ? Grow : Variable, 4);
    for (std::uint32_t n = 0; n < gp_.Length; ++n) {
      const Gene& node = gp_.Nodes[n];
      if (node.IsFunction()) continue;
      ASSERT_GE(node.Value, ERCBase);
      ASSERT_LT(node.Value, ERCBase + 50);
      seen[node.Value - ERCBase] = true;
    }
  }
  EXPECT_EQ(std::vector<bool>(50, true), seen);
}

// The drawn rule: a variable root may be a lone terminal, depth 0 is a lone
// terminal by either method, and the bound is the root's budget.
TEST_F(CreationTest, DrawnTreesAndDrawsFollowTheDrawnRule) {
  // Besides a few seeds, the first whose first draw picks X, the fifth of
  // the five primitives.
  std::vector<std::uint32_t> seeds = {1, 2, 77, 12345};
  for (std::uint32_t seed = 1;; ++seed) {
    if (FreshDraws(seed, 1)[0] % 5 == 4) {
      seeds.push_back(seed);
      break;
    }
  }
  bool lone = false;
  for (int method : {Variable, Grow}) {
    for (std::int32_t depth = 0; depth <= 6; ++depth) {
      for (std::uint32_t seed : seeds) {
        SCOPED_TRACE("method " + std::to_string(method) + " depth " +
                     std::to_string(depth) + " seed " + std::to_string(seed));
        gplseed(seed);
        const std::string expected = ExpectedDrawn(method == Grow, depth);
        const std::uint32_t next = gplrand();
        gplseed(seed);
        gp_.CreateDrawn(method, depth);
        ASSERT_EQ(gp_.TreeCount, 1u);
        EXPECT_EQ(PrintTree(Root()), expected);
        EXPECT_EQ(gp_.Length, CountFrom(Root()));
        EXPECT_EQ(gp_.DepthBound, static_cast<std::uint32_t>(depth));
        EXPECT_EQ(gplrand(), next);
        lone = lone || (depth > 0 && gp_.Length == 1);
      }
    }
  }
  EXPECT_TRUE(lone) << "no seed gave a variable root a terminal";
}

TEST_F(CreationTest, DrawnConstantsAndPrimitivesShareOneDraw) {
  // Slots X and a constant: a variable node's draw r mod 6 is a function
  // below 4, X at 4, the constant at 5, which takes one more draw.
  delete TerminalSets[0];
  TerminalSets[0] = new TS(2, {5, ERCMarker, 50});
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    const std::vector<std::uint32_t> fresh = FreshDraws(seed, 3);
    gplseed(seed);
    gp_.CreateDrawn(Variable, 3);
    const std::uint32_t r = fresh[0] % 6;
    SCOPED_TRACE(seed);
    if (r < 4) {
      EXPECT_EQ(Root().Value, r + 1);
    } else if (r == 4) {
      EXPECT_EQ(gp_.Length, 1u);
      EXPECT_EQ(Root().Value, 5u);
    } else {
      EXPECT_EQ(gp_.Length, 1u);
      EXPECT_EQ(Root().Value, ERCBase + fresh[1] % 50);
      EXPECT_EQ(gplrand(), fresh[2]);
    }
  }
}

TEST_F(CreationTest, LengthIsTheNodeCountAndFitnessIsUntouched) {
  gp_.Fitness = 321;
  gp_.Length = 99999;
  Create(Variable, 5);
  EXPECT_EQ(gp_.Length, CountFrom(Root()));
  EXPECT_EQ(gp_.Fitness, 321u);
  EXPECT_EQ(CurrentFS, FunctionSets[0]);
  EXPECT_EQ(CurrentTS, TerminalSets[0]);
}

// Every node labelled from the built-in sets: functions 1 to 4 with two
// arguments, leaves X.
void ExpectBuiltInLabels(const Gene& node) {
  if (!node.IsFunction()) {
    EXPECT_EQ(node.Value, 5u);
    return;
  }
  EXPECT_GE(node.Value, 1u);
  EXPECT_LE(node.Value, 4u);
  ExpectArguments(node, 2);
  for (const Gene& a : node.Arguments()) ExpectBuiltInLabels(a);
}

TEST_F(CreationTest, CreatedTreesRespectTheDepthBoundAndTheirLength) {
  for (int method : {Variable, Grow, 2}) {
    for (std::int32_t depth = 1; depth <= 7; ++depth) {
      const std::uint32_t bound = static_cast<std::uint32_t>(depth);
      bool shallower = false;
      for (std::uint32_t seed : {1u, 4242u, 99999u, 242999u}) {
        SCOPED_TRACE("method " + std::to_string(method) + " depth " +
                     std::to_string(depth) + " seed " + std::to_string(seed));
        gplseed(seed);
        for (int i = 0; i < 10; ++i) {
          Create(method, depth);
          const std::uint32_t measured = DepthOf(Root());
          EXPECT_GE(measured, 1u);
          EXPECT_LE(measured, bound);
          shallower = shallower || measured < bound;
          EXPECT_EQ(gp_.Length, CountFrom(Root()));
          ExpectBuiltInLabels(Root());
          if (method == Grow) {
            std::vector<std::uint32_t> depths;
            LeafDepths(Root(), 0, depths);
            EXPECT_EQ(depths, std::vector<std::uint32_t>(depths.size(), bound));
          }
        }
      }
      // Under the variable method branches end at different depths.
      if (method != Grow && depth > 2) {
        EXPECT_TRUE(shallower) << "method " << method << " depth " << depth;
      }
    }
  }
}

TEST_F(CreationDeathTest, RootDepthBelowOneEndsTheRun) {
  for (std::int32_t depth : {0, -1}) {
    SCOPED_TRACE(depth);
    EXPECT_EXIT(
        {
          PrepareDeathTest();
          GP gp(GP::Empty{});
          gp.Create(Variable, depth);
        },
        testing::ExitedWithCode(1), "^GP::Create");
  }
}

TEST_F(CreationDeathTest, FailedAllocationsEndTheRunWithTheirMessages) {
  struct FailCase {
    std::int32_t depth;
    std::uint64_t failing;  // allocations counted from the start of Create
  };
  // After a reset the creation buffer is made first (room for 1024 nodes),
  // then the individual's block; a grow tree of depth 10 (2047 nodes) makes
  // the buffer grow once in between.
  const FailCase cases[] = {{2, 1}, {2, 2}, {10, 2}, {10, 3}};
  for (const FailCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.depth) + ", " + std::to_string(c.failing));
    EXPECT_EXIT(
        {
          PrepareDeathTest();
          FailAllocationAt = AllocationCount + c.failing;
          GP gp;
          gp.Create(Grow, c.depth);
        },
        testing::ExitedWithCode(1), "^GP::Create: out of memory\n");
  }
}

TEST_F(CreationTest, TheBufferIsMadeOnceAndEachIndividualGetsOneBlock) {
  const std::uint64_t before = AllocationCount;
  Create(Grow, 10);
  EXPECT_EQ(AllocationCount, before + 3);  // buffer, growth, block
  GP other;
  other.Create(Grow, 10);
  EXPECT_EQ(AllocationCount, before + 4);
  // A block that fits is kept: a smaller tree needs no allocation.
  Create(Grow, 9);
  EXPECT_EQ(AllocationCount, before + 4);
}

}  // namespace
