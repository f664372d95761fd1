#include "kernel/instruction_set.h"

namespace instruction_set_detail {

int Chosen = -1;

int Detect() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  Chosen = __builtin_cpu_supports("avx2") ? 1 : 0;
#else
  Chosen = 0;
#endif
  return Chosen;
}

}  // namespace instruction_set_detail

const char* InstructionSetName(InstructionSet set) {
  return set == InstructionSet::Avx2 ? "avx2" : "baseline";
}

std::vector<InstructionSet> SupportedInstructionSets() {
  std::vector<InstructionSet> sets = {InstructionSet::Baseline};
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) sets.push_back(InstructionSet::Avx2);
#endif
  return sets;
}

void UseInstructionSet(InstructionSet set) {
  instruction_set_detail::Chosen = set == InstructionSet::Avx2 ? 1 : 0;
}
