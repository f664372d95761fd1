#ifndef GP_KERNEL_CASE_ERRORS_H_
#define GP_KERNEL_CASE_ERRORS_H_

#include <cmath>
#include <cstddef>
#include <cstdint>

// The case-error rule of real-valued case problems, over blocks of cases,
// on the instruction set chosen (kernel/instruction_set.h).

// The error of one case: |output - target|; `cap` for a NaN, an infinity
// or an error of `cap` or more; 0 for an error below `floor`.
inline double CaseErrorOf(double output, double target, double cap,
                          double floor) {
  double error = std::fabs(output - target);
  error = error < cap ? error : cap;  // a NaN compares false: cap
  return error < floor ? 0.0 : error;
}

// errors[i] = CaseErrorOf(outputs[i], targets[i], cap, floor), i < n.
void CaseErrors(const double* outputs, const double* targets, std::size_t n,
                double cap, double floor, double* errors);

// errors[i] = CaseErrorOf(a + b * outputs[i], targets[i], cap, floor), i <
// n: the errors of outputs scaled by the line a + b * output (LinearScale,
// kernel/case_problem.h), the scaled output rounded as that sum is.
void ScaledCaseErrors(const double* outputs, double a, double b,
                      const double* targets, std::size_t n, double cap,
                      double floor, double* errors);

// The values[i], i < n, at most `bound`.
std::uint64_t CountAtMost(const double* values, std::size_t n, double bound);

#endif  // GP_KERNEL_CASE_ERRORS_H_
