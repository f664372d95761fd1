// The kernel's fast paths against the plain rules they stand for: the node
// store, the all-cases evaluation of the built-in problem, and crossover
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

using NodeStoreTest = KernelTest;
using FastEvaluationTest = KernelTest;
using FastCrossTest = KernelTest;

void CollectPreorder(const Gene* node, std::vector<const Gene*>& nodes) {
  for (; node != nullptr; node = node->Next) {
    nodes.push_back(node);
    CollectPreorder(node->Child, nodes);
  }
}

std::vector<const Gene*> Preorder(const Gene& root) {
  std::vector<const Gene*> nodes;
  CollectPreorder(&root, nodes);
  return nodes;
}

TEST_F(NodeStoreTest, CountsLiveNodesAndReusesADestroyedTreeInPreorder) {
  const std::size_t before = Gene::LiveNodes();
  auto source = Tree("(1 (2 3 (4 5 6)) (7 8 9))");
  EXPECT_EQ(Gene::LiveNodes(), before + 9);

  std::uint32_t count = 0;
  Gene* first = Gene::Copy(*source, "test", count);
  EXPECT_EQ(count, 9u);
  EXPECT_EQ(Gene::LiveNodes(), before + 18);
  const std::vector<const Gene*> places = Preorder(*first);
  delete first;
  EXPECT_EQ(Gene::LiveNodes(), before + 9);

  // A copy made next takes the destroyed copy's nodes, in preorder.
  count = 0;
  std::unique_ptr<Gene> second(Gene::Copy(*source, "test", count));
  EXPECT_EQ(Preorder(*second), places);
  EXPECT_EQ(PrintTree(*second), PrintTree(*source));

  // Destroying an inner node takes its subtree and following siblings:
  // 3 and (4 5 6).
  delete second->Child->Child;
  second->Child->Child = nullptr;
  EXPECT_EQ(Gene::LiveNodes(), before + 9 + 5);
  second.reset();
  source.reset();
  EXPECT_EQ(Gene::LiveNodes(), before);
}

TEST_F(NodeStoreTest, WholeRunsLeaveNoNodeAlive) {
  const std::size_t before = Gene::LiveNodes();
  for (std::uint32_t creation : {0u, 2u}) {
    GPVariables parameters = GPVariables::WithDefaults(300, 5);
    parameters.CreationType = creation;
    parameters.Mutation = 3;
    std::ostringstream console, report, bestTrees;
    ::Run run(parameters, 99,
              RunOutputs{console, report, bestTrees, "run.dat", "runb.dat"});
    run.Begin();
    while (!run.Finished()) run.Breed();
    run.End();
    EXPECT_EQ(Gene::LiveNodes(), before) << "creation type " << creation;
  }
}

// The built-in problem's rule, one case at a time by plain recursion.
std::uint32_t CaseByCase(const Gene& node, std::uint32_t x) {
  if (node.Value == 5) return x;
  if (node.Value < 1 || node.Value > 4 || node.Child == nullptr ||
      node.Child->Next == nullptr) {
    return 0;
  }
  const std::uint32_t a = CaseByCase(*node.Child, x);
  const std::uint32_t b = CaseByCase(*node.Child->Next, x);
  switch (node.Value) {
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
  double fitness = 1000;
  for (std::uint32_t x = 0; x < 10; ++x) {
    const std::uint32_t target = x * x * x * x + x * x * x + x * x + x;
    const std::uint32_t output = CaseByCase(*gp.Trees[0], x);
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
  // Random trees of both methods at many depths.
  int checked = 0;
  for (std::int32_t depth = 1; depth <= 9; ++depth) {
    for (int method = 0; method < 2; ++method) {
      for (int i = 0; i < 60; ++i) {
        GP gp{GP::Empty{}};
        gp.Create(method, depth);
        const double fitness = MeasureFitness(gp, 400);
        ASSERT_EQ(fitness, CaseByCase(gp)) << PrintTree(*gp.Trees[0]);
        // The built-in problem's own walk and the general case evaluator.
        ASSERT_EQ(fitness, BuiltInProblem().Explain(*gp.Trees[0], 0).Fitness)
            << PrintTree(*gp.Trees[0]);
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 9 * 2 * 60);
}

// Crossover as the rule states it: copy the first parent, choose the
// receiving node on the copy and the donor node on the second parent,
// replace, measure the whole tree, and start again from a fresh copy while
// it is too deep.
void RuleCross(GP& receiver, const GP& first, const GP& second,
               std::uint32_t maxDepth) {
  const std::uint32_t t = gplrand() % TreesPerGP;
  for (;;) {
    receiver.Copy(first);
    Gene* receiving = receiver.Trees[t]->ChooseFunctionNode();
    const Gene* donor = second.Trees[t]->ChooseFunctionNode();
    delete receiving->Child;
    receiving->Child =
        donor->Child == nullptr ? nullptr : new Gene(*donor->Child);
    receiving->Value = donor->Value;
    std::uint32_t depth = 0;
    receiver.Trees[t]->Depth(0, depth);
    if (depth <= maxDepth) break;
  }
  receiver.ComputeLength();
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
      if (DepthOf(*first.Trees[0]) > maxDepth) ++deepFirst;
      first.Fitness = 5;

      const std::vector<double> state(std::begin(RandTable),
                                      std::end(RandTable));
      const std::uint32_t states[] = {RandState1, RandState2, RandState3};
      GP expected;
      RuleCross(expected, first, second, maxDepth);
      const std::uint32_t nextExpected = gplrand();

      std::copy(state.begin(), state.end(), std::begin(RandTable));
      RandState1 = states[0];
      RandState2 = states[1];
      RandState3 = states[2];
      GP offspring;
      offspring.Cross(first, second, maxDepth);
      ASSERT_EQ(PrintTree(*offspring.Trees[0]), PrintTree(*expected.Trees[0]));
      EXPECT_EQ(offspring.Length, expected.Length);
      EXPECT_EQ(offspring.Fitness, 5u);
      EXPECT_EQ(gplrand(), nextExpected) << "draws consumed";
      // The kept bound holds the offspring's depth, within the limit.
      EXPECT_GE(offspring.DepthBound, DepthOf(*offspring.Trees[0]));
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
    const std::uint32_t depth = DepthOf(*member.Trees[0]);
    ASSERT_GE(member.DepthBound, depth) << "member " << i;
    ASSERT_LE(member.DepthBound, 5u) << "member " << i;
    if (depth == 5) ++atLimit;
  }
  EXPECT_GT(atLimit, 0);
}

}  // namespace
