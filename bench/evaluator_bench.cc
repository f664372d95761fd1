// Real-valued evaluation on bred trees: node-case evaluations per second
// (items_per_second), the trees' nodes times the cases, of the problem
// `data` (the benchmarks' evaluator) and of a case problem
// (kernel/case_problem.h) with the same primitives in the same order, on
// the same trees at 20, 1,000 and 100,000 cases.
//
// The trees are the population of a koza-1 run (population 500, seed 1)
// after 10 generations, so they have the sizes and shapes that evolution
// makes, not those of creation alone: with the arithmetic set + - * %
// (the second argument 0) or the whole koza set, + - * % sin cos exp rlog
// (1). The cases are x evenly spread over [-1, 1] and the quartic
// x^4 + x^3 + x^2 + x as the target.
//
//   ./build/bench/gp_bench --benchmark_filter=Bred
//
// The file builds against older trees too (bench/compare.sh builds it
// against a reference commit), so it reaches the problems through the
// registry and the interfaces of kernel/problem.h alone.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/run.h"
#include "kernel/case_problem.h"
#include "kernel/gene.h"
#include "kernel/individual.h"
#include "kernel/population.h"
#include "kernel/problem.h"
#include "kernel/registry.h"
#include "kernel/state.h"
#include "params/variables.h"
#include "problems/benchmarks/classic.h"
#include "problems/builtin.h"
#if __has_include("kernel/instruction_set.h")
#include "kernel/instruction_set.h"
#define GP_HAS_INSTRUCTION_SETS 1
#endif

namespace {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c == EOF ? 0 : c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void RegisterOnce() {
  static const bool registered = [] {
    if (MakeProblem("koza-1") == nullptr) {
      RegisterBuiltInProblems();
      benchmarks::RegisterBenchmarkProblems();
    }
    return true;
  }();
  (void)registered;
}

// The trees, each an array of nodes in prefix order.
using Tree = std::vector<Gene>;

// The function sets, by the benchmarks' second argument.
const char* const Sets[] = {"+,-,*,%", "koza"};

std::vector<Tree> Breed(const char* set) {
  RegisterOnce();
  std::string error;
  std::unique_ptr<Problem> koza =
      SetUpProblem("koza-1", {std::string("functions=") + set}, error);
  Problem* previous = ActiveProblem();
  UseProblem(koza.get());
  NullBuffer buffer;
  std::ostream console(&buffer), report(&buffer), best(&buffer);
  GPVariables parameters = GPVariables::WithDefaults(500, 10);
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

const std::vector<Tree>& BredTrees(std::size_t set) {
  static const std::vector<Tree> trees[] = {Breed(Sets[0]), Breed(Sets[1])};
  return trees[set];
}

std::uint64_t Nodes(const std::vector<Tree>& trees) {
  std::uint64_t nodes = 0;
  for (const Tree& tree : trees) nodes += tree.size();
  return nodes;
}

double Quartic(double x) { return x * x * x * x + x * x * x + x * x + x; }
double Point(std::size_t i, std::size_t cases) {
  return -1 + 2.0 * static_cast<double>(i) / static_cast<double>(cases - 1);
}

// `data` on a CSV file of `cases` rows, with the function set `set`.
std::unique_ptr<Problem> DataProblem(std::size_t cases, const char* set) {
  RegisterOnce();
  std::string name =
      (std::filesystem::temp_directory_path() / "kelvra-bred-XXXXXX.csv")
          .string();
  const int fd = ::mkstemps(name.data(), 4);
  std::FILE* out = ::fdopen(fd, "w");
  std::fputs("x,y\n", out);
  for (std::size_t i = 0; i < cases; ++i) {
    const double x = Point(i, cases);
    std::fprintf(out, "%.17g,%.17g\n", x, Quartic(x));
  }
  std::fclose(out);
  std::string error;
  std::unique_ptr<Problem> data = SetUpProblem(
      "data", {"file=" + name, std::string("functions=") + set}, error);
  ::unlink(name.c_str());
  return data;
}

using Real = CaseProblem<ValueType::Real>;

void Add(double* out, const double* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = a[0][i] + a[1][i];
}
void Sub(double* out, const double* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = a[0][i] - a[1][i];
}
void Mul(double* out, const double* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = a[0][i] * a[1][i];
}
void Div(double* out, const double* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = a[1][i] == 0 ? 1 : a[0][i] / a[1][i];
  }
}
void Sin(double* out, const double* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = std::sin(a[0][i]);
}
void Cos(double* out, const double* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = std::cos(a[0][i]);
}
void Exp(double* out, const double* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = std::exp(a[0][i]);
}
void Rlog(double* out, const double* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = a[0][i] == 0 ? 0 : std::log(std::fabs(a[0][i]));
  }
}

// A case problem with the set `set` (the first four or all eight of the
// koza set), its operations as the bench defines them: the case problem's
// own evaluator.
class KozaCases : public Real {
 public:
  KozaCases(std::size_t cases, std::size_t set) {
    Order = FitnessOrder::LowerIsBetter;
    AddFunction("add", "+", 2, Add, Notation::Sum);
    AddFunction("sub", "-", 2, Sub, Notation::Difference);
    AddFunction("mul", "*", 2, Mul, Notation::Product);
    AddFunction("pdiv", "%", 2, Div);
    if (set == 1) {
      AddFunction("sin", "sin", 1, Sin);
      AddFunction("cos", "cos", 1, Cos);
      AddFunction("exp", "exp", 1, Exp);
      AddFunction("rlog", "rlog", 1, Rlog);
    }
    AddVariable("x", "x");
    std::vector<Case> rows;
    for (std::size_t i = 0; i < cases; ++i) {
      const double x = Point(i, cases);
      rows.push_back({{x}, Quartic(x)});
    }
    SetCases(std::move(rows));
  }
};

void Measure(benchmark::State& state, Problem& problem) {
  const std::vector<Tree>& trees =
      BredTrees(static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    double sum = 0;
    for (const Tree& tree : trees) sum += problem.Measure(tree[0], 0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(
      state.iterations() * Nodes(trees) * problem.CaseCount()));
}

void BM_BredData(benchmark::State& state) {
  const std::unique_ptr<Problem> data = DataProblem(
      static_cast<std::size_t>(state.range(0)), Sets[state.range(1)]);
  if (data == nullptr) {
    state.SkipWithError("data refused its file");
    return;
  }
  Measure(state, *data);
}

void BM_BredCaseProblem(benchmark::State& state) {
  KozaCases problem(static_cast<std::size_t>(state.range(0)),
                    static_cast<std::size_t>(state.range(1)));
  Measure(state, problem);
}

BENCHMARK(BM_BredData)->ArgsProduct({{20, 1000, 100000}, {0, 1}});

#ifdef GP_HAS_INSTRUCTION_SETS
// The same on each instruction set the processor runs (the third argument:
// 0 the baseline, 1 AVX2, 2 AVX-512), the arithmetic set alone.
void BM_BredDataOn(benchmark::State& state) {
  const auto set = static_cast<InstructionSet>(state.range(2));
  bool supported = false;
  for (const InstructionSet s : SupportedInstructionSets()) {
    supported = supported || s == set;
  }
  if (!supported) {
    state.SkipWithError("the processor lacks this instruction set");
    return;
  }
  const std::unique_ptr<Problem> data =
      DataProblem(static_cast<std::size_t>(state.range(0)), Sets[0]);
  UseInstructionSet(set);
  Measure(state, *data);
  UseInstructionSet(SupportedInstructionSets().back());
  state.SetLabel(InstructionSetName(set));
}
BENCHMARK(BM_BredDataOn)->ArgsProduct({{1000, 100000}, {0}, {0, 1, 2}});
#endif
BENCHMARK(BM_BredCaseProblem)->ArgsProduct({{20, 1000, 100000}, {0, 1}});

}  // namespace
