// Random tree creation by the variable and grow methods.

#include <cstring>

#include "kernel/alloc.h"
#include "kernel/gene.h"
#include "kernel/gplrand.h"
#include "kernel/individual.h"
#include "kernel/primitives.h"
#include "kernel/problem.h"
#include "params/variables.h"

namespace {

constexpr int GrowMethod = 1;

// The creation buffer: an individual's trees are built here node by node in
// prefix order, since their size is known only at the end, and then copied
// into the individual's block in one go. It only grows, doubling, and is
// kept from one creation to the next.
constexpr std::size_t FirstBufferNodes = 1024;
Gene* Buffer = nullptr;
std::size_t BufferNodes = 0;
std::size_t Used = 0;

void GrowBuffer() {
  const std::size_t nodes =
      BufferNodes == 0 ? FirstBufferNodes : 2 * BufferNodes;
  Gene* grown = NewStorageOrDie<Gene>(nodes, "GP::Create");
  if (Used != 0) std::memcpy(grown, Buffer, Used * sizeof(Gene));
  ::operator delete[](Buffer);
  Buffer = grown;
  BufferNodes = nodes;
}

// Appends a node of `value`; returns its index. Its Size is set when its
// subtree is complete.
std::size_t Append(std::uint32_t value) {
  if (Used == BufferNodes) GrowBuffer();
  Buffer[Used].Value = value;
  Buffer[Used].Size = 1;
  return Used++;
}

void Close(std::size_t node) {
  Buffer[node].Size = static_cast<std::uint32_t>(Used - node);
}

template <bool Variable>
void MakeNode(std::int32_t depth);

// A function drawn from CurrentFS and its arguments (at least one) of depth
// budget `depth` - 1.
template <bool Variable>
void MakeFunction(std::int32_t depth) {
  const FSEntry& entry = CurrentFS->Choose();
  const std::size_t node = Append(entry.Function);
  for (std::int32_t count = entry.Arguments;; --count) {
    MakeNode<Variable>(depth - 1);
    if (count <= 1) break;
  }
  Close(node);
}

// A node of depth budget `depth`: a function when depth is left (and, by
// the variable method, the coin says so), else a terminal: one draw for the
// terminal, one more for an ephemeral constant.
template <bool Variable>
void MakeNode(std::int32_t depth) {
  if (depth != 0 && (!Variable || (gplrand() & 1u) != 0)) {
    MakeFunction<Variable>(depth);
  } else {
    Append(DrawTerminalValue(*CurrentTS));
  }
}

// A function node of `entry` with its arguments (at least one) of depth
// budget `depth` - 1, by the drawn rule.
template <bool Variable>
void MakeDrawnNode(std::int32_t depth);

template <bool Variable>
void MakeDrawnFunction(const FSEntry& entry, std::int32_t depth) {
  const std::size_t node = Append(entry.Function);
  for (std::int32_t count = entry.Arguments;; --count) {
    MakeDrawnNode<Variable>(depth - 1);
    if (count <= 1) break;
  }
  Close(node);
}

// A terminal of slot `slot`: one more draw for an ephemeral constant.
void AppendTerminal(std::uint32_t slot) {
  Append(slot == ERCMarker
             ? CreatedConstantLabel(gplrand() % ERCRange + ERCBase)
             : slot);
}

// A node of depth budget `depth` by the drawn rule: a terminal at depth 0;
// with depth left, a function (grow), or one primitive drawn uniformly among
// the functions and the terminal slots (variable).
template <bool Variable>
void MakeDrawnNode(std::int32_t depth) {
  if (depth <= 0) {
    AppendTerminal(CurrentTS->Choose());
    return;
  }
  if (!Variable) {
    MakeDrawnFunction<false>(CurrentFS->Choose(), depth);
    return;
  }
  const std::uint32_t functions = CurrentFS->Count;
  const std::uint32_t r = gplrand() % (functions + CurrentTS->Count);
  if (r < functions) {
    MakeDrawnFunction<true>(CurrentFS->FindNth(r + 1), depth);
  } else {
    AppendTerminal(CurrentTS->FindNth(r - functions + 1));
  }
}

}  // namespace

void ReleaseCreationBuffer() {
  ::operator delete[](Buffer);
  Buffer = nullptr;
  BufferNodes = Used = 0;
}

void GP::Create(int method, std::int32_t depth) {
  // Only a depth of exactly 0 stops the descent, so a root depth below 1
  // would never force a terminal.
  if (depth < 1) FatalError("GP::Create: the root depth must be at least 1");
  Used = 0;
  for (std::uint32_t t = 0; t < TreesPerGP; ++t) {
    CurrentFS = FunctionSets[t];
    CurrentTS = TerminalSets[t];
    if (method == GrowMethod) {
      MakeFunction<false>(depth);
    } else {
      MakeFunction<true>(depth);
    }
  }
  std::memcpy(Reserve(static_cast<std::uint32_t>(Used), "GP::Create"), Buffer,
              Used * sizeof(Gene));
  DepthBound = static_cast<std::uint32_t>(depth);
}

void GP::CreateDrawn(int method, std::int32_t depth) {
  if (depth < 0)
    FatalError("GP::CreateDrawn: the root depth must be at least 0");
  Used = 0;
  for (std::uint32_t t = 0; t < TreesPerGP; ++t) {
    CurrentFS = FunctionSets[t];
    CurrentTS = TerminalSets[t];
    if (method == GrowMethod) {
      MakeDrawnNode<false>(depth);
    } else {
      MakeDrawnNode<true>(depth);
    }
  }
  std::memcpy(Reserve(static_cast<std::uint32_t>(Used), "GP::Create"), Buffer,
              Used * sizeof(Gene));
  DepthBound = static_cast<std::uint32_t>(depth);
}
