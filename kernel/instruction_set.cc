#include "kernel/instruction_set.h"

namespace instruction_set_detail {

std::atomic<int> Chosen{-1};

int Detect() {
  const int widest = static_cast<int>(SupportedInstructionSets().back());
  Chosen.store(widest, std::memory_order_relaxed);
  return widest;
}

}  // namespace instruction_set_detail

const char* InstructionSetName(InstructionSet set) {
  switch (set) {
    case InstructionSet::Avx2:
      return "avx2";
    case InstructionSet::Avx512:
      return "avx512";
    case InstructionSet::Baseline:
      break;
  }
  return "baseline";
}

std::vector<InstructionSet> SupportedInstructionSets() {
  std::vector<InstructionSet> sets = {InstructionSet::Baseline};
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) {
    sets.push_back(InstructionSet::Avx2);
    if (__builtin_cpu_supports("avx512f") &&
        __builtin_cpu_supports("avx512vl")) {
      sets.push_back(InstructionSet::Avx512);
    }
  }
#endif
  return sets;
}

void UseInstructionSet(InstructionSet set) {
  instruction_set_detail::Chosen.store(static_cast<int>(set),
                                       std::memory_order_relaxed);
}
