#include "kernel/gene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/gplrand.h"
#include "tests/test_util.h"

namespace {

using GeneTest = KernelTest;

// Every tree below labels its nodes with their preorder positions, so the
// node found at position n must carry Value n. The depths are those of the
// nodes in preorder.
struct ShapeCase {
  const char* prefix;
  std::vector<std::uint32_t> depths;
  std::uint32_t height;
};

const ShapeCase ShapeCases[] = {
    {"1", {0}, 0},
    {"(1 2 3)", {0, 1, 1}, 1},
    // A later argument that is a function node stands at its siblings' depth.
    {"(1 2 (3 4 5))", {0, 1, 1, 2, 2}, 2},
    // R(P(a b) Q(S(c d) e)): Q's subtree is measured from Q's own depth.
    {"(1 (2 3 4) (5 (6 7 8) 9))", {0, 1, 2, 2, 1, 2, 3, 3, 2}, 3},
};

TEST_F(GeneTest, PositionsDepthsAndHeightsOfExampleTrees) {
  for (const ShapeCase& c : ShapeCases) {
    SCOPED_TRACE(c.prefix);
    const OwnedTree root = Tree(c.prefix);
    const auto count = static_cast<std::uint32_t>(c.depths.size());
    EXPECT_EQ(root->Size, count);
    EXPECT_EQ(root->Height(), c.height);
    for (std::uint32_t position = 1; position <= count; ++position) {
      std::uint32_t depth = 99;
      const Gene* found = root->FindNth(position, depth);
      ASSERT_NE(found, nullptr) << "position " << position;
      EXPECT_EQ(found->Value, position);
      EXPECT_EQ(depth, c.depths[position - 1]) << "position " << position;
      EXPECT_EQ(root->DepthOf(found), depth);
    }
    // Position 0 and one past the end find nothing and leave the depth.
    std::uint32_t depth = 99;
    EXPECT_EQ(root->FindNth(0, depth), nullptr);
    EXPECT_EQ(root->FindNth(count + 1, depth), nullptr);
    EXPECT_EQ(depth, 99u);
  }
}

// Chains whose depth is known by construction: n binary nodes, each with a
// terminal as one argument and the rest of the chain as the other, have
// height n. Deeper than 64 levels the height is found another way, so the
// chains cross that depth, on the first argument and on the last.
std::string Chain(int functions, bool deepFirst) {
  std::string prefix;
  for (int i = 0; i < functions; ++i) prefix += deepFirst ? "(1 " : "(1 2 ";
  prefix += "2";
  for (int i = 0; i < functions; ++i) prefix += deepFirst ? " 2)" : ")";
  return prefix;
}

TEST_F(GeneTest, HeightsOfChainsAroundSixtyFourLevels) {
  for (const int functions : {1, 63, 64, 65, 200}) {
    for (const bool deepFirst : {true, false}) {
      SCOPED_TRACE(std::to_string(functions) +
                   (deepFirst ? " levels, deep first" : " levels, deep last"));
      const OwnedTree root = Tree(Chain(functions, deepFirst));
      EXPECT_EQ(root->Height(), static_cast<std::uint32_t>(functions));
      // Below a shallow sibling: (1 (1 2 2) CHAIN) is one level deeper.
      const OwnedTree wider =
          Tree("(1 (1 2 2) " + Chain(functions, deepFirst) + ")");
      EXPECT_EQ(wider->Height(), static_cast<std::uint32_t>(functions) + 1);
    }
  }
}

// The height with one subtree taken for a terminal, in the tree
// R(P(a b) Q(S(c d) e)) of the shapes above, positions 1 to 9, and in a
// chain deeper than 64 levels cut at depth 70.
TEST_F(GeneTest, HeightExceptASubtree) {
  const OwnedTree root = Tree("(1 (2 3 4) (5 (6 7 8) 9))");
  struct Case {
    std::uint32_t cut;  // its position
    std::uint32_t height;
  };
  const Case cases[] = {{1, 0}, {2, 3}, {5, 2}, {6, 2}, {7, 3}, {9, 3}};
  for (const Case& c : cases) {
    std::uint32_t depth = 0;
    EXPECT_EQ(root->HeightExcept(root->FindNth(c.cut, depth)), c.height)
        << "cut at position " << c.cut;
  }
  EXPECT_EQ(root->HeightExcept(nullptr), 3u);
  for (const bool deepFirst : {true, false}) {
    const OwnedTree chain = Tree(Chain(100, deepFirst));
    // The 71st function node from the root stands at depth 70.
    const Gene* cut = chain.get();
    for (int i = 0; i < 70; ++i) {
      cut = deepFirst ? &cut->Argument(0) : &cut->Argument(1);
    }
    EXPECT_EQ(chain->HeightExcept(cut), 70u);
  }
}

TEST_F(GeneTest, ArgumentsAreTheSubtreesThatFollowANodeInOrder) {
  const OwnedTree root = Tree("(10 (20 30 40) (50 60 70) 80)");
  EXPECT_EQ(root->Arity(), 3u);
  std::vector<std::string> arguments;
  for (const Gene& a : root->Arguments()) arguments.push_back(PrintTree(a));
  EXPECT_EQ(arguments,
            (std::vector<std::string>{"(20 30 40)", "(50 60 70)", "80"}));
  EXPECT_EQ(root->Argument(1).Value, 50u);
  EXPECT_EQ(root->Argument(2).Value, 80u);
  EXPECT_EQ(root->Argument(2).End(), root->End());
  // A subtree's walks stop at its own end, not at the tree's.
  const Gene& second = root->Argument(1);
  EXPECT_EQ(second.Size, 3u);
  EXPECT_EQ(second.Height(), 1u);
  EXPECT_EQ(second.Argument(1).Value, 70u);
  std::uint32_t depth = 0;
  EXPECT_EQ(second.FindNth(4, depth), nullptr);
  const Gene& leaf = root->Argument(2);
  EXPECT_FALSE(leaf.IsFunction());
  EXPECT_EQ(leaf.Arity(), 0u);
  EXPECT_EQ(leaf.Arguments().begin(), leaf.Arguments().end());
}

TEST_F(GeneTest, SizesFromAritiesAcceptsExactlyOneTree) {
  struct AritiesCase {
    std::vector<std::uint32_t> arities;
    const char* tree;  // null: refused
  };
  const AritiesCase cases[] = {
      // Each node is labelled 10 + its argument count.
      {{0}, "10"},
      {{2, 0, 0}, "(12 10 10)"},
      {{2, 2, 0, 0, 0}, "(12 (12 10 10) 10)"},
      {{3, 0, 1, 0, 0}, "(13 10 (11 10) 10)"},
      {{}, nullptr},         // no node
      {{2, 0}, nullptr},     // an argument missing
      {{1, 0, 0}, nullptr},  // a node left over
      {{0, 0}, nullptr},     // two roots
      {{4294967295u, 0}, nullptr},
  };
  for (const AritiesCase& c : cases) {
    std::vector<Gene> nodes;
    for (std::uint32_t a : c.arities) nodes.push_back({10 + a, a});
    const bool made = Gene::SizesFromArities(nodes.data(), nodes.size());
    EXPECT_EQ(made, c.tree != nullptr) << c.arities.size() << " nodes";
    if (made && c.tree != nullptr) {
      EXPECT_EQ(PrintTree(nodes[0]), c.tree);
      EXPECT_EQ(Gene::Equal(nodes[0], *Tree(c.tree), 1), 1);
    }
  }
}

TEST_F(GeneTest, SaveNestsEachNodesArgumentsAndMarksTheirSiblings) {
  struct SaveCase {
    const char* prefix;
    const char* saved;
  };
  // Per node: Value, "c" and its first argument or "o", then "n" and its
  // next sibling or "o".
  const SaveCase cases[] = {
      {"5", "5 o o "},
      {"(1 2 3)", "1 c 2 o n 3 o o o "},
      {"(1 2 (3 4 5))", "1 c 2 o n 3 c 4 o n 5 o o o o "},
      {"(1 (2 3) 4)", "1 c 2 c 3 o o n 4 o o o "},
  };
  for (const SaveCase& c : cases) {
    std::ostringstream out;
    Tree(c.prefix)->Save(out);
    EXPECT_EQ(out.str(), c.saved) << c.prefix;
  }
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
  const OwnedTree root = Tree("5");
  std::uint32_t depth = 99;
  EXPECT_EQ(root->ChooseFunctionNode(depth), root.get());
  EXPECT_EQ(depth, 0u);
  EXPECT_EQ(gplrand(), fresh[10]);
}

// Replays the rule of the choice from a copy of the stream: up to ten
// positions (draw mod count) + 1, the first function node wins, else the
// tenth position's node. Checks the node, its depth and the number of draws
// consumed.
TEST_F(GeneTest, ChooseFunctionNodeFollowsItsDraws) {
  const ShapeCase trees[] = {
      ShapeCases[1],
      ShapeCases[3],
      // one function node among ten: many misses
      {"(1 2 3 4 5 6 7 8 9 10)", {0, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1},
  };
  int fallbacks = 0;
  for (const ShapeCase& c : trees) {
    SCOPED_TRACE(c.prefix);
    const OwnedTree root = Tree(c.prefix);
    const auto count = static_cast<std::uint32_t>(c.depths.size());
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
      const std::vector<std::uint32_t> fresh = FreshDraws(seed, 11);
      std::uint32_t expected = 0;
      int used = 0;
      bool hit = false;
      while (used < 10 && !hit) {
        expected = fresh[used++] % count + 1;
        hit = root.Nodes()[expected - 1].Size > 1;
      }
      if (!hit) ++fallbacks;

      std::uint32_t depth = 99;
      const Gene* chosen = root->ChooseFunctionNode(depth);
      ASSERT_NE(chosen, nullptr);
      EXPECT_EQ(chosen->Value, expected) << "seed " << seed;
      EXPECT_EQ(depth, c.depths[expected - 1]) << "seed " << seed;
      EXPECT_EQ(gplrand(), fresh[used]) << "seed " << seed;
      if (hit) {
        EXPECT_TRUE(chosen->IsFunction());
      }
    }
  }
  // The sample must include the ten-miss fallback to mean anything about it.
  EXPECT_GT(fallbacks, 0);
}

TEST_F(GeneTest, ChooseFunctionNodeReturnsAFunctionNodeOfATreeThatHasThem) {
  // Three function nodes of four: ten misses in a row have odds of 4^-10.
  const OwnedTree root = Tree("(1 (2 (3 4)))");
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 200; ++i) {
    std::uint32_t depth = 0;
    const Gene* chosen = root->ChooseFunctionNode(depth);
    ASSERT_TRUE(chosen->IsFunction()) << "choice " << i;
    EXPECT_EQ(depth, chosen->Value - 1);
    seen.insert(chosen->Value);
  }
  EXPECT_EQ(seen, (std::set<std::uint32_t>{1, 2, 3}));
}

// The share of leaves among crossover points on a tree of 4 function nodes
// and 5 leaves (9 nodes, and 243000 draws divide evenly by 9, 4 and 5):
// with function-points 0.9 every leaf is drawn with 0.1 / 5 and every
// function node with 0.9 / 4; with the ten-draw rule a leaf is chosen only
// when all ten draws miss the function nodes, (5/9)^10 of the time.
TEST_F(GeneTest, ChoosePointDrawsTheKindThenANodeOfItUniformly) {
  const OwnedTree root = Tree(ShapeCases[3].prefix);
  const std::set<std::uint32_t> leaves = {3, 4, 7, 8, 9};
  constexpr std::uint32_t Draws = 200000;
  const auto expectBinomial = [](std::uint64_t count, double p,
                                 const std::string& what) {
    const double n = Draws;
    EXPECT_NEAR(static_cast<double>(count), n * p,
                5 * std::sqrt(n * p * (1 - p)) + 1)
        << what;
  };
  const struct {
    std::uint32_t share;
    double leafShare;
  } rules[] = {{900000000, 0.1}, {Gene::TenTries, std::pow(5.0 / 9, 10)}};
  for (const auto& rule : rules) {
    SCOPED_TRACE(rule.share);
    std::vector<std::uint64_t> counts(10, 0);
    std::uint64_t leafCount = 0;
    for (std::uint32_t i = 0; i < Draws; ++i) {
      std::uint32_t depth = 99;
      const Gene* chosen = root->ChoosePoint(rule.share, depth);
      ASSERT_EQ(depth, ShapeCases[3].depths[chosen->Value - 1]);
      ++counts[chosen->Value];
      if (leaves.count(chosen->Value) != 0) ++leafCount;
    }
    expectBinomial(leafCount, rule.leafShare, "leaves");
    if (rule.share == Gene::TenTries) continue;
    for (std::uint32_t value = 1; value <= 9; ++value) {
      expectBinomial(counts[value],
                     leaves.count(value) != 0 ? 0.1 / 5 : 0.9 / 4,
                     "node " + std::to_string(value));
    }
  }
  // Shares of 0 and 1 take one kind only; a lone leaf is taken whatever
  // the kind drawn; every choice takes two draws.
  const OwnedTree leaf = Tree("5");
  for (std::uint32_t seed = 1; seed <= 50; ++seed) {
    const std::vector<std::uint32_t> fresh = FreshDraws(seed, 7);
    std::uint32_t depth = 0;
    EXPECT_EQ(leaves.count(root->ChoosePoint(0, depth)->Value), 1u);
    EXPECT_EQ(leaves.count(root->ChoosePoint(1000000000, depth)->Value), 0u);
    EXPECT_EQ(leaf->ChoosePoint(900000000, depth), leaf.get());
    EXPECT_EQ(gplrand(), fresh[6]);
  }
}

}  // namespace
