// The genetic operators: subtree crossover and point mutation.

#include <cstring>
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

// Adds `delta` (modulo 2^32) to the Size of every node of `copy` that lies
// on the path from its root to the node at `offset`, that node excluded:
// the ancestors of a replaced subtree. `original` is the tree `copy` was
// copied from, whose sizes still lead the way.
void ResizeAncestors(const Gene* original, Gene* copy, std::uint32_t offset,
                     std::uint32_t delta) {
  const Gene* const target = original + offset;
  for (const Gene* at = original; at != target;) {
    copy[at - original].Size += delta;
    at = at->ArgumentHolding(target);
  }
}

// Ends the run when no crossover offspring has fitted the limits within
// CrossAttempts attempts.
[[noreturn]] void NoOffspringFits(std::uint32_t maxLength) {
  FatalError("GP::Cross: no offspring within the crossover depth limit after " +
             std::to_string(CrossAttempts) +
             " attempts; a parent is deeper than MaxCrossover" +
             (maxLength != 0 ? " or longer than max-length" : ""));
}

}  // namespace

void GP::Cross(const GP& first, const GP& second, std::uint32_t maxDepth,
               std::uint32_t maxLength) {
  const std::uint32_t t = gplrand() % TreesPerGP;
  // Each attempt is judged on the parents: the offspring's tree t is the
  // first parent's with the receiving node's subtree replaced by the
  // donor's, so its depth is that of the rest of the first parent's tree or
  // the receiving node's depth plus the donor subtree's, whichever is
  // greater. Only the accepted attempt is copied.
  const Gene& receivingTree = *first.Tree(t);
  const Gene& donorTree = *second.Tree(t);
  // The parents' nodes are not asked for here: the selection asked for
  // their first lines, and the processor streams the rest in as the walks
  // read them in order, while hints for every line cost more than they save
  // when the trees are in the cache already.
  // This individual's block and the words just before and after it, which
  // the free store reads should the block be given back.
  if (Nodes != nullptr) {
    const auto block = reinterpret_cast<std::uintptr_t>(Nodes);
    __builtin_prefetch(reinterpret_cast<const void*>(block - 16), 1);
    __builtin_prefetch(Nodes + Capacity, 1);
  }
  // Bounds on the parents' depths, when known, spare most measurements.
  const std::uint32_t firstBound = first.DepthBound;
  const std::uint32_t secondBound = second.DepthBound;
  bool measured = false;
  std::uint32_t firstDepth = 0;
  for (std::uint32_t attempt = 0;; ++attempt) {
    if (attempt == CrossAttempts) NoOffspringFits(maxLength);
    std::uint32_t receivingDepth = 0;
    std::uint32_t donorDepth = 0;
    const Gene* receiving = receivingTree.ChooseFunctionNode(receivingDepth);
    const Gene* donor = donorTree.ChooseFunctionNode(donorDepth);
    // The offspring's nodes: the first parent's, less the replaced
    // subtree, with the donor's subtree.
    if (maxLength != 0 &&
        std::uint64_t{first.NodeCount()} - receiving->Size + donor->Size >
            maxLength) {
      continue;
    }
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
        firstDepth = receivingTree.Height();
        measured = true;
      }
      rest = firstDepth;
      if (firstDepth > maxDepth) {
        rest = receivingTree.HeightExcept(receiving);
        if (rest > maxDepth) continue;
      }
    }
    Graft(first, receivingTree, receiving, donor,
          grafted > rest ? grafted : rest);
    return;
  }
}

void GP::Graft(const GP& first, const Gene& receivingTree,
               const Gene* receiving, const Gene* donor,
               std::uint32_t depthBound) {
  // The first parent's nodes before the receiving node, the donor's
  // subtree, the first parent's nodes after the replaced subtree.
  const std::size_t before = static_cast<std::size_t>(receiving - first.Nodes);
  const std::uint32_t replaced = receiving->Size;
  const std::uint32_t firstNodes =
      first.TreeCount == 1 ? receivingTree.Size : first.NodeCount();
  const std::size_t after = firstNodes - before - replaced;
  Gene* nodes = Reserve(firstNodes - replaced + donor->Size, "GP::Cross");
  std::memcpy(nodes, first.Nodes, before * sizeof(Gene));
  std::memcpy(nodes + before, donor, donor->Size * sizeof(Gene));
  std::memcpy(nodes + before + donor->Size, receiving->End(),
              after * sizeof(Gene));
  const std::size_t root =
      static_cast<std::size_t>(&receivingTree - first.Nodes);
  ResizeAncestors(&receivingTree, nodes + root,
                  static_cast<std::uint32_t>(before - root),
                  donor->Size - replaced);
  TreeCount = first.TreeCount;
  Fitness = first.Fitness;
  DepthBound = TreeCount > 1 ? GP::UnknownDepth : depthBound;
}

namespace {

// The depth of `tree` (of an individual of depth bound `bound`) with the
// subtree at `receiving`, `receivingDepth` below the root, replaced by the
// subtree at `donor`, `donorDepth` below the root of a tree of an
// individual of depth bound `donorBound`; or a bound on it. 0xFFFFFFFF when
// it exceeds `maxDepth`.
std::uint32_t GraftedDepth(const Gene& tree, std::uint32_t bound,
                           const Gene* receiving, std::uint32_t receivingDepth,
                           const Gene* donor, std::uint32_t donorDepth,
                           std::uint32_t donorBound, std::uint32_t maxDepth) {
  constexpr std::uint32_t TooDeep = 0xFFFFFFFFu;
  std::uint32_t grafted = 0;
  if (donorBound != GP::UnknownDepth && donorBound >= donorDepth &&
      receivingDepth + (donorBound - donorDepth) <= maxDepth) {
    grafted = receivingDepth + (donorBound - donorDepth);
  } else {
    grafted = receivingDepth + donor->Height();
    if (grafted > maxDepth) return TooDeep;
  }
  std::uint32_t rest = bound;
  if (bound > maxDepth) {
    rest = tree.HeightExcept(receiving);
    if (rest > maxDepth) return TooDeep;
  }
  return grafted > rest ? grafted : rest;
}

}  // namespace

bool GP::CrossBy(const GP& first, const GP& second, std::uint32_t maxDepth,
                 const CrossoverRule& rule, GP* sibling,
                 std::uint32_t maxLength) {
  if (rule.FunctionPoints == Gene::TenTries && rule.Tries == 0 &&
      sibling == nullptr) {
    Cross(first, second, maxDepth, maxLength);
    return true;
  }
  constexpr std::uint32_t TooDeep = 0xFFFFFFFFu;
  const std::uint32_t t = gplrand() % TreesPerGP;
  const Gene& firstTree = *first.Tree(t);
  const Gene& secondTree = *second.Tree(t);
  for (std::uint32_t attempt = 0;; ++attempt) {
    if (attempt == CrossAttempts) NoOffspringFits(maxLength);
    std::uint32_t firstDepth = 0;
    std::uint32_t secondDepth = 0;
    const Gene* a = firstTree.ChoosePoint(rule.FunctionPoints, firstDepth);
    const Gene* b = secondTree.ChoosePoint(rule.FunctionPoints, secondDepth);
    const bool last = rule.Tries != 0 && attempt + 1 == rule.Tries;
    // Each offspring's depth, or TooDeep when it does not fit; the
    // sibling's is measured only when it can matter.
    std::uint32_t depth = TooDeep;
    if (maxLength == 0 ||
        std::uint64_t{first.NodeCount()} - a->Size + b->Size <= maxLength) {
      depth = GraftedDepth(firstTree, first.DepthBound, a, firstDepth, b,
                           secondDepth, second.DepthBound, maxDepth);
    }
    std::uint32_t siblingDepth = TooDeep;
    if (sibling != nullptr &&
        (depth != TooDeep || (last && rule.CopyFailedOnly)) &&
        (maxLength == 0 ||
         std::uint64_t{second.NodeCount()} - b->Size + a->Size <= maxLength)) {
      siblingDepth = GraftedDepth(secondTree, second.DepthBound, b, secondDepth,
                                  a, firstDepth, first.DepthBound, maxDepth);
    }
    const bool fits = depth != TooDeep;
    const bool siblingFits = sibling == nullptr || siblingDepth != TooDeep;
    if (fits && siblingFits) {
      Graft(first, firstTree, a, b, depth);
      if (sibling != nullptr)
        sibling->Graft(second, secondTree, b, a, siblingDepth);
      return true;
    }
    if (!last) continue;
    if (rule.CopyFailedOnly && fits) {
      Graft(first, firstTree, a, b, depth);
    } else {
      Copy(first);
    }
    if (sibling != nullptr) {
      if (rule.CopyFailedOnly && siblingFits) {
        sibling->Graft(second, secondTree, b, a, siblingDepth);
      } else {
        sibling->Copy(second);
      }
    }
    return false;
  }
}

void GP::Mutate() {
  const std::uint32_t t = gplrand() % TreesPerGP;
  Gene* root = Tree(t);
  std::uint32_t depth = 0;
  Gene* node = root + (root->ChooseFunctionNode(depth) - root);
  if (!node->IsFunction()) {
    node->Value = DrawTerminalValue(*TerminalSets[t]);
    return;
  }
  const auto arguments = static_cast<std::int32_t>(node->Arity());
  for (int i = 0; i < MutationTries; ++i) {
    const FSEntry& entry = FunctionSets[t]->Choose();
    if (entry.Arguments == arguments && entry.Function != node->Value) {
      node->Value = entry.Function;
      return;
    }
  }
}
