#include "kernel/case_errors.h"

#include "kernel/instruction_set.h"

namespace {

GP_ALWAYS_INLINE void ErrorsBody(const double* __restrict outputs,
                                 const double* __restrict targets,
                                 std::size_t n, double cap, double floor,
                                 double* __restrict errors) {
  for (std::size_t i = 0; i < n; ++i) {
    errors[i] = CaseErrorOf(outputs[i], targets[i], cap, floor);
  }
}

GP_ALWAYS_INLINE void ScaledErrorsBody(const double* __restrict outputs,
                                       double a, double b,
                                       const double* __restrict targets,
                                       std::size_t n, double cap, double floor,
                                       double* __restrict errors) {
  for (std::size_t i = 0; i < n; ++i) {
    errors[i] = CaseErrorOf(a + b * outputs[i], targets[i], cap, floor);
  }
}

GP_ALWAYS_INLINE std::uint64_t CountBody(const double* __restrict values,
                                         std::size_t n, double bound) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < n; ++i) count += values[i] <= bound ? 1 : 0;
  return count;
}

void ErrorsBaseline(const double* outputs, const double* targets, std::size_t n,
                    double cap, double floor, double* errors) {
  ErrorsBody(outputs, targets, n, cap, floor, errors);
}
void ScaledErrorsBaseline(const double* outputs, double a, double b,
                          const double* targets, std::size_t n, double cap,
                          double floor, double* errors) {
  ScaledErrorsBody(outputs, a, b, targets, n, cap, floor, errors);
}
std::uint64_t CountBaseline(const double* values, std::size_t n, double bound) {
  return CountBody(values, n, bound);
}

#if GP_HAS_AVX2_PATH
GP_AVX2 void ErrorsAvx2(const double* outputs, const double* targets,
                        std::size_t n, double cap, double floor,
                        double* errors) {
  ErrorsBody(outputs, targets, n, cap, floor, errors);
}
GP_AVX2 void ScaledErrorsAvx2(const double* outputs, double a, double b,
                              const double* targets, std::size_t n, double cap,
                              double floor, double* errors) {
  ScaledErrorsBody(outputs, a, b, targets, n, cap, floor, errors);
}
GP_AVX2 std::uint64_t CountAvx2(const double* values, std::size_t n,
                                double bound) {
  return CountBody(values, n, bound);
}
GP_AVX512 void ErrorsAvx512(const double* outputs, const double* targets,
                            std::size_t n, double cap, double floor,
                            double* errors) {
  ErrorsBody(outputs, targets, n, cap, floor, errors);
}
GP_AVX512 void ScaledErrorsAvx512(const double* outputs, double a, double b,
                                  const double* targets, std::size_t n,
                                  double cap, double floor, double* errors) {
  ScaledErrorsBody(outputs, a, b, targets, n, cap, floor, errors);
}
GP_AVX512 std::uint64_t CountAvx512(const double* values, std::size_t n,
                                    double bound) {
  return CountBody(values, n, bound);
}
#endif

}  // namespace

void CaseErrors(const double* outputs, const double* targets, std::size_t n,
                double cap, double floor, double* errors) {
#if GP_HAS_AVX2_PATH
  switch (EvaluationSet()) {
    case InstructionSet::Avx512:
      return ErrorsAvx512(outputs, targets, n, cap, floor, errors);
    case InstructionSet::Avx2:
      return ErrorsAvx2(outputs, targets, n, cap, floor, errors);
    case InstructionSet::Baseline:
      break;
  }
#endif
  ErrorsBaseline(outputs, targets, n, cap, floor, errors);
}

void ScaledCaseErrors(const double* outputs, double a, double b,
                      const double* targets, std::size_t n, double cap,
                      double floor, double* errors) {
#if GP_HAS_AVX2_PATH
  switch (EvaluationSet()) {
    case InstructionSet::Avx512:
      return ScaledErrorsAvx512(outputs, a, b, targets, n, cap, floor, errors);
    case InstructionSet::Avx2:
      return ScaledErrorsAvx2(outputs, a, b, targets, n, cap, floor, errors);
    case InstructionSet::Baseline:
      break;
  }
#endif
  ScaledErrorsBaseline(outputs, a, b, targets, n, cap, floor, errors);
}

std::uint64_t CountAtMost(const double* values, std::size_t n, double bound) {
#if GP_HAS_AVX2_PATH
  switch (EvaluationSet()) {
    case InstructionSet::Avx512:
      return CountAvx512(values, n, bound);
    case InstructionSet::Avx2:
      return CountAvx2(values, n, bound);
    case InstructionSet::Baseline:
      break;
  }
#endif
  return CountBaseline(values, n, bound);
}
