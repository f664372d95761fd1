#ifndef GP_KERNEL_FITNESS_H_
#define GP_KERNEL_FITNESS_H_

#include <cstdint>
#include <string>
#include <string_view>

// Fitness is a number in the problem's own measure: a sum of errors or a
// root-mean-square error, where lower is better; hits, food eaten or 1000
// less the errors, where higher is better. It is held as a double, which
// holds every whole number up to 2^53 exactly, so sums of whole fitnesses
// never wrap.

enum class FitnessOrder { HigherIsBetter, LowerIsBetter };

// True when fitness `a` is strictly better than `b` in `order`.
inline bool IsBetter(FitnessOrder order, double a, double b) {
  return order == FitnessOrder::HigherIsBetter ? a > b : a < b;
}

// True when a program of fitness `a` and `aLength` nodes is preferred to
// one of fitness `b` and `bLength` nodes as the best: a better fitness, or
// the same in fewer nodes. The one held keeps a tie.
inline bool IsBetterOrShorter(FitnessOrder order, double a,
                              std::uint32_t aLength, double b,
                              std::uint32_t bLength) {
  return IsBetter(order, a, b) || (a == b && aLength < bLength);
}

// The worst fitness there is in `order`: what a program whose measure is
// not a number gets.
double WorstFitness(FitnessOrder order);

// The text of a fitness or a constant, as every file writes it: a whole
// number below 2^53 in magnitude as its plain digits ("1000", "-3"), any
// other value in the shortest form that reads back as exactly the same
// double ("0.125", "1e+300", "inf", "nan"). A whole-numbered problem's files
// thus look as they always have. Negative zero is written "0".
std::string NumberText(double value);

// Reads what NumberText writes (and any decimal number from_chars reads),
// the whole of `text`. False, leaving `value` alone, when it is not one.
bool ParseNumber(std::string_view text, double& value);

#endif  // GP_KERNEL_FITNESS_H_
