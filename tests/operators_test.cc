// The genetic operators: subtree crossover under a depth limit, and point
// mutation.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/report.h"
#include "kernel/gene.h"
#include "kernel/gplrand.h"
#include "kernel/individual.h"
#include "kernel/primitives.h"
#include "params/variables.h"
#include "tests/test_util.h"

namespace {

using CrossTest = KernelTest;
using MutateTest = KernelTest;
using OperatorSoakTest = KernelTest;

// `prefix` as PrintTree writes it back (labels 1 to 5 print as symbols).
std::string Canon(const std::string& prefix) {
  return PrintTree(*Tree(prefix));
}

// The nodes of the tree rooted at `root`, in preorder.
std::vector<Gene*> Preorder(Gene& root) {
  std::vector<Gene*> nodes;
  for (std::uint32_t i = 0; i < root.Size; ++i) nodes.push_back(&root + i);
  return nodes;
}

// The position (from 1) that the node choice takes from `draws` starting at
// `next`: up to ten positions (draw mod count) + 1, the first that holds a
// function node wins, else the tenth. Advances `next` past the draws used.
std::uint32_t ReplayChoice(Gene& root, const std::vector<std::uint32_t>& draws,
                           std::size_t& next) {
  const std::vector<Gene*> nodes = Preorder(root);
  const auto count = static_cast<std::uint32_t>(nodes.size());
  std::uint32_t position = 0;
  for (int i = 0; i < 10; ++i) {
    position = draws.at(next++) % count + 1;
    if (nodes[position - 1]->IsFunction()) break;
  }
  return position;
}

bool IsTerminalAt(Gene& root, std::uint32_t position) {
  return !Preorder(root)[position - 1]->IsFunction();
}

std::uint32_t NodesOf(const GP& gp) {
  std::uint32_t nodes = 0;
  for (std::uint32_t i = 0; i < gp.TreeCount; ++i) {
    nodes += ShapeOf(*gp.Tree(i)).nodes;
  }
  return nodes;
}

// True when the prefix print of `gp` opens as many parentheses as it closes
// and never closes one it has not opened.
bool PrefixPrintIsBalanced(const GP& gp) {
  std::ostringstream out;
  out << gp;
  int open = 0;
  for (char c : out.str()) {
    if (c == '(') ++open;
    if (c == ')' && --open < 0) return false;
  }
  return open == 0 && out.str().back() == '\n';
}

// Crossover over two trees per individual. Tree 1 of each parent is chosen so
// that every pairing of function nodes is written out below by hand; tree 0
// is small, so an attempt that lands on it is recognisable too.
//   first  tree 1: (1 (2 3 4) 5)             depth 2, function nodes 1, 2
//   second tree 1: (6 (7 (8 9 10) 11) 12)    depth 3, function nodes 1, 2, 3
struct Offspring {
  const char* tree;
  std::uint32_t depth;
};

const std::map<std::pair<std::uint32_t, std::uint32_t>, Offspring>
    TreeOneOffspring = {
        {{1, 1}, {"(6 (7 (8 9 10) 11) 12)", 3}},
        {{1, 2}, {"(7 (8 9 10) 11)", 2}},
        {{1, 3}, {"(8 9 10)", 1}},
        {{2, 1}, {"(1 (6 (7 (8 9 10) 11) 12) 5)", 4}},
        {{2, 2}, {"(1 (7 (8 9 10) 11) 5)", 3}},
        {{2, 3}, {"(1 (8 9 10) 5)", 2}},
};
const std::map<std::pair<std::uint32_t, std::uint32_t>, Offspring>
    TreeZeroOffspring = {
        {{1, 1}, {"(50 51 52)", 1}},
};

TEST_F(CrossTest, OffspringFollowsTheDrawsAndRetriesUntilWithinTheLimit) {
  TreesPerGP = 2;
  GP first;
  SetTrees(first, {"(40 41 42)", "(1 (2 3 4) 5)"});
  first.Fitness = 111;
  GP second;
  SetTrees(second, {"(50 51 52)", "(6 (7 (8 9 10) 11) 12)"});
  second.Fitness = 222;
  const std::string firstTrees[] = {PrintTree(*first.Tree(0)),
                                    PrintTree(*first.Tree(1))};
  const std::string secondTrees[] = {PrintTree(*second.Tree(0)),
                                     PrintTree(*second.Tree(1))};

  for (std::uint32_t maxDepth : {17u, 3u, 2u}) {
    int checked = 0;
    int retried = 0;
    int atLimit = 0;
    int onTree[2] = {0, 0};
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
      SCOPED_TRACE("maxDepth " + std::to_string(maxDepth) + ", seed " +
                   std::to_string(seed));
      const std::vector<std::uint32_t> draws = FreshDraws(seed, 400);
      std::size_t next = 0;
      const std::uint32_t t = draws[next++] % 2;
      const auto& table = t == 0 ? TreeZeroOffspring : TreeOneOffspring;
      const Offspring* expected = nullptr;
      int attempts = 0;
      while (next + 20 <= draws.size()) {
        const std::uint32_t r = ReplayChoice(*first.Tree(t), draws, next);
        const std::uint32_t d = ReplayChoice(*second.Tree(t), draws, next);
        const auto found = table.find({r, d});
        if (found == table.end()) break;  // a terminal was chosen: not tabled
        ++attempts;
        if (found->second.depth <= maxDepth) {
          expected = &found->second;
          break;
        }
      }
      if (expected == nullptr) continue;

      GP receiver;
      SetTrees(receiver, {"(60 61)", "(62 63 64)"});
      receiver.Fitness = 333;
      receiver.Cross(first, second, maxDepth);

      EXPECT_EQ(PrintTree(*receiver.Tree(t)), Canon(expected->tree));
      EXPECT_EQ(PrintTree(*receiver.Tree(1 - t)), firstTrees[1 - t]);
      EXPECT_EQ(ShapeOf(*receiver.Tree(t)).depth, expected->depth);
      EXPECT_EQ(receiver.Length, NodesOf(receiver));
      EXPECT_EQ(receiver.Fitness, 111u);
      EXPECT_EQ(gplrand(), draws[next]) << "draws consumed";
      ++checked;
      ++onTree[t];
      if (attempts > 1) ++retried;
      if (expected->depth == maxDepth) ++atLimit;
    }
    // The sample must hold what the test is about.
    EXPECT_GT(checked, 100);
    EXPECT_GT(onTree[0], 0);
    EXPECT_GT(onTree[1], 0);
    if (maxDepth < 4) {
      EXPECT_GT(retried, 0);
      EXPECT_GT(atLimit, 0);
    }
  }
  // The parents are only read.
  for (std::uint32_t t = 0; t < 2; ++t) {
    EXPECT_EQ(PrintTree(*first.Tree(t)), firstTrees[t]);
    EXPECT_EQ(PrintTree(*second.Tree(t)), secondTrees[t]);
  }
  EXPECT_EQ(first.Fitness, 111u);
  EXPECT_EQ(second.Fitness, 222u);
}

// The second offspring of the pairings of TreeOneOffspring: the second
// parent with the donated subtree replaced by the receiving one.
const std::map<std::pair<std::uint32_t, std::uint32_t>, Offspring>
    TreeOneSiblings = {
        {{1, 1}, {"(1 (2 3 4) 5)", 2}},
        {{1, 2}, {"(6 (1 (2 3 4) 5) 12)", 3}},
        {{1, 3}, {"(6 (7 (1 (2 3 4) 5) 11) 12)", 4}},
        {{2, 1}, {"(2 3 4)", 1}},
        {{2, 2}, {"(6 (2 3 4) 12)", 2}},
        {{2, 3}, {"(6 (7 (2 3 4) 11) 12)", 3}},
};

// Function points only (function-points=1): each point is one draw for the
// kind and one for the node among the function nodes. Both offspring must
// fit depth 3, which rules out the pairings (2, 1), whose first offspring is
// too deep and second fits, and (1, 3), whose first fits and second is too
// deep. Without tries the attempt is drawn again until both fit; after the
// tries both parents are copied, or, copying the failed only, the last
// attempt's offspring that fits is kept and the other is its parent's copy.
TEST_F(CrossTest, BothOffspringFitOrAfterTheTriesTheParentsAreCopied) {
  TreesPerGP = 1;
  GP first;
  SetTrees(first, {"(1 (2 3 4) 5)"});
  first.Fitness = 111;
  GP second;
  SetTrees(second, {"(6 (7 (8 9 10) 11) 12)"});
  second.Fitness = 222;
  constexpr std::uint32_t MaxDepth = 3;
  const struct {
    std::uint32_t tries;
    bool copyFailedOnly;
  } rules[] = {{1, false}, {0, false}, {1, true}, {2, true}, {0, true}};
  for (const auto& rule : rules) {
    int copied = 0;
    int crossed = 0;
    int firstKept = 0;   // the first offspring kept, the second copied
    int secondKept = 0;  // the reverse
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
      SCOPED_TRACE("tries " + std::to_string(rule.tries) + ", failed only " +
                   std::to_string(rule.copyFailedOnly) + ", seed " +
                   std::to_string(seed));
      const std::vector<std::uint32_t> draws = FreshDraws(seed, 200);
      std::size_t next = 1;  // the tree index
      std::pair<std::uint32_t, std::uint32_t> pair;
      bool childFits = false;
      bool siblingFits = false;
      for (std::uint32_t attempt = 0; rule.tries == 0 || attempt < rule.tries;
           ++attempt) {
        pair = {draws[next + 1] % 2 + 1, draws[next + 3] % 3 + 1};
        next += 4;
        childFits = TreeOneOffspring.at(pair).depth <= MaxDepth;
        siblingFits = TreeOneSiblings.at(pair).depth <= MaxDepth;
        if (childFits && siblingFits) break;
      }
      const bool fits = childFits && siblingFits;
      const bool keepChild = fits || (rule.copyFailedOnly && childFits);
      const bool keepSibling = fits || (rule.copyFailedOnly && siblingFits);
      GP child;
      GP sibling;
      const bool result = child.CrossBy(
          first, second, MaxDepth,
          {1000000000, rule.tries, rule.copyFailedOnly}, &sibling);
      EXPECT_EQ(result, fits);
      EXPECT_EQ(PrintTree(*child.Tree(0)),
                keepChild ? Canon(TreeOneOffspring.at(pair).tree)
                          : PrintTree(*first.Tree(0)));
      EXPECT_EQ(PrintTree(*sibling.Tree(0)),
                keepSibling ? Canon(TreeOneSiblings.at(pair).tree)
                            : PrintTree(*second.Tree(0)));
      EXPECT_EQ(child.Length, NodesOf(child));
      EXPECT_EQ(sibling.Length, NodesOf(sibling));
      EXPECT_EQ(child.Fitness, 111u);
      EXPECT_EQ(sibling.Fitness, 222u);
      EXPECT_EQ(gplrand(), draws[next]) << "draws consumed";
      ++(fits ? crossed : copied);
      if (keepChild && !keepSibling) ++firstKept;
      if (keepSibling && !keepChild) ++secondKept;
    }
    EXPECT_GT(crossed, 0);
    EXPECT_EQ(copied > 0, rule.tries != 0);
    EXPECT_EQ(firstKept > 0, rule.tries != 0 && rule.copyFailedOnly);
    EXPECT_EQ(secondKept > 0, rule.tries != 0 && rule.copyFailedOnly);
  }
}

// The two pairings of the test above that fit on one side only, by hand:
// with one try and the failed only copied, (2, 1) keeps the second
// offspring (2 3 4) beside a copy of the first parent, and (1, 3) the first
// offspring (8 9 10) beside a copy of the second parent.
TEST_F(CrossTest, OneOffspringTooDeepIsItsParentsCopyAndTheOtherIsKept) {
  TreesPerGP = 1;
  GP first;
  SetTrees(first, {"(1 (2 3 4) 5)"});
  GP second;
  SetTrees(second, {"(6 (7 (8 9 10) 11) 12)"});
  const struct {
    std::pair<std::uint32_t, std::uint32_t> points;
    const char* child;
    const char* sibling;
  } cases[] = {
      {{2, 1}, "(1 (2 3 4) 5)", "(2 3 4)"},
      {{1, 3}, "(8 9 10)", "(6 (7 (8 9 10) 11) 12)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("points " + std::to_string(c.points.first) + ", " +
                 std::to_string(c.points.second));
    // The first seed whose one attempt draws these points.
    std::uint32_t seed = 1;
    for (;; ++seed) {
      const std::vector<std::uint32_t> draws = FreshDraws(seed, 5);
      if (draws[2] % 2 + 1 == c.points.first &&
          draws[4] % 3 + 1 == c.points.second) {
        break;
      }
    }
    GP child;
    GP sibling;
    EXPECT_FALSE(
        child.CrossBy(first, second, 3, {1000000000, 1, true}, &sibling));
    EXPECT_EQ(PrintTree(*child.Tree(0)), Canon(c.child));
    EXPECT_EQ(PrintTree(*sibling.Tree(0)), Canon(c.sibling));
    EXPECT_EQ(child.Length, NodesOf(child));
    EXPECT_EQ(sibling.Length, NodesOf(sibling));
  }
}

// A root with nine terminal arguments labelled by position: the node choice
// falls back to a terminal often, and R's later siblings are easy to see.
TEST_F(CrossTest, TerminalReceivingNodeTakesTheDonorSubtreeInItsPlace) {
  auto first = Individual("(1 2 3 4 5 6 7 8 9 10)");
  auto second = Individual("(20 (21 22 23) 24)");
  const char* const donorSubtrees[] = {"(20 (21 22 23) 24)", "(21 22 23)", "22",
                                       "23", "24"};
  int grown = 0;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<std::uint32_t> draws = FreshDraws(seed, 30);
    std::size_t next = 1;  // the tree-index draw
    const std::uint32_t r = ReplayChoice(*first->Tree(0), draws, next);
    const std::uint32_t d = ReplayChoice(*second->Tree(0), draws, next);
    if (r == 1) continue;  // the root was chosen

    std::string expected = "(1";
    for (std::uint32_t k = 2; k <= 10; ++k) {
      expected += " ";
      expected += k == r ? donorSubtrees[d - 1] : std::to_string(k);
    }
    expected += ")";
    GP receiver;
    receiver.Cross(*first, *second, 17);
    EXPECT_EQ(PrintTree(*receiver.Tree(0)), Canon(expected));
    EXPECT_EQ(receiver.Length, NodesOf(receiver));
    EXPECT_EQ(gplrand(), draws[next]);
    if (!IsTerminalAt(*second->Tree(0), d)) ++grown;
  }
  EXPECT_GT(grown, 10);
}

TEST_F(CrossTest, TerminalDonorCutsTheReceivingNodesArguments) {
  auto first = Individual("(1 (2 3 4) 5)");
  // Labels 20 to 29 in preorder: position p carries 19 + p.
  auto second = Individual("(20 21 22 23 24 25 26 27 28 29)");
  int cutAtRoot = 0;
  int cutBelow = 0;
  for (std::uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<std::uint32_t> draws = FreshDraws(seed, 30);
    std::size_t next = 1;
    const std::uint32_t r = ReplayChoice(*first->Tree(0), draws, next);
    const std::uint32_t d = ReplayChoice(*second->Tree(0), draws, next);
    if (d == 1 || r > 2) continue;  // keep function R with terminal D

    const std::string label = std::to_string(19 + d);
    GP receiver;
    receiver.Cross(*first, *second, 17);
    if (r == 1) {
      // The whole tree becomes that one terminal.
      EXPECT_EQ(PrintTree(*receiver.Tree(0)), label);
      EXPECT_FALSE(receiver.Tree(0)->IsFunction());
      EXPECT_EQ(receiver.Length, 1u);
      ++cutAtRoot;
    } else {
      EXPECT_EQ(PrintTree(*receiver.Tree(0)), Canon("(1 " + label + " 5)"));
      EXPECT_EQ(receiver.Length, 3u);
      ++cutBelow;
    }
    EXPECT_EQ(gplrand(), draws[next]);
  }
  EXPECT_GT(cutAtRoot, 0);
  EXPECT_GT(cutBelow, 0);
}

TEST_F(CrossTest, SameIndividualAsBothParentsIsLeftUnchanged) {
  GP parent{GP::Empty{}};
  parent.Create(0, 5);
  parent.Evaluate(400);
  const std::string before = PrintTree(*parent.Tree(0));
  const std::uint32_t length = parent.Length;
  const std::uint32_t fitness = parent.Fitness;
  GP receiver;
  for (int i = 0; i < 50; ++i) {
    receiver.Cross(parent, parent, 17);
    EXPECT_LE(ShapeOf(*receiver.Tree(0)).depth, 17u);
    EXPECT_EQ(receiver.Length, NodesOf(receiver));
    EXPECT_EQ(receiver.Fitness, fitness);
  }
  EXPECT_EQ(PrintTree(*parent.Tree(0)), before);
  EXPECT_EQ(parent.Length, length);
  EXPECT_EQ(parent.Fitness, fitness);
}

// The built-in function set: four two-argument functions, numbered 1 to 4 by
// position, so a draw d names function d mod 4 + 1.
TEST_F(MutateTest, FunctionNodeTakesTheFirstDrawnOtherFunctionOfItsArity) {
  const char* const trees[] = {"(1 X X)", "(2 X X)", "(3 X X)", "(4 X X)",
                               "(1 (2 X X) (3 X (4 X X)))"};
  std::set<std::pair<std::uint32_t, std::uint32_t>> changes;
  for (const char* prefix : trees) {
    for (std::uint32_t seed = 1; seed <= 100; ++seed) {
      SCOPED_TRACE(std::string(prefix) + ", seed " + std::to_string(seed));
      auto gp = Individual(prefix);
      const std::vector<std::uint32_t> draws = FreshDraws(seed, 30);
      std::size_t next = 1;  // the tree-index draw
      const std::uint32_t position = ReplayChoice(*gp->Tree(0), draws, next);
      auto expected = Tree(prefix);
      Gene* node = Preorder(*expected)[position - 1];
      if (node->IsFunction()) {
        for (int i = 0; i < 10; ++i) {
          const std::uint32_t function = draws[next++] % 4 + 1;
          if (function != node->Value) {
            changes.insert({node->Value, function});
            node->Value = function;
            break;
          }
        }
      } else {
        ++next;  // one terminal draw; X stays X
      }
      gp->Fitness = 77;
      gp->Mutate();
      EXPECT_EQ(PrintTree(*gp->Tree(0)), PrintTree(*expected));
      EXPECT_EQ(gp->Length, NodesOf(*gp));
      EXPECT_EQ(gp->Fitness, 77u);
      EXPECT_EQ(gplrand(), draws[next]) << "draws consumed";
    }
  }
  // Every function number was seen turning into each of the other three.
  EXPECT_EQ(changes.size(), 12u);
}

// A set of (1, two arguments) and (7, three arguments): a node labelled 1
// finds no other two-argument function, a two-argument node labelled 7 only
// function 1. A draw d names entry d mod 2 + 1.
TEST_F(MutateTest, OnlyAnotherFunctionOfTheSameArgumentCountIsTaken) {
  delete FunctionSets[0];
  FunctionSets[0] = new FS(2, {1, 7, 2, 3});
  const FSEntry entries[] = {{1, 2}, {7, 3}};
  int unchanged = 0;
  int relabelled = 0;
  for (const char* prefix : {"(1 X X)", "(7 X X)"}) {
    for (std::uint32_t seed = 1; seed <= 50; ++seed) {
      SCOPED_TRACE(std::string(prefix) + ", seed " + std::to_string(seed));
      auto gp = Individual(prefix);
      const std::uint32_t label = gp->Tree(0)->Value;
      const std::vector<std::uint32_t> draws = FreshDraws(seed, 30);
      std::size_t next = 1;
      std::uint32_t expected = label;
      if (ReplayChoice(*gp->Tree(0), draws, next) == 1) {
        int used = 0;
        while (used < 10) {
          const FSEntry& entry = entries[draws[next++] % 2];
          ++used;
          if (entry.Arguments == 2 && entry.Function != label) {
            expected = entry.Function;
            break;
          }
        }
        if (label == 1) {
          EXPECT_EQ(used, 10);
        }
        (expected == label ? unchanged : relabelled)++;
      } else {
        ++next;  // the terminal draw of an X
      }
      gp->Mutate();
      EXPECT_EQ(gp->Tree(0)->Value, expected);
      EXPECT_EQ(PrintTree(*gp->Tree(0)),
                Canon("(" + std::to_string(expected) + " X X)"));
      EXPECT_EQ(gp->Length, 3u);
      EXPECT_EQ(gplrand(), draws[next]) << "draws consumed";
    }
  }
  EXPECT_GT(unchanged, 0);
  EXPECT_GT(relabelled, 0);
}

TEST_F(MutateTest, TerminalTakesAFreshTerminalDraw) {
  struct Case {
    bool constants;  // the terminal set holds only an ephemeral constant
    std::size_t drawsUsed;
  };
  // A lone terminal: the tree-index draw, ten node draws, the terminal draw,
  // and one more for a constant.
  for (const Case& c : {Case{false, 12}, Case{true, 13}}) {
    SCOPED_TRACE(c.constants ? "constant" : "X");
    if (c.constants) {
      delete TerminalSets[0];
      TerminalSets[0] = new TS(1, {ERCMarker, 50});
    }
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      auto gp = Individual("X");
      const std::vector<std::uint32_t> draws = FreshDraws(seed, 20);
      gp->Mutate();
      const std::uint32_t expected =
          c.constants ? ERCBase + draws[12] % 50 : 5u;
      EXPECT_EQ(gp->Tree(0)->Value, expected) << "seed " << seed;
      EXPECT_FALSE(gp->Tree(0)->IsFunction());
      EXPECT_EQ(gp->Length, 1u);
      EXPECT_EQ(gplrand(), draws[c.drawsUsed]) << "seed " << seed;
    }
  }
}

// Many crosses and mutations over created individuals: whatever the draws,
// every offspring stays within the depth limit, keeps two arguments per
// function node, has the Length of its nodes and prints; a mutation never
// changes the shape.
TEST_F(OperatorSoakTest, CrossAndMutateKeepEveryIndividualSound) {
  constexpr std::uint32_t MaxDepth = 7;
  constexpr int PoolSize = 8;
  for (std::uint32_t seed : {1u, 777u, 65432u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    gplseed(seed);
    std::vector<std::unique_ptr<GP>> pool;
    for (int i = 0; i < PoolSize; ++i) {
      pool.push_back(std::make_unique<GP>(GP::Empty{}));
      pool.back()->Create(i % 2, 2 + i % 4);
      pool.back()->Evaluate(400);
    }
    for (int step = 0; step < 250; ++step) {
      const int receiver = step % PoolSize;
      const int first = (receiver + 1 + step % 3) % PoolSize;
      const int second =
          (receiver + 1 + (step / 3) % (PoolSize - 1)) % PoolSize;
      GP& offspring = *pool[receiver];
      const std::uint32_t parentFitness = pool[first]->Fitness;
      offspring.Cross(*pool[first], *pool[second], MaxDepth);
      const Shape crossed = ShapeOf(*offspring.Tree(0));
      ASSERT_LE(crossed.depth, MaxDepth) << "step " << step;
      ASSERT_TRUE(crossed.binary) << "step " << step;
      ASSERT_EQ(offspring.Length, crossed.nodes) << "step " << step;
      ASSERT_EQ(offspring.Fitness, parentFitness) << "step " << step;
      ASSERT_TRUE(PrefixPrintIsBalanced(offspring)) << "step " << step;
      offspring.Evaluate(400);

      GP& mutant = *pool[(step * 5 + 3) % PoolSize];
      const Shape before = ShapeOf(*mutant.Tree(0));
      const std::uint32_t length = mutant.Length;
      mutant.Mutate();
      const Shape after = ShapeOf(*mutant.Tree(0));
      ASSERT_EQ(mutant.Length, length) << "step " << step;
      ASSERT_EQ(after.nodes, before.nodes) << "step " << step;
      ASSERT_EQ(after.depth, before.depth) << "step " << step;
      ASSERT_TRUE(after.binary) << "step " << step;
      ASSERT_TRUE(PrefixPrintIsBalanced(mutant)) << "step " << step;
      mutant.Evaluate(400);
    }
  }
}

}  // namespace
