#ifndef GP_KERNEL_INSTRUCTION_SET_H_
#define GP_KERNEL_INSTRUCTION_SET_H_

#include <vector>

// GP_AVX2 marks a function compiled for AVX2 beside its baseline twin;
// GP_HAS_AVX2_PATH says whether the build has such twins at all.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define GP_HAS_AVX2_PATH 1
#define GP_AVX2 __attribute__((target("avx2")))
#else
#define GP_HAS_AVX2_PATH 0
#define GP_AVX2
#endif
// Inlines a loop's body into each twin, so that each is compiled for its
// own instruction set.
#define GP_ALWAYS_INLINE inline __attribute__((always_inline))

// The instruction sets evaluation runs on. Every loop over a block of cases
// that gains from wider registers (the operations of the tables of
// primitives, the case errors) is compiled once for any x86-64 and once for
// AVX2, and the processor's own set is chosen when the program starts. The
// two give the same results bit for bit: the same operations in the same
// order, no fused multiply-adds, the C library's sin, cos, exp and log on
// each value, and sums over cases taken case by case.

enum class InstructionSet {
  Baseline,  // any x86-64: SSE2
  Avx2,
};

// "baseline", "avx2".
const char* InstructionSetName(InstructionSet set);

// The sets this processor runs, Baseline first.
std::vector<InstructionSet> SupportedInstructionSets();

// Evaluation uses `set` from now on (tests and benchmarks run each path so).
// REQUIRES: `set` is among SupportedInstructionSets().
void UseInstructionSet(InstructionSet set);

namespace instruction_set_detail {
// 1 for AVX2, 0 for the baseline, -1 before the first question.
extern int Chosen;
int Detect();
}  // namespace instruction_set_detail

// True when evaluation runs the AVX2 code: the processor has AVX2, unless
// UseInstructionSet chose otherwise.
inline bool EvaluatesWithAvx2() {
  const int chosen = instruction_set_detail::Chosen;
  return (chosen < 0 ? instruction_set_detail::Detect() : chosen) == 1;
}

#endif  // GP_KERNEL_INSTRUCTION_SET_H_
