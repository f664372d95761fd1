#ifndef GP_KERNEL_CROSS_CHOICE_H_
#define GP_KERNEL_CROSS_CHOICE_H_

// Crossover's choice of points (GP::Cross's draws and depth checks) over a
// view of the parents' trees, so that the choice can read either the trees
// themselves or a compact summary of them made beforehand, and come to the
// same points by the same draws.

#include <cstdint>
#include <string>

#include "kernel/fatal.h"
#include "kernel/gene.h"
#include "kernel/individual.h"

namespace cross_choice {

// Attempts of one crossover before the run ends: while every member lies
// within the depth limit, the attempt that picks both roots always fits,
// so this bound only turns a broken precondition into a message.
constexpr std::uint32_t Attempts = 1000000;

// Ends the run when no crossover offspring has fitted the limits within
// Attempts attempts.
[[noreturn]] inline void NoOffspringFits(std::uint32_t maxLength) {
  FatalError("GP::Cross: no offspring within the crossover depth limit after " +
             std::to_string(Attempts) +
             " attempts; a parent is deeper than MaxCrossover" +
             (maxLength != 0 ? " or longer than max-length" : ""));
}

// A tree read directly. A view gives: Choose, ChooseFunctionNode's draw of
// a point (its offset from the root and its depth); Size, Height and
// HeightExcept of the subtree at an offset, as Gene has them; and of the
// individual, Nodes, its node count, and Bound, its depth bound.
struct TreePoints {
  const GP* Individual;
  const Gene* Root;
  std::uint32_t Choose(std::uint32_t& depth) const {
    return static_cast<std::uint32_t>(Root->ChooseFunctionNode(depth) - Root);
  }
  std::uint32_t Size(std::uint32_t at) const { return Root[at].Size; }
  std::uint32_t Height(std::uint32_t at) const { return Root[at].Height(); }
  std::uint32_t HeightExcept(std::uint32_t at) const {
    return Root->HeightExcept(Root + at);
  }
  std::uint32_t Nodes() const { return Individual->NodeCount(); }
  std::uint32_t Bound() const { return Individual->DepthBound; }
};

// GP::Cross's attempts on tree `t` (already drawn) of the first parent
// (viewed through `receivingTree`) and the second (`donorTree`): per attempt
// the receiving point's draws and the donor's, until the offspring fits
// `maxDepth` and, when it is not 0, `maxLength`. The parents' depth bounds
// spare most measurements: the offspring's tree is the first parent's with
// the receiving subtree replaced by the donor's, so its depth is the rest
// of the first parent's tree or the receiving depth plus the donor
// subtree's height, whichever is greater.
template <typename Points>
GP::CrossChoice Choose(std::uint32_t t, const Points& receivingTree,
                       const Points& donorTree, std::uint32_t maxDepth,
                       std::uint32_t maxLength) {
  const std::uint32_t firstBound = receivingTree.Bound();
  const std::uint32_t secondBound = donorTree.Bound();
  bool measured = false;
  std::uint32_t firstDepth = 0;
  for (std::uint32_t attempt = 0;; ++attempt) {
    if (attempt == Attempts) NoOffspringFits(maxLength);
    std::uint32_t receivingDepth = 0;
    std::uint32_t donorDepth = 0;
    const std::uint32_t receiving = receivingTree.Choose(receivingDepth);
    const std::uint32_t donor = donorTree.Choose(donorDepth);
    // The offspring's nodes: the first parent's, less the replaced
    // subtree, with the donor's subtree.
    if (maxLength != 0 && std::uint64_t{receivingTree.Nodes()} -
                                  receivingTree.Size(receiving) +
                                  donorTree.Size(donor) >
                              maxLength) {
      continue;
    }
    // The deepest node of the grafted subtree, or a bound on it.
    std::uint32_t grafted = 0;
    if (secondBound != GP::UnknownDepth && secondBound >= donorDepth &&
        receivingDepth + (secondBound - donorDepth) <= maxDepth) {
      grafted = receivingDepth + (secondBound - donorDepth);
    } else {
      grafted = receivingDepth + donorTree.Height(donor);
      if (grafted > maxDepth) continue;
    }
    // The deepest node of the rest of the tree, or a bound on it.
    std::uint32_t rest = firstBound;
    if (firstBound > maxDepth) {
      if (!measured) {
        firstDepth = receivingTree.Height(0);
        measured = true;
      }
      rest = firstDepth;
      if (firstDepth > maxDepth) {
        rest = receivingTree.HeightExcept(receiving);
        if (rest > maxDepth) continue;
      }
    }
    GP::CrossChoice choice;
    choice.Tree = t;
    choice.Receiving = receiving;
    choice.Donor = donor;
    choice.DepthBound = grafted > rest ? grafted : rest;
    return choice;
  }
}

}  // namespace cross_choice

#endif  // GP_KERNEL_CROSS_CHOICE_H_
