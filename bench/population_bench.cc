// Benchmarks of whole runs and of the kernel's hot paths, with the built-in
// problem. Timings only: nothing here is a test, and ctest never runs it.
//
//   ./build/bench/gp_bench                         everything
//   ./build/bench/gp_bench --benchmark_filter=Run  the whole runs
//
// The whole runs report node-case evaluations per second as counted by the
// run (NodeCaseEvaluations), and the peak resident memory of the process so
// far (run one case alone, by its filter, for the peak of that case).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

#include "app/run.h"
#include "kernel/breeding.h"
#include "kernel/gene.h"
#include "kernel/gplrand.h"
#include "kernel/individual.h"
#include "kernel/population.h"
#include "kernel/problem.h"
#include "kernel/state.h"
#include "params/variables.h"
#include "problems/builtin.h"

namespace {

// The benchmarks run the built-in problem.
BuiltInQuartic& TheBuiltInProblem() {
  static BuiltInQuartic problem;
  return problem;
}
const bool BuiltInChosen = [] {
  UseProblem(&TheBuiltInProblem());
  return true;
}();

}  // namespace

namespace {

// Swallows everything written to it.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c == EOF ? 0 : c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

double PeakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A whole run with the default gp.ini and seed 1, through the library, its
// console and files discarded.
void BM_Run(benchmark::State& state) {
  const auto population = static_cast<std::int32_t>(state.range(0));
  const auto generations = static_cast<std::int32_t>(state.range(1));
  std::uint64_t nodeCases = 0;
  for (auto _ : state) {
    NullBuffer buffer;
    std::ostream console(&buffer), report(&buffer), bestTrees(&buffer);
    Run run(GPVariables::WithDefaults(population, generations), 1,
            RunOutputs{console, report, bestTrees, "run.dat", "runb.dat"});
    run.Begin();
    while (!run.Finished()) run.Breed();
    nodeCases += run.Stats().NodeCaseEvaluations;
    run.End();
  }
  state.counters["node_cases_per_s"] = benchmark::Counter(
      static_cast<double>(nodeCases), benchmark::Counter::kIsRate);
  state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}
BENCHMARK(BM_Run)
    ->Args({500, 51})
    ->Args({5000, 11})
    ->Args({50000, 11})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The process state for the built-in problem with the default gp.ini, and a
// population of `size` created from seed 1, evaluated.
class Fixture {
 public:
  explicit Fixture(std::int32_t size, std::int32_t creationType = 0,
                   std::uint32_t maxCreation = 6) {
    ResetProcessState();
    GPVariables parameters = GPVariables::WithDefaults(size, 1);
    parameters.CreationType = static_cast<std::uint32_t>(creationType);
    parameters.MaxCreation = maxCreation;
    parameters.Derive();
    gplseed(1);
    Initialise();
    population_ = std::make_unique<Population>(parameters);
    population_->Evaluate();
    population_->ComputeSumFitness();
  }
  ~Fixture() {
    population_.reset();
    ResetProcessState();
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;
  Population& population() { return *population_; }

 private:
  std::unique_ptr<Population> population_;
};

// Creation alone: the members of a population of the given size, with the
// default gp.ini (variable method at depth 6) and duplicate rejection.
void BM_Create(benchmark::State& state) {
  ResetProcessState();
  GPVariables parameters =
      GPVariables::WithDefaults(static_cast<std::int32_t>(state.range(0)), 0);
  parameters.Derive();
  gplseed(1);
  Initialise();
  for (auto _ : state) {
    Population population(parameters);
    benchmark::DoNotOptimize(population.Members);
  }
  ResetProcessState();
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["peak_rss_MB"] = PeakResidentMegabytes();
}
BENCHMARK(BM_Create)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The member Generate would pick next: a cheap stream of its own (not
// gplrand, so the kernel's draws are left alone), over the whole population
// so that the caches hold no single member.
class MemberStream {
 public:
  explicit MemberStream(Population& population) : population_(population) {}
  GP& Next() {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return population_.Members[(state_ >> 33) % population_.PopulationSize];
  }

 private:
  Population& population_;
  std::uint64_t state_ = 1;
};

// Choosing a crossover point (ChooseFunctionNode, with the point's depth) in
// a random member of a population of the given size: the step that
// dominated the profile of the linked trees.
void BM_ChoosePoint(benchmark::State& state) {
  Fixture fixture(static_cast<std::int32_t>(state.range(0)));
  MemberStream members(fixture.population());
  for (auto _ : state) {
    std::uint32_t depth = 0;
    benchmark::DoNotOptimize(members.Next().Tree(0)->ChooseFunctionNode(depth));
    benchmark::DoNotOptimize(depth);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChoosePoint)->Arg(500)->Arg(50000);

// The height of a random member's tree (the depth checks of crossover), in
// a population of 500 bred for range(0) generations first, since bred trees
// are larger and deeper than created ones; per node.
void BM_Height(benchmark::State& state) {
  Fixture fixture(500);
  for (std::int64_t g = 0; g < state.range(0); ++g) {
    fixture.population().Generate();
  }
  MemberStream members(fixture.population());
  std::uint64_t nodes = 0;
  for (auto _ : state) {
    const Gene& root = *members.Next().Tree(0);
    benchmark::DoNotOptimize(root.Height());
    nodes += root.Size;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(nodes));
}
BENCHMARK(BM_Height)->Arg(0)->Arg(30);

// Copying a random member into a spare individual whose block is kept
// (GP::Copy), per node.
void BM_Copy(benchmark::State& state) {
  Fixture fixture(static_cast<std::int32_t>(state.range(0)));
  MemberStream members(fixture.population());
  GP spare;
  std::uint64_t nodes = 0;
  for (auto _ : state) {
    spare.Copy(members.Next());
    benchmark::DoNotOptimize(spare.Nodes);
    nodes += spare.Length;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(nodes));
}
BENCHMARK(BM_Copy)->Arg(500)->Arg(50000);

// A copy made into a new individual and destroyed again: the block's
// allocation and its release, per node.
void BM_CopyAndFree(benchmark::State& state) {
  Fixture fixture(static_cast<std::int32_t>(state.range(0)));
  MemberStream members(fixture.population());
  std::uint64_t nodes = 0;
  for (auto _ : state) {
    GP copy(&members.Next());
    benchmark::DoNotOptimize(copy.Nodes);
    nodes += copy.Length;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(nodes));
}
BENCHMARK(BM_CopyAndFree)->Arg(500)->Arg(50000);

// Many distinct complete trees of 2^(depth+1) - 1 nodes each (grow method).
std::vector<std::unique_ptr<GP>> GrowTrees(std::uint32_t depth,
                                           std::size_t count) {
  std::vector<std::unique_ptr<GP>> trees;
  for (std::size_t i = 0; i < count; ++i) {
    trees.push_back(std::make_unique<GP>(GP::Empty{}));
    trees.back()->Create(1, static_cast<std::int32_t>(depth));
  }
  return trees;
}

// Fitness evaluation per node-case, at a tree size of 2^(depth+1) - 1 nodes,
// rotating over at least 64 distinct trees and about 2^21 nodes in all.
// range(1) 1 measures through the case problems' general evaluator (one
// node at a time over whole columns of cases, as the real and Boolean
// problems evaluate) instead of the built-in problem's own walk.
void BM_Evaluate(benchmark::State& state) {
  Fixture fixture(1);
  const auto depth = static_cast<std::uint32_t>(state.range(0));
  const std::size_t nodes = (std::size_t{2} << depth) - 1;
  const std::size_t count = std::max<std::size_t>(64, (1u << 21) / nodes);
  const std::vector<std::unique_ptr<GP>> trees = GrowTrees(depth, count);
  CappedErrorProblem& general = TheBuiltInProblem();
  const bool byColumns = state.range(1) != 0;
  std::size_t i = 0;
  for (auto _ : state) {
    if (byColumns) {
      benchmark::DoNotOptimize(
          general.CappedErrorProblem::Measure(*trees[i]->Tree(0), 400));
    } else {
      benchmark::DoNotOptimize(trees[i]->Evaluate(400));
    }
    if (++i == trees.size()) i = 0;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nodes *
                                                    FitnessCaseCount()));
  state.SetLabel(std::to_string(nodes) + " nodes" +
                 (byColumns ? ", general evaluator" : ""));
}
BENCHMARK(BM_Evaluate)
    ->ArgsProduct({{3, 5, 7, 9, 11}, {0}})
    ->ArgsProduct({{3, 7, 11}, {1}});

// One crossover between random members of a population of the given size
// into a spare individual, with the default depth limit. The larger
// population does not fit the caches, as in the 50,000-member runs.
void BM_Cross(benchmark::State& state) {
  Fixture fixture(static_cast<std::int32_t>(state.range(0)));
  Population& population = fixture.population();
  MemberStream members(population);
  GP offspring;
  for (auto _ : state) {
    const GP& first = members.Next();
    const GP& second = members.Next();
    offspring.Cross(first, second, population.MaxCrossover);
    benchmark::DoNotOptimize(offspring.Length);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Cross)->Arg(500)->Arg(50000);

// One selection: two best-of-five tournaments and a worst-of-five, in a
// population of the given size.
void BM_Tournament(benchmark::State& state) {
  Fixture fixture(static_cast<std::int32_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(fixture.population().SelectParents());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Tournament)->Arg(500)->Arg(50000);

// One generation of a population of range(0) members, bred by each loop
// (range(1): 0 steady-state, 1 generational) and selection scheme
// (range(2): 0 tournament, 1 fitness-proportionate, 2 over-selection),
// 90% crossover and 10% reproduction. The population goes on evolving from
// one iteration to the next.
void BM_Breed(benchmark::State& state) {
  Fixture fixture(static_cast<std::int32_t>(state.range(0)));
  BreedingSettings settings;
  settings.Loop =
      state.range(1) == 0 ? BreedingLoop::Steady : BreedingLoop::Generational;
  settings.Selection = static_cast<SelectionScheme>(state.range(2));
  settings.Crossover = RateScale / 10 * 9;
  settings.Reproduction = RateScale / 10;
  for (auto _ : state) {
    benchmark::DoNotOptimize(BreedGeneration(fixture.population(), settings));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Breed)
    ->ArgsProduct({{1000}, {0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
