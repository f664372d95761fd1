#ifndef GP_PROBLEMS_BENCHMARKS_CLASSIC_H_
#define GP_PROBLEMS_BENCHMARKS_CLASSIC_H_

#include <string>

// The classic benchmark problems as problems of the registry
// (kernel/registry.h), under the names of their tables:
// - the 52 real-valued regression problems (regression.h): parameters
//   functions=SET (a named set or a comma list), each problem's own set by
//   default; scaling=none|linear (none), the output fitted as a + b *
//   output by least squares on the training cases; measure=sae|mse|rmse|
//   nmse|r2 (sae, the summed error over the training cases, lower is
//   better); constants=none|normal|range5|any (the set's own); the test
//   measure the same over the test cases (the training cases where a
//   problem has none);
// - multiplexer-6, multiplexer-11 and even-3/4/5-parity (boolean.h): fitness
//   the cases answered correctly, higher is better;
// - santa-fe-ant (ant.h): parameters steps=N (400) and trail=FILE (the
//   installed Santa Fe trail); fitness the pellets eaten, higher is better;
// - data (data_problem.h): regression on a CSV file, parameters file,
//   target, test, functions, scaling (linear), measure (rmse), constants
//   and checksum.
// A success is a perfect score: every case answered, all the food eaten;
// for regression the measure's success (regression.h: for sae a summed
// error of at most 0.01, which makes every case a hit). Constants are drawn as
// one value of the run's generator each (ConstantFromDraw); nothing here draws
// from it.

namespace benchmarks {

// Registers every problem above. Call once, after the built-in problem.
void RegisterBenchmarkProblems();

// The Santa Fe trail installed with the program: share/kelvra/ beside the
// program's own folder (bin/), else the install prefix configured at build
// time, else the source tree's data/ folder.
std::string InstalledTrailPath();

}  // namespace benchmarks

#endif  // GP_PROBLEMS_BENCHMARKS_CLASSIC_H_
