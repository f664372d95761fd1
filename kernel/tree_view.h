#ifndef GP_KERNEL_TREE_VIEW_H_
#define GP_KERNEL_TREE_VIEW_H_

#include <cstdint>

#include "kernel/gene.h"

// How evaluators reach the nodes of a program: a node's label (its Value),
// its first argument and each argument's next one. Evaluators go through
// these alone, so that they do not depend on how a tree is laid out.

inline std::uint32_t LabelOf(const Gene& node) { return node.Value; }

// Null for a terminal.
inline const Gene* FirstArgument(const Gene& node) { return node.Child; }

// Null after the last argument.
inline const Gene* NextArgument(const Gene& argument) { return argument.Next; }

inline std::uint32_t ArgumentCount(const Gene& node) {
  std::uint32_t count = 0;
  for (const Gene* a = FirstArgument(node); a != nullptr;
       a = NextArgument(*a)) {
    ++count;
  }
  return count;
}

#endif  // GP_KERNEL_TREE_VIEW_H_
