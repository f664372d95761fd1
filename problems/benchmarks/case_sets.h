#ifndef GP_PROBLEMS_BENCHMARKS_CASE_SETS_H_
#define GP_PROBLEMS_BENCHMARKS_CASE_SETS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The input points of the real-valued problems: evenly spaced grids and
// uniformly drawn sets.
//
// A drawn set comes from a generator of its own (splitmix64) seeded from the
// problem's name and the set's role, never from the run's generator: the
// same problem gives the same points on every run and every machine, and
// drawing them takes nothing from a run's draws. Every step is exact IEEE
// arithmetic (integer to double, one division, one fused multiply-add), so
// no library's distribution or compiler contraction enters the values.

namespace benchmarks {

constexpr std::size_t MaxVariables = 5;

// One set's definition, in the notation of the classic problem tables:
// U[low, high, count] draws `count` points, coordinate v uniformly from the
// closed interval [Low[v], High[v]]; E[low, high, step] is the full mesh of
// the per-axis grids Low[v], Low[v] + Step[v], ... with
// floor((High[v] - Low[v]) / Step[v]) + 1 points each.
struct SetDefinition {
  enum Kind { None, Uniform, Grid };
  Kind Type = None;
  double Low[MaxVariables] = {};
  double High[MaxVariables] = {};
  double Step[MaxVariables] = {};
  std::size_t Count = 0;  // Uniform only
};

// Points held column by column: variable v of case i is
// Columns[v * Cases + i], so that each variable is one contiguous array.
struct Points {
  std::size_t Variables = 0;
  std::size_t Cases = 0;
  std::vector<double> Columns;

  const double* Column(std::size_t v) const {
    return Columns.data() + v * Cases;
  }
};

// The splitmix64 generator: a 64-bit state advanced by a constant, each
// output a fixed mix of the state.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();

 private:
  std::uint64_t state_;
};

// A double from the closed interval [0, 1]: the top 53 bits of a draw over
// 2^53 - 1.
double UnitInterval(SplitMix64& generator);

// The 64-bit FNV-1a hash of `text`; the seed of a drawn set is the hash of
// "<problem>/training" or "<problem>/test".
std::uint64_t Fnv1a(std::string_view text);

// The number of points of a grid axis: floor((high - low) / step) + 1, with
// a quotient within 1e-9 of a whole number taken as that number, so that
// 10 / 0.05 counts 200 steps, not 199.
std::size_t GridAxisPoints(double low, double high, double step);

// The points of `definition` over `variables` variables. A uniform set draws
// point by point, the variables of a point in order; a grid lists the mesh
// with the first variable changing slowest. `seed` serves uniform sets.
// REQUIRES: definition.Type != None, 1 <= variables <= MaxVariables.
Points MakePoints(const SetDefinition& definition, std::size_t variables,
                  std::uint64_t seed);

// Shorthands for the table: one range for every variable, or one per
// variable.
SetDefinition Uniform(double low, double high, std::size_t count);
SetDefinition Uniform(std::vector<double> low, std::vector<double> high,
                      std::size_t count);
SetDefinition Grid(double low, double high, double step);
SetDefinition Grid(std::vector<double> low, std::vector<double> high,
                   std::vector<double> step);

}  // namespace benchmarks

#endif  // GP_PROBLEMS_BENCHMARKS_CASE_SETS_H_
