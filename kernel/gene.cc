#include "kernel/gene.h"

#include <ostream>

#include "kernel/alloc.h"
#include "kernel/gplrand.h"

namespace {

// Tries of ChooseFunctionNode before it settles for a terminal.
constexpr int FunctionNodeTries = 10;

}  // namespace

Gene::Gene(const Gene& source)
    : Value(source.Value), Child(nullptr), Next(nullptr) {
  if (source.Child != nullptr)
    Child = NewOrDie<Gene>("Gene::Gene", *source.Child);
  if (source.Next != nullptr) Next = NewOrDie<Gene>("Gene::Gene", *source.Next);
}

Gene::~Gene() {
  delete Child;
  delete Next;
}

void Gene::Length(std::uint32_t& count) const {
  ++count;
  if (Child != nullptr) Child->Length(count);
  if (Next != nullptr) Next->Length(count);
}

void Gene::Depth(std::uint32_t depth, std::uint32_t& maxDepth) const {
  if (maxDepth < depth) maxDepth = depth;
  if (Child != nullptr) Child->Depth(depth + 1, maxDepth);
  if (Next != nullptr) Next->Depth(depth, maxDepth);
}

const Gene* Gene::FindNth(std::uint32_t& n) const {
  if (--n == 0) return this;
  const Gene* found = nullptr;
  if (Child != nullptr) found = Child->FindNth(n);
  if (found == nullptr && Next != nullptr) found = Next->FindNth(n);
  return found;
}

Gene* Gene::FindNth(std::uint32_t& n) {
  return const_cast<Gene*>(static_cast<const Gene*>(this)->FindNth(n));
}

const Gene* Gene::ChooseFunctionNode() const {
  std::uint32_t count = 0;
  Length(count);
  const Gene* node = this;
  for (int i = 0; i < FunctionNodeTries; ++i) {
    std::uint32_t n = gplrand() % count + 1;
    node = FindNth(n);
    if (node->Child != nullptr) return node;
  }
  return node;
}

Gene* Gene::ChooseFunctionNode() {
  return const_cast<Gene*>(
      static_cast<const Gene*>(this)->ChooseFunctionNode());
}

int Gene::Equal(const Gene& a, const Gene& b, int f) {
  if (f == 0 || a.Value != b.Value) return 0;
  if (a.Child != nullptr && b.Child != nullptr) {
    f = Equal(*a.Child, *b.Child, f);
  } else if (a.Child != nullptr || b.Child != nullptr) {
    return 0;
  }
  if (a.Next != nullptr && b.Next != nullptr) {
    f = Equal(*a.Next, *b.Next, f);
  } else if (a.Next != nullptr || b.Next != nullptr) {
    return 0;
  }
  return f;
}

std::ostream& Gene::Save(std::ostream& out) const {
  out << Value << ' ';
  if (Child != nullptr) {
    out << "c ";
    Child->Save(out);
  } else {
    out << "o ";
  }
  if (Next != nullptr) {
    out << "n ";
    Next->Save(out);
  } else {
    out << "o ";
  }
  return out;
}
