// Non-dominated sorting, crowding distances, survival and the hypervolume on
// a fixture computed by hand.

#include "kernel/nsga2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "kernel/individual.h"
#include "kernel/problem.h"
#include "tests/test_util.h"

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

// (measure, length), both to be made small. 3 is dominated by 0 and 1, 4
// by 1, 2 and 7, 6 by 2, 7 by 1; 5 is 0 again.
const std::vector<Objectives> Points = {{1, 5}, {2, 3}, {3, 1}, {2, 5},
                                        {4, 4}, {1, 5}, {5, 2}, {3, 4}};

TEST(Nsga2Test, FrontsAndCrowdingDistancesAreTheHandComputedOnes) {
  const auto fronts = NondominatedFronts(Points);
  ASSERT_EQ(fronts.size(), 3u);
  EXPECT_EQ(fronts[0], (std::vector<std::uint32_t>{0, 1, 2, 5}));
  EXPECT_EQ(fronts[1], (std::vector<std::uint32_t>{3, 6, 7}));
  EXPECT_EQ(fronts[2], (std::vector<std::uint32_t>{4}));
  // Front 0 by measure: 0, 5, 1, 2 (range 2): 5 gets (2 - 1) / 2, 1 gets
  // (3 - 1) / 2; by length: 2, 1, 0, 5 (range 4): 1 gets (5 - 1) / 4, 0
  // gets (5 - 3) / 4. The ends of either order are infinite.
  EXPECT_EQ(CrowdingDistances(Points, fronts[0]),
            (std::vector<double>{Inf, 2, Inf, Inf}));
  // Front 1: 7 lies between the others on both, (5 - 2) / 3 + (5 - 2) / 3.
  EXPECT_EQ(CrowdingDistances(Points, fronts[1]),
            (std::vector<double>{Inf, Inf, 2}));
  EXPECT_EQ(CrowdingDistances(Points, fronts[2]), (std::vector<double>{Inf}));
  const Crowding crowding = CrowdingOf(Points);
  EXPECT_EQ(crowding.Rank,
            (std::vector<std::uint32_t>{0, 0, 0, 1, 2, 0, 1, 1}));
  EXPECT_EQ(crowding.Distance[1], 2);
  EXPECT_EQ(crowding.Distance[7], 2);
  // Survival leaves the repeat 5 out: the fronts are then {0, 1, 2} (1 at
  // (3 - 1) / 2 + (5 - 1) / 4), {3, 6, 7} (as above) and {4}. Whole fronts
  // while they fit, then the most crowded-apart of the next, the earlier
  // among equals; the repeat comes last.
  EXPECT_EQ(Survivors(Points, 5), (std::vector<std::uint32_t>{0, 1, 2, 3, 6}));
  EXPECT_EQ(Survivors(Points, 2), (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(Survivors(Points, 3), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(Survivors(Points, 8),
            (std::vector<std::uint32_t>{0, 1, 2, 3, 6, 7, 4, 5}));
  // Up to (6, 6): 5 x 1 + 4 x 2 + 3 x 2.
  EXPECT_EQ(Hypervolume(Points, fronts[0], {6, 6}), 19);
  // A point beyond the reference adds nothing.
  EXPECT_EQ(Hypervolume(Points, fronts[0], {3, 6}), 2 * 1 + 1 * 2);
}

TEST(Nsga2Test, EqualValuesAndInfiniteMeasuresAreHandled) {
  // Every point alike: one front, the two ends infinite, the rest 0.
  const std::vector<Objectives> same(4, Objectives{2, 2});
  EXPECT_EQ(NondominatedFronts(same).size(), 1u);
  EXPECT_EQ(CrowdingDistances(same, {0, 1, 2, 3}),
            (std::vector<double>{Inf, 0, 0, Inf}));
  // An infinite measure: that objective gives only its ends infinity; the
  // length gives the middle point (9 - 1) / 8.
  const std::vector<Objectives> wild = {{0, 9}, {1, 5}, {Inf, 1}};
  EXPECT_EQ(CrowdingDistances(wild, {0, 1, 2}),
            (std::vector<double>{Inf, 1, Inf}));
}

using Nsga2OrderTest = KernelTest;

TEST_F(Nsga2OrderTest, AScoreIsNegatedAndNotANumberIsWorst) {
  GP member;
  member.Length = 7;
  member.Fitness = 40;
  CurrentOrder = FitnessOrder::HigherIsBetter;
  EXPECT_EQ(ObjectivesOf(member).Measure, -40);
  EXPECT_EQ(ObjectivesOf(member).Length, 7);
  CurrentOrder = FitnessOrder::LowerIsBetter;
  EXPECT_EQ(ObjectivesOf(member).Measure, 40);
  member.Fitness = std::nan("");
  EXPECT_EQ(ObjectivesOf(member).Measure, Inf);
  EXPECT_TRUE(Dominates({1, 1}, {1, 2}));
  EXPECT_FALSE(Dominates({1, 2}, {1, 2}));
  EXPECT_FALSE(Dominates({0, 3}, {1, 2}));
}

}  // namespace
