// Random tree creation by the variable and grow methods.

#include "kernel/alloc.h"
#include "kernel/gene.h"
#include "kernel/gplrand.h"
#include "kernel/individual.h"
#include "kernel/primitives.h"
#include "params/variables.h"

namespace {

constexpr int GrowMethod = 1;

// A leaf: one draw for the terminal, one more for an ephemeral constant.
void MakeTerminal(Gene* node) {
  node->Value = DrawTerminalValue(*CurrentTS);
  node->Child = nullptr;
}

// A function node with a chain of arguments of depth budget `depth` - 1.
template <void (*MakeChildren)(Gene*, std::int32_t, std::int32_t)>
void MakeFunction(Gene* node, std::int32_t depth, const char* where) {
  const FSEntry& entry = CurrentFS->Choose();
  node->Value = entry.Function;
  node->Child = NewOrDie<Gene>(where);
  MakeChildren(node->Child, entry.Arguments, depth - 1);
}

}  // namespace

void Gene::CreateVariable(std::int32_t depth) {
  if (depth != 0 && (gplrand() & 1u) != 0) {
    MakeFunction<GP::CreateVariableChildren>(this, depth,
                                             "Gene::CreateVariable");
  } else {
    MakeTerminal(this);
  }
}

void Gene::CreateGrow(std::int32_t depth) {
  if (depth != 0) {
    MakeFunction<GP::CreateGrowChildren>(this, depth, "Gene::CreateGrow");
  } else {
    MakeTerminal(this);
  }
}

namespace {

// Fills `node` and count - 1 further siblings (at least one node in all)
// by the method `Make`, each with depth budget `depth`.
template <void (Gene::*Make)(std::int32_t)>
void MakeChain(Gene* node, std::int32_t count, std::int32_t depth,
               const char* where) {
  for (;;) {
    (node->*Make)(depth);
    if (count <= 1) return;
    node->Next = NewOrDie<Gene>(where);
    node = node->Next;
    --count;
  }
}

}  // namespace

void GP::CreateVariableChildren(Gene* node, std::int32_t count,
                                std::int32_t depth) {
  MakeChain<&Gene::CreateVariable>(node, count, depth,
                                   "GP::CreateVariableChildren");
}

void GP::CreateGrowChildren(Gene* node, std::int32_t count,
                            std::int32_t depth) {
  MakeChain<&Gene::CreateGrow>(node, count, depth, "GP::CreateGrowChildren");
}

void GP::Create(int method, std::int32_t depth) {
  // Only a depth of exactly 0 stops the descent, so a root depth below 1
  // would never force a terminal.
  if (depth < 1) FatalError("GP::Create: the root depth must be at least 1");
  Trees = NewArrayOrDie<Gene*>(TreesPerGP, "GP::Create");
  TreeCount = TreesPerGP;
  for (std::uint32_t i = 0; i < TreeCount; ++i) {
    CurrentFS = FunctionSets[i];
    CurrentTS = TerminalSets[i];
    const FSEntry& entry = CurrentFS->Choose();
    Gene* root = NewOrDie<Gene>("GP::Create");
    Trees[i] = root;
    root->Value = entry.Function;
    root->Child = NewOrDie<Gene>("GP::Create");
    if (method == GrowMethod) {
      CreateGrowChildren(root->Child, entry.Arguments, depth - 1);
    } else {
      CreateVariableChildren(root->Child, entry.Arguments, depth - 1);
    }
  }
  ComputeLength();
  DepthBound = static_cast<std::uint32_t>(depth);
}
