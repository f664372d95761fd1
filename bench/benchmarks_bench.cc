// Evaluation speed of the benchmark problems: node-case evaluations per
// second (items_per_second) for a fixed program of each, its nodes times its
// cases per evaluation; for the ant, program nodes executed per second.
//
//   ./build/bench/gp_bench --benchmark_filter=Eval

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/gene.h"
#include "kernel/primitives.h"
#include "kernel/problem.h"
#include "kernel/registry.h"
#include "problems/benchmarks/ant.h"
#include "problems/benchmarks/classic.h"
#include "problems/benchmarks/csv_data.h"
#include "problems/builtin.h"

namespace {

// A problem of the registry, set up with its defaults.
std::unique_ptr<Problem> Problem(const char* name) {
  if (MakeProblem("koza-1") == nullptr) {
    RegisterBuiltInProblems();
    benchmarks::RegisterBenchmarkProblems();
  }
  std::string error;
  return SetUpProblem(name, {}, error);
}

// One node of a postfix program: a label, and the arguments it takes from
// the nodes before it.
struct Node {
  std::uint32_t Label;
  std::uint32_t Arity;
};

// The tree of a postfix program, its nodes in prefix order.
std::vector<Gene> TreeOf(const std::vector<Node>& postfix) {
  std::vector<std::vector<Gene>> stack;
  for (const Node& node : postfix) {
    std::vector<Gene> tree = {{node.Label, 1}};
    for (std::size_t a = stack.size() - node.Arity; a < stack.size(); ++a) {
      tree.insert(tree.end(), stack[a].begin(), stack[a].end());
    }
    stack.resize(stack.size() - node.Arity);
    tree[0].Size = static_cast<std::uint32_t>(tree.size());
    stack.push_back(std::move(tree));
  }
  return stack.back();
}

// The 6- and 11-multiplexer: functions AND, OR, NOT, IF (labels 1 to 4),
// then the inputs A0 ... and D0 ...
constexpr std::uint32_t If = 4;
Node In(std::uint32_t input) { return {5 + input, 0}; }

// The 6-multiplexer's solution, postfix: IF(A0, IF(A1, D3, D1), IF(A1, D2,
// D0)) with A0 = 0, A1 = 1, D0 = 2 ...
std::vector<Node> Multiplexer6() {
  return {In(0), In(1), In(5), In(3),   {If, 3},
          In(1), In(4), In(2), {If, 3}, {If, 3}};
}

// The 11-multiplexer's solution: a tree of IFs on A2, A1, A0 over D0 ... D7
// (inputs 3 ... 10), 29 nodes.
void Select(int bit, int base, std::vector<Node>& out) {
  if (bit < 0) {
    out.push_back(In(static_cast<std::uint32_t>(3 + base)));
    return;
  }
  out.push_back(In(static_cast<std::uint32_t>(bit)));
  Select(bit - 1, base + (1 << bit), out);
  Select(bit - 1, base, out);
  out.push_back({If, 3});
}

void BM_EvalBoolean(benchmark::State& state, const char* name,
                    std::vector<Node> program) {
  const std::unique_ptr<::Problem> problem = Problem(name);
  const std::vector<Gene> tree = TreeOf(program);
  for (auto _ : state) {
    benchmark::DoNotOptimize(problem->Measure(tree[0], 0));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(
      state.iterations() * program.size() * problem->CaseCount()));
}

void BM_EvalReal(benchmark::State& state, const char* name,
                 std::vector<Node> program) {
  const std::unique_ptr<::Problem> problem = Problem(name);
  const std::vector<Gene> tree = TreeOf(program);
  for (auto _ : state) {
    benchmark::DoNotOptimize(problem->Measure(tree[0], 0));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(
      state.iterations() * program.size() * problem->CaseCount()));
}

void BM_EvalAnt(benchmark::State& state) {
  using benchmarks::AntOp;
  std::ifstream in(GP_TRAIL_FILE);
  std::stringstream text;
  text << in.rdbuf();
  benchmarks::Trail trail;
  if (!benchmarks::ParseTrail(text.str(), GP_TRAIL_FILE, &trail).empty()) {
    state.SkipWithError("cannot read the trail");
    return;
  }
  // (IF-FOOD-AHEAD MOVE (PROGN3 LEFT (PROGN2 (IF-FOOD-AHEAD MOVE RIGHT)
  // (PROGN2 RIGHT (PROGN2 LEFT RIGHT))) (PROGN2 (IF-FOOD-AHEAD MOVE LEFT)
  // MOVE))), prefix.
  const std::vector<AntOp> program = {
      AntOp::IfFoodAhead, AntOp::Move,        AntOp::Progn3,      AntOp::Left,
      AntOp::Progn2,      AntOp::IfFoodAhead, AntOp::Move,        AntOp::Right,
      AntOp::Progn2,      AntOp::Right,       AntOp::Progn2,      AntOp::Left,
      AntOp::Right,       AntOp::Progn2,      AntOp::IfFoodAhead, AntOp::Move,
      AntOp::Left,        AntOp::Move};
  std::size_t nodes = 0;
  for (auto _ : state) {
    const auto run = benchmarks::RunAnt(program, trail, 400, false);
    nodes += run.NodesRun;
    benchmark::DoNotOptimize(run.Eaten);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(nodes));
}

std::vector<Node> Multiplexer11() {
  std::vector<Node> program;
  Select(2, 0, program);
  return program;
}

// koza-1's exact formula, x*x*x*x + x*x*x + x*x + x: 19 nodes. The koza
// set: + - * % sin cos exp rlog (labels 1 to 8), then x.
std::vector<Node> Quartic() {
  const Node x = {9, 0}, add = {1, 2}, mul = {3, 2};
  return {x, x,   mul, x, mul, x,   mul, x, x,  mul,
          x, mul, add, x, x,   mul, add, x, add};
}

// korns-12's formula, 2 - 2.1 cos(9.8 x1) sin(1.3 x5), with three constants
// of the set: 13 nodes. The korns set: + - * % sin cos exp rlog square cube
// sqrt tan tanh (labels 1 to 13), then x1 ... x5.
std::vector<Node> Korns12() {
  const Node sub = {2, 2}, mul = {3, 2}, sin = {5, 1}, cos = {6, 1};
  const Node x1 = {14, 0}, x5 = {18, 0};
  const Node c2 = {ERCBase + 121600, 0}, c21 = {ERCBase + 121610, 0};
  const Node c98 = {ERCBase + 122000, 0}, c13 = {ERCBase + 121570, 0};
  return {c2, c21, c98, x1, mul, cos, mul, c13, x5, mul, sin, mul, sub};
}

// Reading a CSV file of a million rows of three columns (about 40 MB):
// rows per second, the file's size and the peak resident memory of the
// process (run it alone, by its filter, for the reader's own peak).
void BM_ReadCsvMillionRows(benchmark::State& state) {
  std::string name =
      (std::filesystem::temp_directory_path() / "kelvra-csv-XXXXXX").string();
  const int fd = ::mkstemp(name.data());
  const char* path = name.c_str();
  std::FILE* out = ::fdopen(fd, "w");
  std::fputs("x1,x2,y\n", out);
  constexpr int Rows = 1000000;
  for (int i = 0; i < Rows; ++i) {
    std::fprintf(out, "%.17g,%d,%.17g\n", i * 1e-3 - 17.25, i % 977,
                 i * 0.731 + 0.5);
  }
  const long bytes = std::ftell(out);
  std::fclose(out);
  for (auto _ : state) {
    benchmarks::CsvData data;
    if (!benchmarks::ReadCsvData(path, &data).empty()) {
      state.SkipWithError("refused");
      break;
    }
    benchmark::DoNotOptimize(data.Checksum);
  }
  ::unlink(path);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.SetItemsProcessed(state.iterations() * Rows);
  state.counters["file_MB"] = static_cast<double>(bytes) / 1048576.0;
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_ReadCsvMillionRows)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EvalBoolean, multiplexer6, "multiplexer-6",
                  Multiplexer6());
BENCHMARK_CAPTURE(BM_EvalBoolean, multiplexer11, "multiplexer-11",
                  Multiplexer11());
BENCHMARK_CAPTURE(BM_EvalReal, koza1, "koza-1", Quartic());
BENCHMARK_CAPTURE(BM_EvalReal, korns12, "korns-12", Korns12());
BENCHMARK(BM_EvalAnt);

}  // namespace
