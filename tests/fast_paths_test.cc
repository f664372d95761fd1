// The kernel's fast paths against the plain rules they stand for: the
// all-cases evaluation of the built-in problem, and crossover
// judged on the parents with a kept depth bound. Each is checked against a
// straightforward form of its rule written out here, over many random
// cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "kernel/gene.h"
#include "kernel/gplrand.h"
#include "kernel/individual.h"
#include "kernel/population.h"
#include "kernel/problem.h"
#include "params/variables.h"
#include "problems/builtin.h"
#include "tests/test_util.h"

namespace {

using FastEvaluationTest = KernelTest;
using FastCrossTest = KernelTest;

// A tree in a plain form of its own, one object per node, for the rules
// written out below.
struct PlainNode {
  std::uint32_t value = 0;
  std::vector<PlainNode> arguments;
};

PlainNode Plain(const Gene& node) {
  PlainNode plain{node.Value, {}};
  for (const Gene& a : node.Arguments()) plain.arguments.push_back(Plain(a));
  return plain;
}

void Preorder(PlainNode& node, std::vector<PlainNode*>& nodes) {
  nodes.push_back(&node);
  for (PlainNode& a : node.arguments) Preorder(a, nodes);
}

std::uint32_t PlainDepth(const PlainNode& node) {
  std::uint32_t depth = 0;
  for (const PlainNode& a : node.arguments) {
    depth = std::max(depth, PlainDepth(a) + 1);
  }
  return depth;
}

std::string PlainText(const PlainNode& node) {
  const std::string label = node.value >= 1 && node.value <= 5
                                ? std::string(1, "?*+-%X"[node.value])
                                : std::to_string(node.value);
  if (node.arguments.empty()) return label;
  std::string text = "(" + label;
  for (const PlainNode& a : node.arguments) text += " " + PlainText(a);
  return text + ")";
}

// The rule of the node choice: up to ten positions (draw mod count) + 1,
// the first function node wins, else the tenth position's node.
PlainNode* PlainChoice(PlainNode& root) {
  std::vector<PlainNode*> nodes;
  Preorder(root, nodes);
  PlainNode* node = nullptr;
  for (int i = 0; i < 10; ++i) {
    node = nodes[gplrand() % nodes.size()];
    if (!node->arguments.empty()) break;
  }
  return node;
}

// The built-in problem's rule, one case at a time by plain recursion: a
// function gives 0 unless it has exactly two arguments.
std::uint32_t CaseByCase(const PlainNode& node, std::uint32_t x) {
  if (node.value == 5) return x;
  if (node.value < 1 || node.value > 4 || node.arguments.size() != 2) {
    return 0;
  }
  const std::uint32_t a = CaseByCase(node.arguments[0], x);
  const std::uint32_t b = CaseByCase(node.arguments[1], x);
  switch (node.value) {
    case 1:
      return a * b;
    case 2:
      return a + b;
    case 3:
      return a - b;
    default:
      return b == 0 ? 0 : a / b;
  }
}

double CaseByCase(const GP& gp) {
  const PlainNode tree = Plain(*gp.Tree(0));
  double fitness = 1000;
  for (std::uint32_t x = 0; x < 10; ++x) {
    const std::uint32_t target = x * x * x * x + x * x * x + x * x + x;
    const std::uint32_t output = CaseByCase(tree, x);
    const std::uint32_t distance =
        output > target ? output - target : target - output;
    fitness -= distance > 100 ? 100 : distance;
  }
  return fitness;
}

TEST_F(FastEvaluationTest, AllCasesAtOnceGiveTheCaseByCaseFitness) {
  // Labels outside 1 to 5 evaluate to 0 without their arguments; division
  // by zero and wrapping subtraction and multiplication.
  const char* const trees[] = {
      "X",
      "(% X (- X X))",
      "(- X (* X X))",
      "(+ (0 X X) (6 (% X X) X))",
      "(* (* (* X X) (* X X)) (* (* X X) (* X X)))",
      "(% (* X (* X (* X X))) (- (+ X X) X))",
      "(+ X (* X (+ X (* X (+ X (* X X))))))",
  };
  for (const char* prefix : trees) {
    SCOPED_TRACE(prefix);
    auto gp = Individual(prefix);
    EXPECT_EQ(MeasureFitness(*gp, 400), CaseByCase(*gp));
  }
  // Division at the edges of the 32-bit range, where the quotient taken in
  // double precision needs care. Each tree is the target x^4 + x^3 + x^2 +
  // x plus q * b - a for a quotient q = a / b: minus the remainder when q is
  // right, something else when it is not, so that a wrong quotient shows in
  // the fitness.
  const struct {
    const char* prefix;
    double fitness;
  } edges[] = {
      // a = 2^32 - x (the top bit set) over b = 1 (x / x, 0 when x is 0):
      // quotients up to 2^32 - 1, remainder 0.
      {"(+ (+ (* (* X X) (* X X)) (+ (* X (* X X)) (+ (* X X) X)))"
       " (- (* (% (- (- X X) X) (% X X)) (% X X)) (- (- X X) X)))",
       1000},
      // The same over b = 2: quotients just below 2^31, remainder x mod 2.
      {"(+ (+ (* (* X X) (* X X)) (+ (* X (* X X)) (+ (* X X) X)))"
       " (- (* (% (- (- X X) X) (+ (% X X) (% X X))) (+ (% X X) (% X X)))"
       " (- (- X X) X)))",
       995},
      // a = 2^32 - x over b = 2^32 - x^2, both with the top bit set:
      // quotient 1 and remainder x^2 - x for x of 2 or more.
      {"(+ (+ (* (* X X) (* X X)) (+ (* X (* X X)) (+ (* X X) X)))"
       " (- (* (% (- (- X X) X) (- (- X X) (* X X))) (- (- X X) (* X X)))"
       " (- (- X X) X)))",
       760},
      // x^3 over 2^32 - 1 (quotient 0) and x over 0 (0), added to the
      // target.
      {"(+ (+ (* (* X X) (* X X)) (+ (* X (* X X)) (+ (* X X) X)))"
       " (+ (% (* X (* X X)) (- (- X X) (% X X))) (% X (- X X))))",
       1000},
  };
  for (const auto& edge : edges) {
    SCOPED_TRACE(edge.prefix);
    auto gp = Individual(edge.prefix);
    EXPECT_EQ(CaseByCase(*gp), edge.fitness);
    EXPECT_EQ(MeasureFitness(*gp, 400), edge.fitness);
    EXPECT_EQ(BuiltInProblem().Explain(*gp->Tree(0), 0).Fitness, edge.fitness);
  }
  // Random trees of both methods at many depths.
  int checked = 0;
  for (std::int32_t depth = 1; depth <= 9; ++depth) {
    for (int method = 0; method < 2; ++method) {
      for (int i = 0; i < 60; ++i) {
        GP gp{GP::Empty{}};
        gp.Create(method, depth);
        const double fitness = MeasureFitness(gp, 400);
        ASSERT_EQ(fitness, CaseByCase(gp)) << PrintTree(*gp.Tree(0));
        // The built-in problem's own walk and the general case evaluator.
        ASSERT_EQ(fitness, BuiltInProblem().Explain(*gp.Tree(0), 0).Fitness)
            << PrintTree(*gp.Tree(0));
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 9 * 2 * 60);
}

// Crossover as the rule states it: copy the first parent, choose the
// receiving node on the copy and the donor node on the second parent,
// replace, measure the whole tree, and start again from a fresh copy while
// it is too deep. Gives the offspring's tree in Tree's notation.
std::string RuleCross(const GP& first, const GP& second,
                      std::uint32_t maxDepth) {
  const std::uint32_t t = gplrand() % TreesPerGP;
  for (;;) {
    PlainNode copy = Plain(*first.Tree(t));
    PlainNode donorTree = Plain(*second.Tree(t));
    PlainNode* receiving = PlainChoice(copy);
    const PlainNode donor = *PlainChoice(donorTree);
    *receiving = donor;
    if (PlainDepth(copy) <= maxDepth) return PlainText(copy);
  }
}

// Random parents, some deeper than the limit (only the first, so that an
// offspring within the limit always exists), the bound known or not.
TEST_F(FastCrossTest, OffspringAndDrawsFollowTheRule) {
  int deepFirst = 0;
  int checked = 0;
  for (std::uint32_t maxDepth = 2; maxDepth <= 6; ++maxDepth) {
    for (int i = 0; i < 120; ++i) {
      SCOPED_TRACE("maxDepth " + std::to_string(maxDepth) + ", case " +
                   std::to_string(i));
      GP first{GP::Empty{}};
      GP second{GP::Empty{}};
      first.Create(i % 2, static_cast<std::int32_t>(maxDepth + i % 3));
      second.Create(0, static_cast<std::int32_t>(maxDepth));
      if (i % 4 == 3) first.DepthBound = GP::UnknownDepth;
      if (i % 5 == 4) second.DepthBound = GP::UnknownDepth;
      if (DepthOf(*first.Tree(0)) > maxDepth) ++deepFirst;
      first.Fitness = 5;

      const std::vector<double> state(std::begin(RandTable),
                                      std::end(RandTable));
      const std::uint32_t states[] = {RandState1, RandState2, RandState3};
      const std::string expected = RuleCross(first, second, maxDepth);
      const std::uint32_t nextExpected = gplrand();

      std::copy(state.begin(), state.end(), std::begin(RandTable));
      RandState1 = states[0];
      RandState2 = states[1];
      RandState3 = states[2];
      GP offspring;
      offspring.Cross(first, second, maxDepth);
      ASSERT_EQ(PrintTree(*offspring.Tree(0)), expected);
      EXPECT_EQ(offspring.Length, CountFrom(*offspring.Tree(0)));
      EXPECT_EQ(offspring.Fitness, 5u);
      EXPECT_EQ(gplrand(), nextExpected) << "draws consumed";
      // The kept bound holds the offspring's depth, within the limit.
      EXPECT_GE(offspring.DepthBound, DepthOf(*offspring.Tree(0)));
      EXPECT_LE(offspring.DepthBound, maxDepth);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 5 * 120);
  EXPECT_GT(deepFirst, 50);
}

TEST_F(FastCrossTest, BoundsStayAboveEveryMembersDepthOverARun) {
  GPVariables parameters = GPVariables::WithDefaults(400, 1);
  parameters.CreationType = 2;
  parameters.MaxCreation = 4;
  parameters.MaxCrossover = 5;
  parameters.Mutation = 2;
  parameters.Derive();
  Population population(parameters);
  population.Evaluate();
  population.ComputeSumFitness();
  for (int generation = 0; generation < 8; ++generation) {
    population.Generate();
    population.Mutate();
    population.ComputeSumFitness();
  }
  int atLimit = 0;
  for (std::uint32_t i = 0; i < population.PopulationSize; ++i) {
    const GP& member = population.Members[i];
    const std::uint32_t depth = DepthOf(*member.Tree(0));
    ASSERT_GE(member.DepthBound, depth) << "member " << i;
    ASSERT_LE(member.DepthBound, 5u) << "member " << i;
    if (depth == 5) ++atLimit;
  }
  EXPECT_GT(atLimit, 0);
}

}  // namespace
