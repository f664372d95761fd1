/*
 * Builds the input points of the real-valued problems from compact set definitions. The Uniform
 * and Grid shorthands fill a SetDefinition through DescribeSet, and MakePoints turns it into
 * column-ordered Points, either by drawing from a SplitMix64 made for that call or by walking a
 * mesh. The results depend on the definition, the variable count and, for drawn sets, the seed, so
 * the order and number of draws are part of what defines a set.
 */
#include "problems/benchmarks/case_sets.h"

#include <algorithm>
#include <cmath>

namespace benchmarks {

// The state advances before it is mixed. The increment is odd, so the state takes all 2^64 values
// before it repeats, and the unsigned arithmetic wraps by design.
std::uint64_t SplitMix64::Next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

double UnitInterval(SplitMix64& generator) {
  constexpr double Top = 9007199254740991.0;  // 2^53 - 1
  // Dropping 11 bits leaves an integer of at most 2^53 - 1, which a double holds exactly; the
  // largest one gives exactly 1.0.
  return static_cast<double>(generator.Next() >> 11) / Top;
}

std::uint64_t Fnv1a(std::string_view text) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const char c : text) {
    // The cast keeps bytes of 0x80 and above from being sign-extended where char is signed, which
    // would change the hash between platforms.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ULL;
  }
  return hash;
}

std::size_t GridAxisPoints(double low, double high, double step) {
  const double steps = (high - low) / step;
  const double whole = std::round(steps);
  // From 0 to 1 by 0.3 the quotient is about 3.33, so 3 steps and 4 points: 0, 0.3, 0.6 and 0.9.
  const double counted =
      std::fabs(steps - whole) < 1e-9 ? whole : std::floor(steps);
  return static_cast<std::size_t>(counted) + 1;
}

namespace {

void DrawUniform(const SetDefinition& definition, std::uint64_t seed,
                 Points& points) {
  SplitMix64 generator(seed);
  // Swapping the two loops would hand the same draws to other coordinates and so change the points
  // of existing sets.
  for (std::size_t i = 0; i < points.Cases; ++i) {
    for (std::size_t v = 0; v < points.Variables; ++v) {
      const double low = definition.Low[v], high = definition.High[v];
      const double x = std::fma(UnitInterval(generator), high - low, low);
      // The rounding of high - low may carry x just past an end; the clamp keeps it within the
      // interval.
      points.Columns[v * points.Cases + i] = std::clamp(x, low, high);
    }
  }
}

void FillGrid(const SetDefinition& definition,
              const std::vector<std::size_t>& axis, Points& points) {
  // Case i's index on axis v: the first axis changes slowest.
  for (std::size_t i = 0; i < points.Cases; ++i) {
    // The case number is read as mixed-radix digits, the last axis being the lowest digit. With
    // axes of 3 and 2 points, case 3 gives index 1 on both.
    std::size_t rest = i;
    for (std::size_t v = points.Variables; v-- > 0;) {
      const std::size_t index = rest % axis[v];
      rest /= axis[v];
      points.Columns[v * points.Cases + i] = std::fma(
          static_cast<double>(index), definition.Step[v], definition.Low[v]);
    }
  }
}

}  // namespace

Points MakePoints(const SetDefinition& definition, std::size_t variables,
                  std::uint64_t seed) {
  Points points;
  points.Variables = variables;
  if (definition.Type == SetDefinition::Uniform) {
    points.Cases = definition.Count;
    points.Columns.resize(variables * points.Cases);
    DrawUniform(definition, seed, points);
    return points;
  }
  std::vector<std::size_t> axis(variables);
  points.Cases = 1;
  for (std::size_t v = 0; v < variables; ++v) {
    // The mesh size is the product of the axis sizes: two axes from -5 to 5 by 0.4 have 26 points
    // each, 676 cases in all.
    axis[v] = GridAxisPoints(definition.Low[v], definition.High[v],
                             definition.Step[v]);
    points.Cases *= axis[v];
  }
  points.Columns.resize(variables * points.Cases);
  FillGrid(definition, axis, points);
  return points;
}

namespace {

// Requires `high`, and `step` unless it is empty, to be as long as `low`. Axes beyond the given
// ranges keep their zeros, and entries past MaxVariables are ignored.
SetDefinition DescribeSet(SetDefinition::Kind type,
                          const std::vector<double>& low,
                          const std::vector<double>& high,
                          const std::vector<double>& step, std::size_t count) {
  SetDefinition definition;
  definition.Type = type;
  definition.Count = count;
  for (std::size_t v = 0; v < MaxVariables; ++v) {
    // A single range serves every variable.
    const std::size_t from = low.size() == 1 ? 0 : v;
    if (from >= low.size()) break;
    definition.Low[v] = low[from];
    definition.High[v] = high[from];
    if (!step.empty()) definition.Step[v] = step[from];
  }
  return definition;
}

}  // namespace

SetDefinition Uniform(double low, double high, std::size_t count) {
  return DescribeSet(SetDefinition::Uniform, {low}, {high}, {}, count);
}

SetDefinition Uniform(std::vector<double> low, std::vector<double> high,
                      std::size_t count) {
  return DescribeSet(SetDefinition::Uniform, low, high, {}, count);
}

SetDefinition Grid(double low, double high, double step) {
  return DescribeSet(SetDefinition::Grid, {low}, {high}, {step}, 0);
}

SetDefinition Grid(std::vector<double> low, std::vector<double> high,
                   std::vector<double> step) {
  return DescribeSet(SetDefinition::Grid, low, high, step, 0);
}

}  // namespace benchmarks
