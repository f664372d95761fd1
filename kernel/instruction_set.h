#ifndef GP_KERNEL_INSTRUCTION_SET_H_
#define GP_KERNEL_INSTRUCTION_SET_H_

#include <atomic>
#include <vector>

// GP_AVX2 and GP_AVX512 mark a function compiled for AVX2 or AVX-512
// beside its baseline twin; GP_HAS_AVX2_PATH says whether the build has such
// twins at all.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define GP_HAS_AVX2_PATH 1
#define GP_AVX2 __attribute__((target("avx2")))
#if defined(__clang__)
#define GP_AVX512 \
  __attribute__((target("avx512f,avx512vl"), min_vector_width(512)))
#else
#define GP_AVX512 \
  __attribute__((target("avx512f,avx512vl,prefer-vector-width=512")))
#endif
#else
#define GP_HAS_AVX2_PATH 0
#define GP_AVX2
#define GP_AVX512
#endif
// Inlines a loop's body into each twin, so that each is compiled for its
// own instruction set.
#define GP_ALWAYS_INLINE inline __attribute__((always_inline))

// The instruction sets evaluation runs on. Every loop over a block of cases
// that gains from wider registers (the operations of the tables of
// primitives, the case errors) is compiled once for any x86-64, once for
// AVX2 and once for AVX-512 (512-bit vectors), and the widest set the
// processor has is chosen when the program starts. The
// two give the same results bit for bit: the same operations in the same
// order, no fused multiply-adds, the C library's sin, cos, exp and log on
// each value, and sums over cases taken case by case.

enum class InstructionSet {
  Baseline,  // any x86-64: SSE2
  Avx2,
  Avx512,  // AVX-512 F and VL
};

// "baseline", "avx2", "avx512".
const char* InstructionSetName(InstructionSet set);

// The sets this processor runs, Baseline first.
std::vector<InstructionSet> SupportedInstructionSets();

// Evaluation uses `set` from now on (tests and benchmarks run each path so).
// REQUIRES: `set` is among SupportedInstructionSets().
void UseInstructionSet(InstructionSet set);

namespace instruction_set_detail {
// The InstructionSet chosen, as a number; -1 before the first question.
// Atomic, as the threads of evaluation ask at once (kernel/parallel.h).
extern std::atomic<int> Chosen;
int Detect();
}  // namespace instruction_set_detail

// The set evaluation runs: the widest the processor has, unless
// UseInstructionSet chose another.
inline InstructionSet EvaluationSet() {
  const int chosen =
      instruction_set_detail::Chosen.load(std::memory_order_relaxed);
  return static_cast<InstructionSet>(
      chosen < 0 ? instruction_set_detail::Detect() : chosen);
}

#endif  // GP_KERNEL_INSTRUCTION_SET_H_
