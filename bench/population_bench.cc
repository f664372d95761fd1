// Throughput of the kernel's hot paths at the default parameters.

#include <benchmark/benchmark.h>

#include "kernel/gene.h"
#include "kernel/gplrand.h"
#include "kernel/individual.h"
#include "kernel/population.h"
#include "params/variables.h"
#include "problem/problem.h"

namespace {

// The built-in problem and a population of `size` at the default gp.ini.
class Fixture {
 public:
  explicit Fixture(std::int32_t size) {
    gplseed(1);
    Initialise();
    GPVariables parameters = GPVariables::WithDefaults(size, 1);
    population_ = new Population(parameters);
    population_->Evaluate();
    population_->ComputeSumFitness();
  }
  ~Fixture() {
    delete population_;
    Finalise();
  }
  Population& population() { return *population_; }

 private:
  Population* population_;
};

void BM_CreatePopulation(benchmark::State& state) {
  gplseed(1);
  Initialise();
  GPVariables parameters =
      GPVariables::WithDefaults(static_cast<std::int32_t>(state.range(0)), 1);
  for (auto _ : state) {
    Population population(parameters);
    benchmark::DoNotOptimize(population.Members);
  }
  Finalise();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CreatePopulation)->Arg(100)->Arg(500);

void BM_Evaluate(benchmark::State& state) {
  Fixture fixture(static_cast<std::int32_t>(state.range(0)));
  const std::uint32_t nodes = fixture.population().ComputeSumLength();
  for (auto _ : state) fixture.population().Evaluate();
  state.SetItemsProcessed(state.iterations() * nodes * FitnessCases);
}
BENCHMARK(BM_Evaluate)->Arg(500);

void BM_Generate(benchmark::State& state) {
  Fixture fixture(static_cast<std::int32_t>(state.range(0)));
  for (auto _ : state) fixture.population().Generate();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Generate)->Arg(500);

void BM_GeneCopy(benchmark::State& state) {
  Fixture fixture(500);
  const Gene& tree = *fixture.population().Best().Trees[0];
  std::uint32_t nodes = 0;
  tree.Length(nodes);
  for (auto _ : state) {
    Gene copy(tree);
    benchmark::DoNotOptimize(copy.Child);
  }
  state.SetItemsProcessed(state.iterations() * nodes);
}
BENCHMARK(BM_GeneCopy);

}  // namespace
