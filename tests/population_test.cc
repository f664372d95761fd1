// The population: creation by the five creation types without duplicates,
// tournament selection, steady-state breeding, the mutation pass and the
// statistics.

#include "kernel/population.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/gene.h"
#include "kernel/gplrand.h"
#include "kernel/individual.h"
#include "params/variables.h"
#include "problems/builtin.h"
#include "tests/test_util.h"

namespace {

constexpr std::uint32_t Variable = 0;
constexpr std::uint32_t Grow = 1;
constexpr std::uint32_t RampedHalfAndHalf = 2;
constexpr std::uint32_t RampedVariable = 3;
constexpr std::uint32_t RampedGrow = 4;

GPVariables Parameters(std::uint32_t size, std::uint32_t creationType,
                       std::uint32_t maxCreation) {
  GPVariables p =
      GPVariables::WithDefaults(static_cast<std::int32_t>(size), 10);
  p.CreationType = creationType;
  p.MaxCreation = maxCreation;
  return p;
}

Shape ShapeOf(const GP& gp) { return ShapeOf(*gp.Tree(0)); }

std::vector<std::uint32_t> DepthsOf(const Population& population) {
  std::vector<std::uint32_t> depths;
  for (std::uint32_t i = 0; i < population.PopulationSize; ++i) {
    depths.push_back(ShapeOf(population.Members[i]).depth);
  }
  return depths;
}

// A grow tree of the built-in sets (two arguments everywhere) with every leaf
// at its depth d has 2^(d+1) - 1 nodes.
bool IsFull(const GP& gp) {
  const Shape shape = ShapeOf(gp);
  return shape.nodes == (2u << shape.depth) - 1;
}

std::string Text(const GP& gp) { return PrintTree(*gp.Tree(0)); }

// The members that the creation rule makes from the stream as it stands,
// written out from the rule: depth `first` (2 unless a run asks for another)
// and counter 0 at the start; the depth steps up (never past MaxCreation)
// when the counter exceeds the quota PopulationSize / (the depths from
// `first` to MaxCreation), and once more for a member at its
// tenth rejected attempt; a candidate equal to an earlier member is
// rejected; ramped types use the ramp depth, the others MaxCreation.
std::vector<std::unique_ptr<GP>> CreateByTheRule(const GPVariables& p,
                                                 std::uint32_t first = 2) {
  const std::uint32_t quota = p.PopulationSize / (p.MaxCreation - first + 1);
  const bool ramped = p.CreationType >= 2 && p.CreationType <= 4;
  std::uint32_t depth = first;
  std::int32_t counter = 0;
  std::vector<std::unique_ptr<GP>> members;
  std::set<std::string> texts;  // of the members so far
  for (std::uint32_t i = 0; i < p.PopulationSize; ++i) {
    if (counter > static_cast<std::int32_t>(quota)) {
      counter = 0;
      if (depth < p.MaxCreation) ++depth;
    }
    int selector = static_cast<int>(p.CreationType);
    if (p.CreationType == RampedVariable) selector = 0;
    if (p.CreationType == RampedGrow) selector = 1;
    if (p.CreationType == RampedHalfAndHalf) selector = static_cast<int>(i % 2);
    for (int attempt = 0;; ++attempt) {
      if (attempt == 10) {
        counter = 0;
        if (depth < p.MaxCreation) ++depth;
      }
      auto candidate = std::make_unique<GP>(GP::Empty{});
      candidate->Create(
          selector, static_cast<std::int32_t>(ramped ? depth : p.MaxCreation));
      if (texts.insert(Text(*candidate)).second) {
        members.push_back(std::move(candidate));
        break;
      }
    }
    ++counter;
  }
  return members;
}

// The members that the drawn rule (CreationRule::Random) makes from the
// stream, written out from the rule: per attempt a coin for ramped
// half-and-half (0 the variable method), the depth first + draw mod (the
// depths from first to MaxCreation) for a ramped type, then the trees by
// GP::CreateDrawn; a candidate equal to an earlier member is drawn again,
// and kept at the hundredth redraw.
std::vector<std::unique_ptr<GP>> CreateByTheDrawnRule(const GPVariables& p,
                                                      std::uint32_t first) {
  const bool ramped = p.CreationType >= 2 && p.CreationType <= 4;
  std::vector<std::unique_ptr<GP>> members;
  std::set<std::string> texts;
  for (std::uint32_t i = 0; i < p.PopulationSize; ++i) {
    for (int redraws = 0;; ++redraws) {
      int method = p.CreationType == Grow || p.CreationType == RampedGrow;
      if (p.CreationType == RampedHalfAndHalf) {
        method = static_cast<int>(gplrand() % 2);
      }
      const std::uint32_t depth =
          ramped ? first + gplrand() % (p.MaxCreation - first + 1)
                 : p.MaxCreation;
      auto candidate = std::make_unique<GP>(GP::Empty{});
      candidate->CreateDrawn(method, static_cast<std::int32_t>(depth));
      if (texts.insert(Text(*candidate)).second || redraws == 100) {
        members.push_back(std::move(candidate));
        break;
      }
    }
  }
  return members;
}

using PopulationTest = KernelTest;
using PopulationDeathTest = KernelTest;

struct CreationCase {
  std::uint32_t size;
  std::uint32_t creationType;
  std::uint32_t maxCreation;
  std::uint32_t firstRampDepth = 2;
};

TEST_F(PopulationTest, MembersAreThoseOfTheCreationRule) {
  const CreationCase cases[] = {
      {500, RampedGrow, 6},
      {500, RampedHalfAndHalf, 6},
      {120, RampedVariable, 4},
      {60, Variable, 4},
      {60, Grow, 3},
      {40, 7, 4},
      {10, RampedGrow, 6},
      {6, RampedHalfAndHalf, 8},
      {50, RampedGrow, 2},
      {1, Variable, 6},
      // the ramp from depth 1 (two levels) and from MaxCreation itself
      {500, RampedHalfAndHalf, 5, 1},
      {60, RampedGrow, 4, 4},
  };
  for (const CreationCase& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + ", type " +
                 std::to_string(c.creationType) + ", MaxCreation " +
                 std::to_string(c.maxCreation) + ", first depth " +
                 std::to_string(c.firstRampDepth));
    const GPVariables p = Parameters(c.size, c.creationType, c.maxCreation);
    gplseed(Seed);
    Population population(p, c.firstRampDepth);
    const std::uint32_t next = gplrand();
    gplseed(Seed);
    const std::vector<std::unique_ptr<GP>> expected =
        CreateByTheRule(p, c.firstRampDepth);
    EXPECT_EQ(gplrand(), next) << "draws consumed";

    ASSERT_EQ(population.PopulationSize, c.size);
    std::set<std::string> distinct;
    for (std::uint32_t i = 0; i < c.size; ++i) {
      const GP& member = population.Members[i];
      ASSERT_EQ(Text(member), Text(*expected[i])) << "member " << i;
      EXPECT_EQ(member.Fitness, 0u) << "member " << i;
      EXPECT_EQ(member.Length, ShapeOf(member).nodes) << "member " << i;
      distinct.insert(Text(member));
    }
    EXPECT_EQ(distinct.size(), c.size) << "members must all differ";
  }
}

TEST_F(PopulationTest, DrawnMembersAreThoseOfTheDrawnRule) {
  const CreationCase cases[] = {
      {500, RampedHalfAndHalf, 5, 1},
      {200, RampedVariable, 4, 2},
      {100, RampedGrow, 6, 3},
      {60, Variable, 4},
      {60, Grow, 3},
      // Depth 1 holds five programs (X and four functions of X and X): the
      // rest are duplicates kept after their hundredth redraw.
      {12, RampedHalfAndHalf, 1, 1},
  };
  for (const CreationCase& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + ", type " +
                 std::to_string(c.creationType) + ", MaxCreation " +
                 std::to_string(c.maxCreation) + ", first depth " +
                 std::to_string(c.firstRampDepth));
    const GPVariables p = Parameters(c.size, c.creationType, c.maxCreation);
    gplseed(Seed);
    Population population(p, c.firstRampDepth, CreationRule::Random);
    const std::uint32_t next = gplrand();
    gplseed(Seed);
    const std::vector<std::unique_ptr<GP>> expected =
        CreateByTheDrawnRule(p, c.firstRampDepth);
    EXPECT_EQ(gplrand(), next) << "draws consumed";
    std::set<std::string> distinct;
    for (std::uint32_t i = 0; i < c.size; ++i) {
      ASSERT_EQ(Text(population.Members[i]), Text(*expected[i]))
          << "member " << i;
      distinct.insert(Text(population.Members[i]));
    }
    EXPECT_EQ(distinct.size(), c.maxCreation == 1 ? 5u : c.size);
  }
}

// Ramped half-and-half from depth 1 to 5 by the drawn rule, for the built-in
// sets (four two-argument functions, X), candidate by candidate (no
// duplicates refused). A lone terminal takes the variable method (1/2) and
// X among the five primitives at the root (1/5): 0.1. The grow method makes
// a tree of exactly its depth D (1 to 5, each 1/5); the variable method's
// tree of budget D is no higher than k < D with h_k, where h_0 = 1/5 and
// h_k = 1/5 + 4/5 h_(k-1)^2 (a terminal root, or a function whose two
// arguments are no higher than k - 1). Each share is checked within 4.5
// standard deviations of its binomial count.
TEST_F(PopulationTest, DrawnCreationHasTheShapesOfItsRule) {
  constexpr int Draws = 40000;
  constexpr int Deepest = 5;
  double lower[Deepest + 1];  // h_k
  lower[0] = 0.2;
  for (int k = 1; k <= Deepest; ++k) {
    lower[k] = 0.2 + 0.8 * lower[k - 1] * lower[k - 1];
  }
  double expected[Deepest + 1] = {};  // the share of each height
  for (int d = 1; d <= Deepest; ++d) {
    expected[d] += 0.5 / Deepest;  // grow
    double below = 0;              // variable: P(height <= k - 1)
    for (int k = 0; k <= d; ++k) {
      const double upTo = k < d ? lower[k] : 1.0;
      expected[k] += 0.5 / Deepest * (upTo - below);
      below = upTo;
    }
  }
  int heights[Deepest + 1] = {};
  int lone = 0;
  GP member{GP::Empty{}};
  gplseed(Seed);
  for (int i = 0; i < Draws; ++i) {
    CreateDrawnMember(member, RampedHalfAndHalf, 1, Deepest);
    const Shape shape = ShapeOf(member);
    ASSERT_LE(shape.depth, static_cast<std::uint32_t>(Deepest));
    ++heights[shape.depth];
    lone += member.Length == 1;
  }
  member.Release();
  const auto within = [](int count, double share) {
    const double sd = std::sqrt(Draws * share * (1 - share));
    return std::fabs(count - Draws * share) <= 4.5 * sd;
  };
  EXPECT_TRUE(within(lone, 0.1)) << lone;
  EXPECT_EQ(lone, heights[0]);
  for (int k = 0; k <= Deepest; ++k) {
    EXPECT_TRUE(within(heights[k], expected[k]))
        << "height " << k << ": " << heights[k] << " of " << Draws
        << ", expected " << Draws * expected[k];
  }
}

// Ramped Grow puts every leaf at the creation depth, so the measured depth of
// a member is the depth it was created at.
TEST_F(PopulationTest, RampedDepthsWithoutALongRunOfRejections) {
  struct Case {
    std::uint32_t size;
    std::uint32_t maxCreation;
    std::vector<std::uint32_t> depths;
  };
  const Case cases[] = {
      // Quota 2: each level takes three members; depth 6 is never reached.
      {10, 6, {2, 2, 2, 3, 3, 3, 4, 4, 4, 5}},
      // Quota 0: each member one level deeper than the one before it.
      {6, 8, {2, 3, 4, 5, 6, 7}},
      {3, 5, {2, 3, 4}},
      // Quota 9 / 2 = 4: five at depth 2, the rest at depth 3.
      {9, 3, {2, 2, 2, 2, 2, 3, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + ", MaxCreation " +
                 std::to_string(c.maxCreation));
    Population population(Parameters(c.size, RampedGrow, c.maxCreation));
    EXPECT_EQ(DepthsOf(population), c.depths);
    for (std::uint32_t i = 0; i < c.size; ++i) {
      EXPECT_TRUE(IsFull(population.Members[i])) << "member " << i;
    }
  }
}

TEST_F(PopulationTest, MaxCreationTwoKeepsEveryRampedMemberAtDepthTwo) {
  // Depth 2 holds only 64 distinct grow trees, so 50 members bring many
  // rejections; none may lift the depth past MaxCreation.
  Population population(Parameters(50, RampedGrow, 2));
  EXPECT_EQ(DepthsOf(population), std::vector<std::uint32_t>(50, 2));
}

// With 500 members and MaxCreation 6 the quota is 100, so every level would
// take 101 members. Depth 2 holds only 64 distinct grow trees: some member
// meets ten rejections first, steps to depth 3 and starts that level. The
// deeper levels hold thousands of trees and fill to 101 each.
TEST_F(PopulationTest, FiveHundredRampedMembersStepUpWhenDepthTwoRunsOut) {
  Population population(Parameters(500, RampedGrow, 6));
  const std::vector<std::uint32_t> depths = DepthsOf(population);
  std::vector<std::uint32_t> perDepth(7, 0);
  for (std::uint32_t i = 0; i < depths.size(); ++i) {
    ASSERT_GE(depths[i], 2u);
    ASSERT_LE(depths[i], 6u);
    if (i > 0) {
      ASSERT_GE(depths[i], depths[i - 1]) << "member " << i;
    }
    ++perDepth[depths[i]];
  }
  EXPECT_GT(perDepth[2], 0u);
  EXPECT_LE(perDepth[2], 64u);
  EXPECT_EQ(perDepth[3], 101u);
  EXPECT_EQ(perDepth[4], 101u);
  EXPECT_EQ(perDepth[5], 101u);
  EXPECT_EQ(perDepth[6], 500u - 303u - perDepth[2]);
}

TEST_F(PopulationTest, RampedHalfAndHalfGrowsOddMembersOnly) {
  Population population(Parameters(60, RampedHalfAndHalf, 5));
  int evenNotFull = 0;
  for (std::uint32_t i = 0; i < population.PopulationSize; ++i) {
    if (i % 2 == 1) {
      EXPECT_TRUE(IsFull(population.Members[i])) << "member " << i;
    } else if (!IsFull(population.Members[i])) {
      ++evenNotFull;
    }
  }
  EXPECT_GT(evenNotFull, 10);
}

TEST_F(PopulationTest, CreationTypeSevenCreatesLikeVariableAtMaxCreation) {
  gplseed(Seed);
  Population other(Parameters(40, 7, 5));
  gplseed(Seed);
  Population variable(Parameters(40, Variable, 5));
  for (std::uint32_t i = 0; i < 40; ++i) {
    EXPECT_EQ(Text(other.Members[i]), Text(variable.Members[i]))
        << "member " << i;
    EXPECT_LE(ShapeOf(other.Members[i]).depth, 5u);
  }
  std::ostringstream listing;
  listing << static_cast<const GPVariables&>(other);
  EXPECT_NE(listing.str().find("Creation Type             : Error...\n"),
            std::string::npos);
}

TEST_F(PopulationTest, IsDuplicateLooksOnlyAtEarlierMembers) {
  Population population(Parameters(4, RampedGrow, 6));
  EXPECT_FALSE(population.IsDuplicate(population.Members[0]));
  EXPECT_FALSE(population.IsDuplicate(population.Members[3]));
  // Member 2 made equal to member 3: only the later one is a duplicate.
  population.Members[2].Copy(population.Members[3]);
  EXPECT_FALSE(population.IsDuplicate(population.Members[2]));
  EXPECT_TRUE(population.IsDuplicate(population.Members[3]));
}

TEST_F(PopulationDeathTest, TooFewDistinctProgramsEndTheRun) {
  // Grow at depth 2 has 64 distinct trees for 500 members.
  EXPECT_EXIT(
      {
        PrepareDeathTest();
        Population population(Parameters(500, Grow, 2));
      },
      testing::ExitedWithCode(1),
      "more distinct programs than creation depth 2 allows");
}

// A small population whose Fitness and Length are then set by hand.
class SelectionTest : public KernelTest {
 protected:
  void Make(const std::vector<std::uint32_t>& fitness,
            const std::vector<std::uint32_t>& length = {}) {
    population_ = std::make_unique<Population>(
        Parameters(static_cast<std::uint32_t>(fitness.size()), RampedGrow, 6));
    for (std::size_t i = 0; i < fitness.size(); ++i) {
      Member(i).Fitness = fitness[i];
      if (!length.empty()) Member(i).Length = length[i];
    }
  }
  // Before the process state is reset: members free TreesPerGP trees each.
  void TearDown() override {
    population_.reset();
    KernelTest::TearDown();
  }
  GP& Member(std::size_t i) { return population_->Members[i]; }
  std::size_t IndexOf(const GP& member) const {
    return static_cast<std::size_t>(&member - population_->Members);
  }

  std::unique_ptr<Population> population_;
};

using BreedingTest = SelectionTest;

// The five members of a tournament from draws[from ...] and the one that
// wins: the earliest draw whose fitness no other draw beats.
std::size_t ExpectedWinner(const std::vector<std::uint32_t>& draws,
                           std::size_t from,
                           const std::vector<std::uint32_t>& fitness,
                           bool best) {
  std::size_t winner = draws[from] % fitness.size();
  for (std::size_t k = from; k < from + 5; ++k) {
    const std::size_t drawn = draws[k] % fitness.size();
    if (best ? fitness[drawn] > fitness[winner]
             : fitness[drawn] < fitness[winner]) {
      winner = drawn;
    }
  }
  return winner;
}

TEST_F(SelectionTest, TournamentsTakeTheEarliestOfTheTiedFive) {
  // Members 1 and 2 share the highest fitness, 0 and 3 the lowest; lengths
  // favour the later member of each pair, which must play no part.
  const std::vector<std::uint32_t> fitness = {5, 9, 9, 5};
  Make(fitness, {9, 9, 1, 1});
  // Winners among the draws that held both members of a tied pair.
  std::set<std::size_t> tiedBest;
  std::set<std::size_t> tiedWorst;
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<std::uint32_t> draws = FreshDraws(seed, 6);
    std::set<std::size_t> drawn;
    for (int k = 0; k < 5; ++k) drawn.insert(draws[k] % 4);
    const std::size_t best = IndexOf(population_->SelectBest());
    EXPECT_EQ(best, ExpectedWinner(draws, 0, fitness, true));
    EXPECT_EQ(gplrand(), draws[5]);
    gplseed(seed);
    const std::size_t worst = IndexOf(population_->SelectWorst());
    EXPECT_EQ(worst, ExpectedWinner(draws, 0, fitness, false));
    EXPECT_EQ(gplrand(), draws[5]);
    if (drawn.count(1) != 0 && drawn.count(2) != 0) tiedBest.insert(best);
    if (drawn.count(0) != 0 && drawn.count(3) != 0) tiedWorst.insert(worst);
  }
  // Either member of a tied pair wins, by draw order alone.
  EXPECT_EQ(tiedBest, (std::set<std::size_t>{1, 2}));
  EXPECT_EQ(tiedWorst, (std::set<std::size_t>{0, 3}));
}

TEST_F(SelectionTest, AllEqualFitnessMakesTheFirstDrawBestAndWorst) {
  Make({7, 7, 7, 7, 7}, {5, 4, 3, 2, 1});
  for (std::uint32_t seed = 1; seed <= 50; ++seed) {
    const std::vector<std::uint32_t> draws = FreshDraws(seed, 5);
    EXPECT_EQ(IndexOf(population_->SelectBest()), draws[0] % 5)
        << "seed " << seed;
    gplseed(seed);
    EXPECT_EQ(IndexOf(population_->SelectWorst()), draws[0] % 5)
        << "seed " << seed;
  }
}

TEST_F(SelectionTest, SelectParentsIsBestBestWorstFromFifteenDraws) {
  const std::vector<std::uint32_t> fitness = {3, 8, 1, 8, 6, 2, 9};
  Make(fitness);
  int coincided = 0;
  for (std::uint32_t seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<std::uint32_t> draws = FreshDraws(seed, 16);
    const Selection s = population_->SelectParents();
    EXPECT_EQ(IndexOf(*s.Parent1), ExpectedWinner(draws, 0, fitness, true));
    EXPECT_EQ(IndexOf(*s.Parent2), ExpectedWinner(draws, 5, fitness, true));
    EXPECT_EQ(IndexOf(*s.Victim), ExpectedWinner(draws, 10, fitness, false));
    EXPECT_EQ(gplrand(), draws[15]);
    if (s.Parent1 == s.Parent2) ++coincided;
  }
  EXPECT_GT(coincided, 0);  // nothing keeps the two parents apart
}

TEST_F(SelectionTest, BestPrefersFitnessThenShortnessThenTheLowerIndex) {
  struct Case {
    std::vector<std::uint32_t> fitness;
    std::vector<std::uint32_t> length;
    std::size_t best;
  };
  const Case cases[] = {
      {{5, 9, 9, 3}, {3, 7, 5, 1}, 2}, {{9, 9}, {5, 5}, 0},
      {{4, 9, 9}, {1, 6, 6}, 1},       {{0, 0, 0}, {5, 3, 3}, 1},
      {{0, 0, 0}, {1, 3, 3}, 0},       {{1, 2}, {1, 100}, 1},
      {{9, 1, 9}, {7, 1, 3}, 2},       {{1000}, {15}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.fitness) + " " +
                 testing::PrintToString(c.length));
    Make(c.fitness, c.length);
    EXPECT_EQ(IndexOf(population_->Best()), c.best);
  }
}

TEST_F(SelectionTest, SumsAddEveryMemberAndAreStored) {
  Make({4000000000u, 300000000u, 7}, {3, 5, 7});
  // Past 2^32 without wrapping.
  EXPECT_EQ(population_->ComputeSumFitness(), 4300000007.0);
  EXPECT_EQ(population_->SumFitness, 4300000007.0);
  EXPECT_EQ(population_->ComputeSumLength(), 15u);
  EXPECT_EQ(population_->SumLength, 15u);
}

TEST_F(SelectionTest, EvaluateSetsEveryMembersFitness) {
  Make({1, 1, 1, 1, 1, 1});
  population_->Evaluate();
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(Member(i).Fitness, MeasureFitness(Member(i), 400))
        << "member " << i;
  }
}

// Two members of equal fitness: a tournament is skipped unless both parents
// are one member and the victim the other.
TEST_F(BreedingTest, SkippedTournamentsChangeNothingAndDrawFifteenEach) {
  Make({500, 500});
  population_->SumFitness = 1000;
  const std::string before[] = {Text(Member(0)), Text(Member(1))};
  const std::uint32_t lengths[] = {Member(0).Length, Member(1).Length};
  std::uint32_t seed = 1;
  std::vector<std::uint32_t> draws;
  for (;; ++seed) {
    ASSERT_LT(seed, 1000u);
    draws = FreshDraws(seed, 31);
    // The victim is the first parent in the first tournament, and only the
    // second parent in the second.
    const bool firstParent = draws[10] % 2 == draws[0] % 2;
    const bool onlySecondParent =
        draws[25] % 2 == draws[20] % 2 && draws[25] % 2 != draws[15] % 2;
    if (firstParent && onlySecondParent) break;
  }
  population_->Generate();
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Text(Member(i)), before[i]);
    EXPECT_EQ(Member(i).Length, lengths[i]);
    EXPECT_EQ(Member(i).Fitness, 500u);
  }
  EXPECT_EQ(population_->SumFitness, 1000u);
  EXPECT_EQ(gplrand(), draws[30]) << "seed " << seed;
}

TEST_F(BreedingTest, PopulationOfOneIsNeverBredAndMutationDrawsOnce) {
  Make({123});
  population_->Mutation = 3;
  population_->SumFitness = 123;
  const std::string before = Text(Member(0));
  const std::vector<std::uint32_t> draws = FreshDraws(Seed, 17);
  population_->Generate();  // one tournament: draws 0 to 14
  population_->Mutate();    // one stride: draw 15
  EXPECT_EQ(gplrand(), draws[16]);
  EXPECT_EQ(Text(Member(0)), before);
  EXPECT_EQ(Member(0).Fitness, 123u);
  EXPECT_EQ(population_->SumFitness, 123u);
}

// Two identical evaluated populations, built from the same seed.
std::vector<std::unique_ptr<Population>> Twins(const GPVariables& p,
                                               std::uint32_t seed) {
  std::vector<std::unique_ptr<Population>> twins;
  for (int i = 0; i < 2; ++i) {
    gplseed(seed);
    twins.push_back(std::make_unique<Population>(p));
    twins.back()->Evaluate();
  }
  return twins;
}

void ExpectSameMembers(const Population& a, const Population& b) {
  for (std::uint32_t i = 0; i < a.PopulationSize; ++i) {
    EXPECT_EQ(Text(a.Members[i]), Text(b.Members[i])) << "member " << i;
    EXPECT_EQ(a.Members[i].Fitness, b.Members[i].Fitness) << "member " << i;
    EXPECT_EQ(a.Members[i].Length, b.Members[i].Length) << "member " << i;
  }
}

// Generate against the breeding rule carried out by hand on a twin:
// PopulationSize selections; a victim that is a parent is skipped, any other
// is overwritten by the crossover offspring and evaluated.
TEST_F(BreedingTest, GenerateRunsPopulationSizeTournamentsOfTheBreedingRule) {
  // Few members, so that a victim is now and then one of the parents.
  GPVariables p = Parameters(8, RampedHalfAndHalf, 4);
  p.MaxCrossover = 8;
  const auto twins = Twins(p, Seed);
  Population& bred = *twins[0];
  Population& byHand = *twins[1];
  int skipped = 0;
  int skippedForTheSecondParent = 0;
  int crossed = 0;
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    bred.ComputeSumFitness();
    gplseed(seed);
    bred.Generate();
    const std::uint32_t next = gplrand();

    gplseed(seed);
    for (std::uint32_t t = 0; t < p.PopulationSize; ++t) {
      const Selection s = byHand.SelectParents();
      if (s.Victim == s.Parent1 || s.Victim == s.Parent2) {
        ++skipped;
        if (s.Victim != s.Parent1) ++skippedForTheSecondParent;
        continue;
      }
      s.Victim->Cross(*s.Parent1, *s.Parent2, p.MaxCrossover);
      s.Victim->Evaluate(p.Evaluations);
      ++crossed;
    }
    EXPECT_EQ(gplrand(), next) << "draws consumed";
    ExpectSameMembers(bred, byHand);

    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < p.PopulationSize; ++i) {
      total += bred.Members[i].Fitness;
      EXPECT_EQ(bred.Members[i].Fitness, MeasureFitness(bred.Members[i], 400));
      EXPECT_LE(ShapeOf(bred.Members[i]).depth, p.MaxCrossover);
    }
    EXPECT_EQ(bred.SumFitness, total) << "kept up across the replacements";
  }
  EXPECT_GT(skipped, 0);
  EXPECT_GT(skippedForTheSecondParent, 0);
  EXPECT_GT(crossed, 0);
}

constexpr std::uint32_t NotEvaluated = 4242;  // above any fitness

TEST_F(BreedingTest, MutationPassVisitsMembersAtStridesFromOneToMutation) {
  constexpr std::uint32_t Size = 12;
  for (std::uint32_t mutation : {0u, 1u, 3u, Size, Size + 50}) {
    int none = 0;
    int some = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE("Mutation " + std::to_string(mutation) + ", seed " +
                   std::to_string(seed));
      GPVariables p = Parameters(Size, RampedGrow, 5);
      p.Mutation = mutation;
      const auto twins = Twins(p, Seed);
      for (const auto& population : twins) {
        population->SumFitness = 777;
        for (std::uint32_t i = 0; i < Size; ++i) {
          population->Members[i].Fitness = NotEvaluated;
        }
      }
      const std::vector<std::uint32_t> draws = FreshDraws(seed, 1);
      twins[0]->Mutate();
      const std::uint32_t next = gplrand();

      // The pass by hand, recording the members it visits.
      gplseed(seed);
      std::vector<std::uint32_t> visited;
      if (mutation != 0) {
        for (std::uint32_t c = gplrand() % mutation + 1; c < Size;
             c += gplrand() % mutation + 1) {
          twins[1]->Members[c].Mutate();
          twins[1]->Members[c].Evaluate(400);
          visited.push_back(c);
        }
      }
      EXPECT_EQ(gplrand(), next) << "draws consumed";
      ExpectSameMembers(*twins[0], *twins[1]);

      // Exactly the visited members were evaluated again.
      std::vector<std::uint32_t> evaluated;
      for (std::uint32_t i = 0; i < Size; ++i) {
        if (twins[0]->Members[i].Fitness != NotEvaluated)
          evaluated.push_back(i);
      }
      EXPECT_EQ(evaluated, visited);
      EXPECT_EQ(twins[0]->SumFitness, 777u);
      if (mutation == 0) {
        EXPECT_EQ(next, draws[0]) << "no draw at all";
      }
      if (mutation == 1) {
        std::vector<std::uint32_t> allButFirst;
        for (std::uint32_t i = 1; i < Size; ++i) allButFirst.push_back(i);
        EXPECT_EQ(evaluated, allButFirst);
      }
      (evaluated.empty() ? none : some)++;
    }
    if (mutation > Size) {
      // The first stride alone may pass the end, or land inside.
      EXPECT_GT(none, 0);
      EXPECT_GT(some, 0);
    }
  }
}

}  // namespace
