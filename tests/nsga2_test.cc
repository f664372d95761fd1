// Non-dominated sorting, crowding distances, survival and the hypervolume on
// a fixture computed by hand, and against their definitions computed plainly
// on random populations.

#include "kernel/nsga2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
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

// The definitions, point by point. The fronts: the points no remaining
// point dominates, removed in turn, each front by index.
std::vector<std::vector<std::uint32_t>> PlainFronts(
    const std::vector<Objectives>& points) {
  std::vector<std::vector<std::uint32_t>> fronts;
  std::vector<bool> placed(points.size(), false);
  for (std::size_t left = points.size(); left > 0;) {
    std::vector<std::uint32_t> front;
    for (std::uint32_t p = 0; p < points.size(); ++p) {
      if (placed[p]) continue;
      bool dominated = false;
      for (std::uint32_t q = 0; q < points.size(); ++q) {
        dominated =
            dominated || (!placed[q] && Dominates(points[q], points[p]));
      }
      if (!dominated) front.push_back(p);
    }
    for (const std::uint32_t p : front) placed[p] = true;
    left -= front.size();
    fronts.push_back(front);
  }
  return fronts;
}

// Per objective, the front by that objective then index: the ends
// infinite, each other point adding its neighbours' gap over the range
// when the range is finite and above 0.
std::vector<double> PlainCrowding(const std::vector<Objectives>& points,
                                  const std::vector<std::uint32_t>& front) {
  std::vector<double> distance(points.size(), 0.0);
  for (const bool measure : {true, false}) {
    const auto value = [&](std::uint32_t p) {
      return measure ? points[p].Measure : points[p].Length;
    };
    std::vector<std::uint32_t> order = front;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) {
                return value(a) < value(b) || (value(a) == value(b) && a < b);
              });
    distance[order.front()] = Inf;
    distance[order.back()] = Inf;
    const double range = value(order.back()) - value(order.front());
    if (!(range > 0 && range < Inf)) continue;
    for (std::size_t i = 1; i + 1 < order.size(); ++i) {
      distance[order[i]] += (value(order[i + 1]) - value(order[i - 1])) / range;
    }
  }
  return distance;
}

// Survival: the earliest point of each pair of objectives, whole fronts of
// those while they fit, the rest of the next by crowding distance (the
// earlier among equals), then the repeats by index.
std::vector<std::uint32_t> PlainSurvivors(const std::vector<Objectives>& points,
                                          std::uint32_t count) {
  std::vector<std::uint32_t> firsts;
  std::vector<std::uint32_t> repeats;
  for (std::uint32_t p = 0; p < points.size(); ++p) {
    bool repeat = false;
    for (std::uint32_t q = 0; q < p; ++q) {
      repeat = repeat || (points[q].Measure == points[p].Measure &&
                          points[q].Length == points[p].Length);
    }
    (repeat ? repeats : firsts).push_back(p);
  }
  std::vector<Objectives> distinct;
  for (const std::uint32_t p : firsts) distinct.push_back(points[p]);
  std::vector<std::uint32_t> kept;
  for (const auto& front : PlainFronts(distinct)) {
    const std::vector<double> distance = PlainCrowding(distinct, front);
    std::vector<std::uint32_t> order = front;
    if (kept.size() + front.size() > count) {
      std::sort(order.begin(), order.end(),
                [&](std::uint32_t a, std::uint32_t b) {
                  return distance[a] > distance[b] ||
                         (distance[a] == distance[b] && a < b);
                });
    }
    for (const std::uint32_t p : order) {
      if (kept.size() < count) kept.push_back(firsts[p]);
    }
  }
  for (const std::uint32_t p : repeats) {
    if (kept.size() < count) kept.push_back(p);
  }
  return kept;
}

TEST(Nsga2Test, SortingCrowdingAndSurvivalMatchTheirDefinitions) {
  std::mt19937_64 draw(20270103);
  const auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(draw);
  };
  const auto whole = [&](int low, int high) {
    return static_cast<double>(
        std::uniform_int_distribution<int>(low, high)(draw));
  };
  // How each population's points are drawn: spread out; few values of
  // each, so that fronts, ties and repeats abound, with infinite and
  // negative zero measures among them; all alike.
  const struct {
    const char* name;
    std::function<Objectives()> point;
  } kinds[] = {
      {"spread",
       [&] {
         return Objectives{uniform(-1, 1), whole(1, 200)};
       }},
      {"ties",
       [&] {
         const double measures[] = {0.0, -0.0, 1, 2, 2.5, Inf, -Inf};
         return Objectives{measures[static_cast<int>(whole(0, 6))],
                           whole(1, 6)};
       }},
      {"alike",
       [&] {
         return Objectives{3, 3};
       }},
  };
  for (const auto& kind : kinds) {
    for (const std::size_t size : {1, 2, 3, 7, 60, 300}) {
      SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(size));
      std::vector<Objectives> points(size);
      for (Objectives& point : points) point = kind.point();
      const auto fronts = PlainFronts(points);
      EXPECT_EQ(NondominatedFronts(points), fronts);
      const Crowding crowding = CrowdingOf(points);
      for (std::uint32_t f = 0; f < fronts.size(); ++f) {
        const std::vector<double> distance = PlainCrowding(points, fronts[f]);
        for (const std::uint32_t p : fronts[f]) {
          EXPECT_EQ(crowding.Rank[p], f) << p;
          EXPECT_EQ(crowding.Distance[p], distance[p]) << p;
        }
      }
      // Survival as the loop calls it, too: the first half (the old
      // members) given in Crowding's order.
      const std::vector<Objectives> half(points.begin(),
                                         points.begin() + size / 2);
      const std::vector<std::uint32_t> ordered = CrowdingOf(half).Order;
      for (const std::size_t count :
           {std::size_t{1}, size / 3, size / 2, size - 1, size}) {
        const auto kept = static_cast<std::uint32_t>(count);
        const std::vector<std::uint32_t> expected =
            PlainSurvivors(points, kept);
        EXPECT_EQ(Survivors(points, kept), expected) << count;
        EXPECT_EQ(Survivors(points, kept, ordered), expected) << count;
        // The population survival makes, sorted next (survival hands on
        // its order).
        std::vector<Objectives> next;
        for (const std::uint32_t p : expected) next.push_back(points[p]);
        EXPECT_EQ(NondominatedFronts(next), PlainFronts(next)) << count;
      }
    }
  }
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
