// The genetic operators: subtree crossover and point mutation.

#include <cstring>
#include <string>

#include "kernel/alloc.h"
#include "kernel/cross_choice.h"
#include "kernel/gene.h"
#include "kernel/gplrand.h"
#include "kernel/individual.h"
#include "kernel/primitives.h"
#include "params/variables.h"

namespace {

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

}  // namespace

GP::CrossChoice GP::ChooseCross(const GP& first, const GP& second,
                                std::uint32_t maxDepth,
                                std::uint32_t maxLength) {
  const std::uint32_t t = gplrand() % TreesPerGP;
  return cross_choice::Choose(
      t, cross_choice::TreePoints{&first, first.Tree(t)},
      cross_choice::TreePoints{&second, second.Tree(t)}, maxDepth, maxLength);
}

void GP::Cross(const GP& first, const GP& second, std::uint32_t maxDepth,
               std::uint32_t maxLength) {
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
  const CrossChoice choice = ChooseCross(first, second, maxDepth, maxLength);
  const Gene& receivingTree = *first.Tree(choice.Tree);
  Graft(first, receivingTree, &receivingTree + choice.Receiving,
        second.Tree(choice.Tree) + choice.Donor, choice.DepthBound);
}

void GP::MakeCross(const GP& first, const GP& second, const CrossChoice& choice,
                   GP* sibling) {
  const Gene& firstTree = *first.Tree(choice.Tree);
  const Gene& secondTree = *second.Tree(choice.Tree);
  const Gene* a = &firstTree + choice.Receiving;
  const Gene* b = &secondTree + choice.Donor;
  if (choice.Copies) {
    Copy(first);
  } else {
    Graft(first, firstTree, a, b, choice.DepthBound);
  }
  if (sibling == nullptr) return;
  if (choice.SiblingCopies) {
    sibling->Copy(second);
  } else {
    sibling->Graft(second, secondTree, b, a, choice.SiblingBound);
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

GP::CrossChoice GP::ChooseCrossBy(const GP& first, const GP& second,
                                  std::uint32_t maxDepth,
                                  const CrossoverRule& rule, bool sibling,
                                  std::uint32_t maxLength) {
  if (rule.FunctionPoints == Gene::TenTries && rule.Tries == 0 && !sibling) {
    return ChooseCross(first, second, maxDepth, maxLength);
  }
  constexpr std::uint32_t TooDeep = 0xFFFFFFFFu;
  CrossChoice choice;
  choice.Tree = gplrand() % TreesPerGP;
  const Gene& firstTree = *first.Tree(choice.Tree);
  const Gene& secondTree = *second.Tree(choice.Tree);
  for (std::uint32_t attempt = 0;; ++attempt) {
    if (attempt == cross_choice::Attempts) {
      cross_choice::NoOffspringFits(maxLength);
    }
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
    if (sibling && (depth != TooDeep || (last && rule.CopyFailedOnly)) &&
        (maxLength == 0 ||
         std::uint64_t{second.NodeCount()} - b->Size + a->Size <= maxLength)) {
      siblingDepth = GraftedDepth(secondTree, second.DepthBound, b, secondDepth,
                                  a, firstDepth, first.DepthBound, maxDepth);
    }
    const bool fits = depth != TooDeep;
    const bool siblingFits = !sibling || siblingDepth != TooDeep;
    if (!(fits && siblingFits) && !last) continue;
    choice.Receiving = static_cast<std::uint32_t>(a - &firstTree);
    choice.Donor = static_cast<std::uint32_t>(b - &secondTree);
    choice.DepthBound = depth;
    choice.SiblingBound = siblingDepth;
    if (!(fits && siblingFits)) {
      choice.Spent = true;
      choice.Copies = !(rule.CopyFailedOnly && fits);
      choice.SiblingCopies = !(rule.CopyFailedOnly && siblingFits);
    }
    return choice;
  }
}

bool GP::CrossBy(const GP& first, const GP& second, std::uint32_t maxDepth,
                 const CrossoverRule& rule, GP* sibling,
                 std::uint32_t maxLength) {
  if (rule.FunctionPoints == Gene::TenTries && rule.Tries == 0 &&
      sibling == nullptr) {
    Cross(first, second, maxDepth, maxLength);
    return true;
  }
  const CrossChoice choice = ChooseCrossBy(first, second, maxDepth, rule,
                                           sibling != nullptr, maxLength);
  MakeCross(first, second, choice, sibling);
  return !choice.Spent;
}

GP::MutationChoice GP::ChooseMutation() const {
  const std::uint32_t t = gplrand() % TreesPerGP;
  const Gene* root = Tree(t);
  std::uint32_t depth = 0;
  const Gene* node = root->ChooseFunctionNode(depth);
  MutationChoice choice;
  choice.Node = static_cast<std::uint32_t>(node - Nodes);
  if (!node->IsFunction()) {
    choice.Value = DrawTerminalValue(*TerminalSets[t]);
    choice.Changes = true;
    return choice;
  }
  const auto arguments = static_cast<std::int32_t>(node->Arity());
  for (int i = 0; i < MutationTries; ++i) {
    const FSEntry& entry = FunctionSets[t]->Choose();
    if (entry.Arguments == arguments && entry.Function != node->Value) {
      choice.Value = entry.Function;
      choice.Changes = true;
      return choice;
    }
  }
  return choice;
}

void GP::Apply(const MutationChoice& choice) {
  if (choice.Changes) Nodes[choice.Node].Value = choice.Value;
}

void GP::Mutate() { Apply(ChooseMutation()); }
