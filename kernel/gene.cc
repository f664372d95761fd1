#include "kernel/gene.h"

#include <cstring>
#include <ostream>

#include "kernel/constants.h"
#include "kernel/fitness.h"
#include "kernel/gplrand.h"

namespace {

// Tries of ChooseFunctionNode before it settles for a terminal.
constexpr int FunctionNodeTries = 10;

}  // namespace

std::uint32_t Gene::Arity() const {
  std::uint32_t count = 0;
  for (const Gene* a = this + 1; a != End(); a += a->Size) ++count;
  return count;
}

std::uint32_t Gene::Height() const { return HeightExcept(nullptr); }

std::uint32_t Gene::HeightExcept(const Gene* cut) const {
  // One call per node: a walk in order with a list of the open subtrees'
  // ends costs more than the calls, as it branches as often.
  std::uint32_t height = 0;
  if (this == cut) return height;
  for (const Gene& a : Arguments()) {
    const std::uint32_t below = a.HeightExcept(cut) + 1;
    if (below > height) height = below;
  }
  return height;
}

std::uint32_t Gene::DepthOf(const Gene* node) const {
  // Down the path from this node: at each step, into the argument whose
  // range holds `node`.
  std::uint32_t depth = 0;
  for (const Gene* at = this; at != node; ++depth) {
    at = at->ArgumentHolding(node);
  }
  return depth;
}

const Gene* Gene::FindNth(std::uint32_t n, std::uint32_t& depth) const {
  if (n == 0 || n > Size) return nullptr;
  const Gene* node = this + (n - 1);
  depth = DepthOf(node);
  return node;
}

const Gene* Gene::ChooseFunctionNode(std::uint32_t& depth) const {
  const Gene* node = this;
  for (int i = 0; i < FunctionNodeTries; ++i) {
    node = this + gplrand() % Size;
    if (node->IsFunction()) break;
  }
  depth = DepthOf(node);
  return node;
}

const Gene* Gene::ChoosePoint(std::uint32_t functionShare,
                              std::uint32_t& depth) const {
  if (functionShare == TenTries) return ChooseFunctionNode(depth);
  // r / 243000 < share / 10^9, in whole numbers.
  constexpr std::uint64_t Draws = 243000;
  constexpr std::uint64_t Scale = 1000000000;
  const bool wantFunction =
      std::uint64_t{gplrand()} * Scale < std::uint64_t{functionShare} * Draws;
  std::uint32_t functions = 0;
  for (const Gene* node = this; node != End(); ++node) {
    if (node->IsFunction()) ++functions;
  }
  const bool function = wantFunction && functions > 0;
  const std::uint32_t count = function ? functions : Size - functions;
  std::uint32_t k = gplrand() % count;
  const Gene* node = this;
  for (;; ++node) {
    if (node->IsFunction() == function) {
      if (k == 0) break;
      --k;
    }
  }
  depth = DepthOf(node);
  return node;
}

int Gene::Equal(const Gene& a, const Gene& b, int f) {
  return f != 0 && a.Size == b.Size &&
                 std::memcmp(&a, &b, a.Size * sizeof(Gene)) == 0
             ? f
             : 0;
}

bool Gene::SizesFromArities(Gene* nodes, std::size_t count) {
  // From the last node back, so that every argument's size is known when
  // its parent sums them.
  for (std::size_t i = count; i-- > 0;) {
    std::uint32_t arguments = nodes[i].Size;
    std::size_t next = i + 1;
    for (; arguments != 0; --arguments) {
      if (next >= count) return false;
      next += nodes[next].Size;
    }
    nodes[i].Size = static_cast<std::uint32_t>(next - i);
  }
  return count != 0 && nodes[0].Size == count;
}

namespace {

// A node and its subtree, without what follows it among its parent's
// arguments.
void SaveSubtree(const Gene& node, std::ostream& out) {
  if (IsPooled(node.Value)) {
    out << '=' << NumberText(PooledValue(node.Value)) << ' ';
  } else {
    out << node.Value << ' ';
  }
  if (!node.IsFunction()) {
    out << "o ";
    return;
  }
  out << "c ";
  const Gene* const end = node.End();
  for (const Gene* a = &node + 1;;) {
    SaveSubtree(*a, out);
    a += a->Size;
    if (a == end) break;
    out << "n ";
  }
  out << "o ";
}

}  // namespace

std::ostream& Gene::Save(std::ostream& out) const {
  SaveSubtree(*this, out);
  return out << "o ";
}
