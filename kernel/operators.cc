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

// The node count of tree t of `gp`: its Length when it has one tree, which
// Create, Cross and Copy keep equal to the count; else counted.
std::uint32_t TreeLength(const GP& gp, std::uint32_t t) {
  if (gp.TreeCount == 1) return gp.Length;
  std::uint32_t count = 0;
  gp.Trees[t]->Length(count);
  return count;
}

// Asks the processor to fetch the storage of a tree of `nodes` nodes from its
// root on: a tree made in one go lies mostly in preorder from its root, so
// this brings most of it into the cache at once instead of one miss after
// another along its links. Only a hint: nothing is read.
void PrefetchTree(const Gene* root, std::uint32_t nodes) {
  constexpr std::uintptr_t Line = 64;
  constexpr std::uint32_t MaxNodes = 4096;
  if (root == nullptr) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(root);
  const std::uintptr_t end =
      begin +
      std::uintptr_t{nodes < MaxNodes ? nodes : MaxNodes} * sizeof(Gene);
  for (std::uintptr_t line = begin & ~(Line - 1); line < end; line += Line) {
    __builtin_prefetch(reinterpret_cast<const void*>(line));
  }
}

// Raises `maxDepth` to the depth of every node reached from `node` (at
// `depth`) except those below `cut`, which itself counts.
void DepthExcept(const Gene* node, const Gene* cut, std::uint32_t depth,
                 std::uint32_t& maxDepth) {
  if (maxDepth < depth) maxDepth = depth;
  for (; node != nullptr; node = node->Next) {
    if (node != cut && node->Child != nullptr) {
      DepthExcept(node->Child, cut, depth + 1, maxDepth);
    }
  }
}

// A copy of `source` and its following siblings in which the node
// `receiving` takes the Value of `donor` and a copy of the donor's arguments
// in place of its own: the allocations and messages of copying the whole
// tree ("GP::Copy" for the first node, "Gene::Gene" below) and then the
// donor's arguments ("GP::Cross" for the first of them), without copying
// what is cut off. Adds the nodes made to `count`.
Gene* CopyGrafted(const Gene& source, const Gene* receiving, const Gene& donor,
                  const char* where, std::uint32_t& count) {
  Gene* first = nullptr;
  Gene** link = &first;
  for (const Gene* from = &source; from != nullptr; from = from->Next) {
    Gene* made = NewOrDie<Gene>(where, from->Value);
    *link = made;
    link = &made->Next;
    where = "Gene::Gene";
    ++count;
    if (from == receiving) {
      made->Value = donor.Value;
      if (donor.Child != nullptr) {
        made->Child = Gene::Copy(*donor.Child, "GP::Cross", count);
      }
    } else if (from->Child != nullptr) {
      made->Child = CopyGrafted(*from->Child, receiving, donor, where, count);
    }
  }
  return first;
}

}  // namespace

void GP::Cross(const GP& first, const GP& second, std::uint32_t maxDepth) {
  const std::uint32_t t = gplrand() % TreesPerGP;
  // Each attempt is judged on the parents: the offspring's tree t is the
  // first parent's with the receiving node's subtree replaced by the
  // donor's, so its depth is that of the rest of the first parent's tree or
  // the receiving node's depth plus the donor subtree's, whichever is
  // greater. The choices draw as they would on a copy of the first parent,
  // which has the same shape; only the accepted attempt is copied.
  const Gene& receivingTree = *first.Trees[t];
  const Gene& donorTree = *second.Trees[t];
  const std::uint32_t receivingCount = TreeLength(first, t);
  const std::uint32_t donorCount = TreeLength(second, t);
  PrefetchTree(&receivingTree, receivingCount);
  PrefetchTree(&donorTree, donorCount);
  if (TreeCount == 1) PrefetchTree(Trees[0], Length);
  // Bounds on the parents' depths, when known, spare most measurements.
  const std::uint32_t firstBound = first.DepthBound;
  const std::uint32_t secondBound = second.DepthBound;
  bool measured = false;
  std::uint32_t firstDepth = 0;
  for (std::uint32_t attempt = 0;; ++attempt) {
    if (attempt == CrossAttempts) {
      FatalError(
          "GP::Cross: no offspring within the crossover depth limit after " +
          std::to_string(CrossAttempts) +
          " attempts; a parent is deeper than MaxCrossover");
    }
    std::uint32_t receivingDepth = 0;
    std::uint32_t donorDepth = 0;
    const Gene* receiving =
        receivingTree.ChooseFunctionNode(receivingCount, receivingDepth);
    const Gene* donor = donorTree.ChooseFunctionNode(donorCount, donorDepth);
    // The deepest node of the grafted subtree, or a bound on it.
    std::uint32_t grafted = 0;
    if (secondBound != GP::UnknownDepth && secondBound >= donorDepth &&
        receivingDepth + (secondBound - donorDepth) <= maxDepth) {
      grafted = receivingDepth + (secondBound - donorDepth);
    } else {
      grafted = receivingDepth + donor->Height();
      if (grafted > maxDepth) continue;
    }
    // The deepest node of the rest of the tree, or a bound on it.
    std::uint32_t rest = firstBound;
    if (firstBound > maxDepth) {
      if (!measured) {
        receivingTree.Depth(0, firstDepth);
        measured = true;
      }
      rest = firstDepth;
      if (firstDepth > maxDepth) {
        rest = 0;
        DepthExcept(&receivingTree, receiving, 0, rest);
        if (rest > maxDepth) continue;
      }
    }
    // Accepted: the old trees go first, so the offspring reuses their nodes.
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < TreeCount; ++i) {
      delete Trees[i];
      Trees[i] = nullptr;
      if (first.Trees[i] == nullptr) continue;
      Trees[i] = i == t ? CopyGrafted(receivingTree, receiving, *donor,
                                      "GP::Copy", count)
                        : Gene::Copy(*first.Trees[i], "GP::Copy", count);
    }
    Fitness = first.Fitness;
    Length = count;
    DepthBound = grafted > rest ? grafted : rest;
    if (TreeCount > 1) DepthBound = GP::UnknownDepth;
    return;
  }
}

void GP::Mutate() {
  const std::uint32_t t = gplrand() % TreesPerGP;
  std::uint32_t depth = 0;
  Gene* node =
      const_cast<Gene*>(static_cast<const Gene*>(Trees[t])->ChooseFunctionNode(
          TreeLength(*this, t), depth));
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
