// The genetic operators: subtree crossover and point mutation.

#include <string>

#include "kernel/alloc.h"
#include "kernel/gene.h"
#include "kernel/gplrand.h"
#include "kernel/individual.h"
#include "kernel/primitives.h"
#include "params/variables.h"

namespace {

// Crossover retries until the offspring fits the depth limit. While every
// member lies within the limit, the attempt that picks both roots always
// fits, so the loop ends; this bound only turns a broken precondition into
// a message instead of an endless loop.
constexpr std::uint32_t CrossAttempts = 1000000;

// Function-set draws of a function-node mutation before it gives up.
constexpr int MutationTries = 10;

std::int32_t CountArguments(const Gene& node) {
  std::int32_t count = 0;
  for (const Gene* arg = node.Child; arg != nullptr; arg = arg->Next) ++count;
  return count;
}

}  // namespace

void GP::Cross(const GP& first, const GP& second, std::uint32_t maxDepth) {
  const std::uint32_t t = gplrand() % TreesPerGP;
  for (std::uint32_t attempt = 0;; ++attempt) {
    if (attempt == CrossAttempts) {
      FatalError(
          "GP::Cross: no offspring within the crossover depth limit after " +
          std::to_string(CrossAttempts) +
          " attempts; a parent is deeper than MaxCrossover");
    }
    Copy(first);
    Gene* receiving = Trees[t]->ChooseFunctionNode();
    const Gene* donor = second.Trees[t]->ChooseFunctionNode();
    delete receiving->Child;
    receiving->Child = nullptr;
    if (donor->Child != nullptr) {
      receiving->Child = NewOrDie<Gene>("GP::Cross", *donor->Child);
    }
    receiving->Value = donor->Value;
    std::uint32_t depth = 0;
    Trees[t]->Depth(0, depth);
    if (depth <= maxDepth) break;
  }
  ComputeLength();
}

void GP::Mutate() {
  const std::uint32_t t = gplrand() % TreesPerGP;
  Gene* node = Trees[t]->ChooseFunctionNode();
  if (node->Child == nullptr) {
    node->Value = DrawTerminalValue(*TerminalSets[t]);
    return;
  }
  const std::int32_t arguments = CountArguments(*node);
  for (int i = 0; i < MutationTries; ++i) {
    const FSEntry& entry = FunctionSets[t]->Choose();
    if (entry.Arguments == arguments && entry.Function != node->Value) {
      node->Value = entry.Function;
      return;
    }
  }
}
