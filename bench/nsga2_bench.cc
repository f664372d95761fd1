// NSGA-II's sorting on populations of the shape the regressor breeds: many
// repeated programs, short lengths, some measures infinite. One
// generation sorts the old members for their crowding and the old members
// with the offspring for survival.
//
//   ./build/bench/gp_bench --benchmark_filter=Nsga2

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "kernel/nsga2.h"

namespace {

// About 70 distinct pairs of measure and length in 100, lengths up to 20,
// a few infinite measures: some 80 fronts in 1,000 points, as on Feynman
// I.12.1.
std::vector<Objectives> RegressorLikePoints(std::size_t count) {
  std::mt19937_64 draw(count);
  std::uniform_real_distribution<double> measure(0, 1);
  std::vector<Objectives> points(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0 && draw() % 10 < 3) {
      points[i] = points[draw() % i];
    } else if (draw() % 50 == 0) {
      points[i] = {std::numeric_limits<double>::infinity(),
                   static_cast<double>(1 + draw() % 20)};
    } else {
      points[i] = {measure(draw), static_cast<double>(1 + draw() % 20)};
    }
  }
  return points;
}

// Crowding of a population not sorted just before (two, in turn: the
// kernel keeps the last order it made).
void BM_Nsga2Crowding(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto points = RegressorLikePoints(2 * size);
  const std::vector<Objectives> halves[] = {
      {points.begin(), points.begin() + static_cast<long>(size)},
      {points.begin() + static_cast<long>(size), points.end()}};
  std::size_t turn = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CrowdingOf(halves[turn]));
    turn ^= 1;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Nsga2Crowding)->Arg(500)->Arg(5000);

// Survival of 2N points, the first N given in their crowding's order as the
// loop gives them.
void BM_Nsga2Survivors(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto points = RegressorLikePoints(2 * size);
  const std::vector<Objectives> old(points.begin(), points.begin() + size);
  const std::vector<std::uint32_t> ordered = CrowdingOf(old).Order;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Survivors(points, static_cast<std::uint32_t>(size), ordered));
  }
  state.SetItemsProcessed(state.iterations() * 2 * state.range(0));
}
BENCHMARK(BM_Nsga2Survivors)->Arg(500)->Arg(5000);

}  // namespace
