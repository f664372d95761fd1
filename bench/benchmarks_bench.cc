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
#include <sstream>
#include <string>
#include <vector>

#include "problems/benchmarks/ant.h"
#include "problems/benchmarks/boolean.h"
#include "problems/benchmarks/csv_data.h"
#include "problems/benchmarks/regression.h"

namespace {

using benchmarks::BoolInstr;
using benchmarks::BoolOp;
using benchmarks::RealInstr;
using benchmarks::RealOp;

BoolInstr In(std::uint32_t input) { return {BoolOp::Input, input}; }
BoolInstr F(BoolOp op) { return {op, 0}; }

// The 6-multiplexer's solution, postfix: IF(A0, IF(A1, D3, D1), IF(A1, D2,
// D0)) with A0 = 0, A1 = 1, D0 = 2 ...
std::vector<BoolInstr> Multiplexer6() {
  return {In(0), In(1), In(5), In(3),         F(BoolOp::If),
          In(1), In(4), In(2), F(BoolOp::If), F(BoolOp::If)};
}

// The 11-multiplexer's solution: a tree of IFs on A2, A1, A0 over D0 ... D7
// (inputs 3 ... 10), 29 nodes.
void Select(int bit, int base, std::vector<BoolInstr>& out) {
  if (bit < 0) {
    out.push_back(In(static_cast<std::uint32_t>(3 + base)));
    return;
  }
  out.push_back(In(static_cast<std::uint32_t>(bit)));
  Select(bit - 1, base + (1 << bit), out);
  Select(bit - 1, base, out);
  out.push_back(F(BoolOp::If));
}

void BM_EvalBoolean(benchmark::State& state, const char* name,
                    std::vector<BoolInstr> program) {
  const auto cases =
      benchmarks::MakeBoolCases(*benchmarks::FindBooleanProblem(name));
  benchmarks::BoolEvaluator evaluator;
  for (auto _ : state) {
    benchmark::DoNotOptimize(evaluator.Hits(program, cases));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(
      state.iterations() * program.size() * cases.Cases));
}

RealInstr V(std::uint32_t v) { return {RealOp::Variable, v, 0}; }
RealInstr C(double c) { return {RealOp::Constant, 0, c}; }
RealInstr O(RealOp op) { return {op, 0, 0}; }

void BM_EvalReal(benchmark::State& state, const char* name,
                 std::vector<RealInstr> program) {
  const auto cases =
      benchmarks::MakeCases(*benchmarks::FindRegressionProblem(name), false);
  benchmarks::RealEvaluator evaluator;
  for (auto _ : state) {
    benchmark::DoNotOptimize(evaluator.Score(program, cases).ErrorSum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(
      state.iterations() * program.size() * cases.Size()));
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

std::vector<BoolInstr> Multiplexer11() {
  std::vector<BoolInstr> program;
  Select(2, 0, program);
  return program;
}

// koza-1's exact formula, x*x*x*x + x*x*x + x*x + x: 19 nodes.
std::vector<RealInstr> Quartic() {
  return {V(0),           V(0),           O(RealOp::Mul), V(0),
          O(RealOp::Mul), V(0),           O(RealOp::Mul), V(0),
          V(0),           O(RealOp::Mul), V(0),           O(RealOp::Mul),
          O(RealOp::Add), V(0),           V(0),           O(RealOp::Mul),
          O(RealOp::Add), V(0),           O(RealOp::Add)};
}

// korns-12's formula, 2 - 2.1 cos(9.8 x1) sin(1.3 x5): 13 nodes.
std::vector<RealInstr> Korns12() {
  return {C(2),           C(2.1),         C(9.8),        V(0), O(RealOp::Mul),
          O(RealOp::Cos), O(RealOp::Mul), C(1.3),        V(4), O(RealOp::Mul),
          O(RealOp::Sin), O(RealOp::Mul), O(RealOp::Sub)};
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
