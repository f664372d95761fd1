#include "kernel/nsga2.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "kernel/breeding.h"
#include "kernel/fitness.h"
#include "kernel/individual.h"
#include "kernel/population.h"
#include "kernel/problem.h"

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

double Get(const Objectives& point, int objective) {
  return objective == 0 ? point.Measure : point.Length;
}

}  // namespace

Objectives ObjectivesOf(const GP& member) {
  double measure = member.Fitness;
  if (std::isnan(measure)) {
    measure = Infinity;
  } else if (CurrentOrder == FitnessOrder::HigherIsBetter) {
    measure = -measure;
  }
  return {measure, static_cast<double>(member.Length)};
}

// The indices of `points` by the first objective, then the second; equal
// points keep their order.
std::vector<std::uint32_t> ByMeasureThenLength(
    const std::vector<Objectives>& points) {
  std::vector<std::uint32_t> order(points.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) {
                     if (points[a].Measure != points[b].Measure) {
                       return points[a].Measure < points[b].Measure;
                     }
                     return points[a].Length < points[b].Length;
                   });
  return order;
}

bool Dominates(const Objectives& a, const Objectives& b) {
  return a.Measure <= b.Measure && a.Length <= b.Length &&
         (a.Measure < b.Measure || a.Length < b.Length);
}

std::vector<std::vector<std::uint32_t>> NondominatedFronts(
    const std::vector<Objectives>& points) {
  // In the order of the first objective, then the second, a point can only
  // be dominated by points before it; and within a front the second
  // objective falls along that order, so the last point of a front is the
  // one that dominates a later point if any of the front does.
  const std::vector<std::uint32_t> order = ByMeasureThenLength(points);
  std::vector<std::vector<std::uint32_t>> fronts;
  for (const std::uint32_t p : order) {
    std::size_t f = 0;
    while (f < fronts.size() &&
           Dominates(points[fronts[f].back()], points[p])) {
      ++f;
    }
    if (f == fronts.size()) fronts.emplace_back();
    fronts[f].push_back(p);
  }
  for (auto& front : fronts) std::sort(front.begin(), front.end());
  return fronts;
}

std::vector<double> CrowdingDistances(const std::vector<Objectives>& points,
                                      const std::vector<std::uint32_t>& front) {
  std::vector<double> distance(front.size(), 0.0);
  if (front.empty()) return distance;
  std::vector<std::size_t> order(front.size());
  for (int objective = 0; objective < 2; ++objective) {
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) {
                       const double x = Get(points[front[a]], objective);
                       const double y = Get(points[front[b]], objective);
                       if (x != y) return x < y;
                       return front[a] < front[b];
                     });
    distance[order.front()] = Infinity;
    distance[order.back()] = Infinity;
    const double low = Get(points[front[order.front()]], objective);
    const double high = Get(points[front[order.back()]], objective);
    const double range = high - low;
    if (!(range > 0) || !std::isfinite(range)) continue;
    for (std::size_t i = 1; i + 1 < order.size(); ++i) {
      distance[order[i]] += (Get(points[front[order[i + 1]]], objective) -
                             Get(points[front[order[i - 1]]], objective)) /
                            range;
    }
  }
  return distance;
}

double Hypervolume(const std::vector<Objectives>& points,
                   const std::vector<std::uint32_t>& front,
                   const Objectives& reference) {
  std::vector<Objectives> inside;
  for (const std::uint32_t p : front) {
    if (points[p].Measure < reference.Measure &&
        points[p].Length < reference.Length) {
      inside.push_back(points[p]);
    }
  }
  std::sort(inside.begin(), inside.end(),
            [](const Objectives& a, const Objectives& b) {
              if (a.Measure != b.Measure) return a.Measure < b.Measure;
              return a.Length < b.Length;
            });
  // Slabs along the measure: each point adds the strip between its length
  // and the shortest seen so far.
  double volume = 0;
  double shortest = reference.Length;
  for (const Objectives& point : inside) {
    if (point.Length >= shortest) continue;
    volume += (reference.Measure - point.Measure) * (shortest - point.Length);
    shortest = point.Length;
  }
  return volume;
}

PopulationFront FirstFront(const Population& population) {
  std::vector<Objectives> points;
  std::vector<Objectives> scaled;
  points.reserve(population.PopulationSize);
  scaled.reserve(population.PopulationSize);
  for (std::uint32_t i = 0; i < population.PopulationSize; ++i) {
    const GP& member = population.Members[i];
    points.push_back(ObjectivesOf(member));
    scaled.push_back({1 - AdjustedFitness(member.Fitness),
                      member.Length == 0 ? 0 : 1 - 1.0 / member.Length});
  }
  PopulationFront result;
  if (points.empty()) return result;
  std::vector<std::uint32_t> front = NondominatedFronts(points).front();
  std::stable_sort(front.begin(), front.end(),
                   [&](std::uint32_t a, std::uint32_t b) {
                     if (points[a].Measure != points[b].Measure) {
                       return points[a].Measure < points[b].Measure;
                     }
                     return points[a].Length < points[b].Length;
                   });
  for (const std::uint32_t m : front) {
    if (!result.Members.empty() &&
        points[result.Members.back()].Measure == points[m].Measure &&
        points[result.Members.back()].Length == points[m].Length) {
      continue;
    }
    result.Members.push_back(m);
  }
  result.Hypervolume = Hypervolume(scaled, result.Members, {1, 1});
  return result;
}

Crowding CrowdingOf(const std::vector<Objectives>& points) {
  Crowding crowding;
  crowding.Rank.assign(points.size(), 0);
  crowding.Distance.assign(points.size(), 0.0);
  const auto fronts = NondominatedFronts(points);
  for (std::size_t f = 0; f < fronts.size(); ++f) {
    const std::vector<double> distance = CrowdingDistances(points, fronts[f]);
    for (std::size_t i = 0; i < fronts[f].size(); ++i) {
      crowding.Rank[fronts[f][i]] = static_cast<std::uint32_t>(f);
      crowding.Distance[fronts[f][i]] = distance[i];
    }
  }
  return crowding;
}

std::vector<std::uint32_t> Survivors(const std::vector<Objectives>& points,
                                     std::uint32_t count) {
  // The first point of each pair of objectives, and the repeats.
  std::vector<std::uint32_t> firsts;
  std::vector<std::uint32_t> repeats;
  {
    const std::vector<std::uint32_t> order = ByMeasureThenLength(points);
    for (std::size_t i = 0; i < order.size(); ++i) {
      const bool repeat =
          i > 0 && points[order[i - 1]].Measure == points[order[i]].Measure &&
          points[order[i - 1]].Length == points[order[i]].Length;
      (repeat ? repeats : firsts).push_back(order[i]);
    }
    std::sort(firsts.begin(), firsts.end());
    std::sort(repeats.begin(), repeats.end());
  }
  std::vector<Objectives> distinct;
  distinct.reserve(firsts.size());
  for (const std::uint32_t p : firsts) distinct.push_back(points[p]);
  std::vector<std::uint32_t> kept;
  kept.reserve(count);
  for (const auto& front : NondominatedFronts(distinct)) {
    if (kept.size() == count) break;
    if (kept.size() + front.size() <= count) {
      for (const std::uint32_t p : front) kept.push_back(firsts[p]);
      continue;
    }
    const std::vector<double> distance = CrowdingDistances(distinct, front);
    std::vector<std::size_t> order(front.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) {
                       return distance[a] > distance[b];
                     });
    for (std::size_t i = 0; kept.size() < count; ++i) {
      kept.push_back(firsts[front[order[i]]]);
    }
  }
  for (std::size_t i = 0; kept.size() < count && i < repeats.size(); ++i) {
    kept.push_back(repeats[i]);
  }
  return kept;
}
