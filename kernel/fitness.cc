/*
 * Converts doubles to text and back, and supplies the infinity that ranks last in a given fitness
 * order.
 */
#include "kernel/fitness.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

double WorstFitness(FitnessOrder order) {
  const double infinity = std::numeric_limits<double>::infinity();
  return order == FitnessOrder::HigherIsBetter ? -infinity : infinity;
}

std::string NumberText(double value) {
  constexpr double Exact = 9007199254740992.0;  // 2^53
  // NaN fails the first test and infinity the second, so neither reaches the integer cast,
  // undefined for both.
  if (std::floor(value) == value && std::fabs(value) < Exact) {
    return std::to_string(static_cast<std::int64_t>(value));
  }
  char text[64];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

bool ParseNumber(std::string_view text, double& value) {
  if (text.empty() || text.front() == '+') return false;
  double read = 0;
  const char* end = text.data() + text.size();
  const std::from_chars_result result = std::from_chars(text.data(), end, read);
  // Trailing characters ("12x") or an out-of-range number ("1e999") fail here, before `value` is
  // touched.
  if (result.ec != std::errc() || result.ptr != end) return false;
  value = read;
  return true;
}
