// One whole run of gp through RunGPSWithSeed, for timing builds of different
// commits against each other (bench/compare.sh compiles this file against
// each tree). Writes the default gp.ini into a fresh temporary folder, runs
// there with the console discarded, and prints one line:
//   seconds peak-resident-kB node-case-evaluations cpu-seconds
// The third field is "-" for a tree that does not count evaluations. The
// CPU time (user and system, of the run) shows how much of the wall time
// the process had the processor, on a busy machine. The processor is kept
// busy for half a second first (GP_WARMUP_MS), so that the run is timed at
// its full speed.
//
//   run_driver POPULATION GENERATIONS SEED [PROBLEM [KEY=VALUE ...]]
//
// With PROBLEM, the run is of that problem of the registry (the built-in
// one and the benchmarks), set up with the settings given; a file a
// setting names must be given by its absolute path.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>

#include "app/run.h"
#if __has_include("kernel/problem.h")
#include "kernel/individual.h"
#include "kernel/problem.h"
#define GP_COUNTS_EVALUATIONS 1
#endif
// A tree where the problem is a value the kernel is given.
#if __has_include("problems/builtin.h")
#include "problems/builtin.h"
#define GP_PROBLEM_IS_GIVEN 1
#endif
#if __has_include("kernel/registry.h")
#include <memory>
#include <vector>

#include "kernel/registry.h"
#include "problems/benchmarks/classic.h"
#define GP_HAS_REGISTRY 1
#endif

namespace {

// Swallows the console.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c == EOF ? 0 : c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The default gp.ini, written out here rather than taken from the kernel
// (DefaultParameterText): bench/compare.sh builds this driver against older
// trees as well.
const char* const DefaultIni =
    "// default gp.ini for kelvra -- rmq '94\n"
    "CreationType  : 0\n"
    "Evaluations   : 400\n"
    "MaxFitness    : 100\n"
    "MaxCreation   : 6\n"
    "MaxCrossover  : 17\n"
    "ADFs          : 0\n"
    "Mutation      : 0\n";

// The process's processor time so far, user and system.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec) +
         static_cast<double>(usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec +
                                    usage.ru_stime.tv_usec);
}

// Keeps the processor busy for GP_WARMUP_MS milliseconds (default 500, 0
// for none) before the run. A processor that was idle runs slowly for a
// while once work arrives, and a run of a few hundredths of a second would
// be timed at that lower speed or at the full one depending on how long
// the processor had rested.
void WarmUp() {
  const char* text = std::getenv("GP_WARMUP_MS");
  const long milliseconds = text != nullptr ? std::atol(text) : 500;
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(milliseconds);
  volatile std::uint64_t spin = 0;
  while (std::chrono::steady_clock::now() < until) {
    for (int i = 0; i < 1000; ++i) spin = spin + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: %s POPULATION GENERATIONS SEED [PROBLEM "
                 "[KEY=VALUE ...]]\n",
                 argv[0]);
    return 2;
  }
  const int population = std::atoi(argv[1]);
  const int generations = std::atoi(argv[2]);
  const auto seed =
      static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));

  std::string dir =
      (std::filesystem::temp_directory_path() / "gprunXXXXXX").string();
  if (mkdtemp(&dir[0]) == nullptr || chdir(dir.c_str()) != 0) {
    std::perror("run_driver: temporary folder");
    return 1;
  }
  std::ofstream("gp.ini") << DefaultIni;

#ifdef GP_PROBLEM_IS_GIVEN
  BuiltInQuartic problem;
  UseProblem(&problem);
#endif
#ifdef GP_HAS_REGISTRY
  std::unique_ptr<Problem> chosen;
  if (argc > 4) {
    RegisterBuiltInProblems();
    benchmarks::RegisterBenchmarkProblems();
    std::string error;
    chosen = SetUpProblem(
        argv[4], std::vector<std::string>(argv + 5, argv + argc), error);
    if (chosen == nullptr) {
      std::fprintf(stderr, "run_driver: %s\n", error.c_str());
      return 2;
    }
    UseProblem(chosen.get());
  }
#else
  if (argc > 4) {
    std::fprintf(stderr, "run_driver: this tree has no registry of problems\n");
    return 2;
  }
#endif
  WarmUp();
  NullBuffer null;
  std::streambuf* console = std::cout.rdbuf(&null);
  const double cpuBefore = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  RunGPSWithSeed(population, generations, "run", seed);
  const auto stop = std::chrono::steady_clock::now();
  const double cpu = CpuSeconds() - cpuBefore;
  std::cout.rdbuf(console);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double seconds = std::chrono::duration<double>(stop - start).count();
#ifdef GP_COUNTS_EVALUATIONS
  std::printf(
      "%.6f %ld %llu %.6f\n", seconds, usage.ru_maxrss,
      static_cast<unsigned long long>(NodesEvaluated) * FitnessCaseCount(),
      cpu);
#else
  std::printf("%.6f %ld - %.6f\n", seconds, usage.ru_maxrss, cpu);
#endif
  std::remove("gp.ini");
  std::remove("run.dat");
  std::remove("runb.dat");
  std::filesystem::current_path(dir + "/..");
  return rmdir(dir.c_str()) == 0 ? 0 : 1;
}
