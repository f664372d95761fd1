// Evaluation on threads (kernel/parallel.h): node-row evaluations per second
// (items_per_second, the trees' nodes times the rows) of the problem `data`
// on the work of the regression benchmark: five inputs uniform in [-1, 1],
// the target x1 x2 + sin(x3) + 0.5 x4^2, the functions + - * %, at 1,000,
// 10,000 and 100,000 rows, on 1, 2, 4 and 8 threads.
//
// The trees are the population of a run of that problem (population 500,
// seed 1, 1,000 rows) after 10 generations.
//
// - ThreadsPopulation measures all 500 trees at once, each on a thread, as
//   a generation's new members are;
// - ThreadsGenerational breeds the built-in problem's generational runs
//   (see its comment);
// - ThreadsOneProgram measures them one after another, each one's blocks of
//   cases split among the threads, as the steady-state loops do; the third
//   argument 1 splits at every size (ParallelWords 0), 0 only from
//   ParallelWords on: where splitting starts to gain is the size
//   CaseProblem::DefaultParallelWords takes.
//
//   ./build/bench/gp_bench --benchmark_filter=Threads

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "app/run.h"
#include "kernel/breeding.h"
#include "kernel/case_problem.h"
#include "kernel/gene.h"
#include "kernel/parallel.h"
#include "kernel/population.h"
#include "kernel/problem.h"
#include "kernel/registry.h"
#include "kernel/state.h"
#include "params/variables.h"
#include "problems/benchmarks/classic.h"
#include "problems/builtin.h"

namespace {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c == EOF ? 0 : c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

using Tree = std::vector<Gene>;

// `data` on `rows` rows of the benchmark's function.
std::unique_ptr<Problem> MakeRows(std::size_t rows) {
  static const bool registered = [] {
    if (MakeProblem("data") == nullptr) {
      RegisterBuiltInProblems();
      benchmarks::RegisterBenchmarkProblems();
    }
    return true;
  }();
  (void)registered;
  std::string name =
      (std::filesystem::temp_directory_path() / "kelvra-threads-XXXXXX.csv")
          .string();
  const int fd = ::mkstemps(name.data(), 4);
  std::FILE* out = ::fdopen(fd, "w");
  std::fputs("x1,x2,x3,x4,x5,y\n", out);
  std::mt19937_64 draw(1);
  std::uniform_real_distribution<double> uniform(-1, 1);
  for (std::size_t i = 0; i < rows; ++i) {
    double x[5];
    for (double& v : x) v = uniform(draw);
    std::fprintf(out, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", x[0], x[1], x[2],
                 x[3], x[4], x[0] * x[1] + std::sin(x[2]) + 0.5 * x[3] * x[3]);
  }
  std::fclose(out);
  std::string error;
  std::unique_ptr<Problem> data =
      SetUpProblem("data", {"file=" + name, "functions=+,-,*,%"}, error);
  ::unlink(name.c_str());
  return data;
}

// The same, made once for each number of rows, splitting a program's cases
// from its default size on.
Problem& Rows(std::size_t rows) {
  static std::map<std::size_t, std::unique_ptr<Problem>> made;
  std::unique_ptr<Problem>& problem = made[rows];
  if (problem == nullptr) problem = MakeRows(rows);
  static_cast<CaseProblem<ValueType::Real>&>(*problem).ParallelWords =
      CaseProblem<ValueType::Real>::DefaultParallelWords;
  return *problem;
}

std::vector<Tree> Breed() {
  std::unique_ptr<Problem> data = MakeRows(1000);
  Problem* previous = ActiveProblem();
  UseProblem(data.get());
  NullBuffer buffer;
  std::ostream console(&buffer), report(&buffer), best(&buffer);
  const GPVariables parameters = GPVariables::WithDefaults(500, 10);
  std::vector<Tree> bred;
  {
    Run run(parameters, 1,
            RunOutputs{console, report, best, "run.dat", "runb.dat"});
    run.Begin();
    while (!run.Finished()) run.Breed();
    const Population& population = run.Members();
    for (std::uint32_t i = 0; i < parameters.PopulationSize; ++i) {
      const Gene* root = population.Members[i].Tree(0);
      bred.emplace_back(root, root + root->Size);
    }
    run.End();
  }
  std::remove("run.dat");
  std::remove("runb.dat");
  ResetProcessState();
  UseProblem(previous);
  return bred;
}

const std::vector<Tree>& BredTrees() {
  static const std::vector<Tree> trees = Breed();
  return trees;
}

std::uint64_t Nodes(const std::vector<Tree>& trees) {
  std::uint64_t nodes = 0;
  for (const Tree& tree : trees) nodes += tree.size();
  return nodes;
}

using Real = CaseProblem<ValueType::Real>;

void BM_ThreadsPopulation(benchmark::State& state) {
  Problem* const data = &Rows(static_cast<std::size_t>(state.range(0)));
  const std::vector<Tree>& trees = BredTrees();
  SetThreads(static_cast<unsigned>(state.range(1)));
  std::vector<double> fitness(trees.size());
  for (auto _ : state) {
    ParallelFor(trees.size(), [&](std::size_t i) {
      fitness[i] = data->Measure(trees[i][0], 0);
    });
    benchmark::DoNotOptimize(fitness.data());
  }
  SetThreads(1);
  state.SetItemsProcessed(static_cast<std::int64_t>(
      state.iterations() * Nodes(trees) * data->CaseCount()));
}

void BM_ThreadsOneProgram(benchmark::State& state) {
  Problem* const data = &Rows(static_cast<std::size_t>(state.range(0)));
  if (state.range(2) == 1) static_cast<Real&>(*data).ParallelWords = 0;
  const std::vector<Tree>& trees = BredTrees();
  SetThreads(static_cast<unsigned>(state.range(1)));
  for (auto _ : state) {
    double sum = 0;
    for (const Tree& tree : trees) sum += data->Measure(tree[0], 0);
    benchmark::DoNotOptimize(sum);
  }
  SetThreads(1);
  state.SetItemsProcessed(static_cast<std::int64_t>(
      state.iterations() * Nodes(trees) * data->CaseCount()));
}

// The generational loop on the built-in problem at population 50,000 on
// range(0) threads: generations 6 to 10 of a run from seed 1 (each
// iteration breeds and evaluates one generation, so the five iterations
// are those generations for every count of threads), and, with range(1)
// 1, creation and the initial evaluation instead.
void BM_ThreadsGenerational(benchmark::State& state) {
  static BuiltInQuartic quartic;
  Problem* previous = ActiveProblem();
  UseProblem(&quartic);
  ResetProcessState();
  GPVariables parameters = GPVariables::WithDefaults(50000, 1);
  parameters.Derive();
  BreedingSettings settings;
  settings.Loop = BreedingLoop::Generational;
  SetThreads(static_cast<unsigned>(state.range(0)));
  gplseed(1);
  Initialise();
  std::unique_ptr<Population> population;
  if (state.range(1) == 1) {
    for (auto _ : state) {
      population = std::make_unique<Population>(parameters);
      population->Evaluate();
    }
  } else {
    population = std::make_unique<Population>(parameters);
    population->Evaluate();
    for (int g = 0; g < 5; ++g) BreedGeneration(*population, settings);
    for (auto _ : state) BreedGeneration(*population, settings);
  }
  state.SetItemsProcessed(state.iterations() * 50000);
  population.reset();
  SetThreads(1);
  ResetProcessState();
  UseProblem(previous);
}

BENCHMARK(BM_ThreadsGenerational)
    ->ArgsProduct({{1, 2, 4, 8}, {0, 1}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ThreadsPopulation)
    ->ArgsProduct({{1000, 10000, 100000}, {1, 2, 4, 8}})
    ->UseRealTime();
BENCHMARK(BM_ThreadsOneProgram)
    ->ArgsProduct({{1000, 2000, 4000, 8000, 10000, 100000, 400000},
                   {1, 2, 4, 8},
                   {0, 1}})
    ->UseRealTime();

}  // namespace
