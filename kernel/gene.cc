#include "kernel/gene.h"

#include <cstddef>
#include <ostream>

#include "kernel/alloc.h"
#include "kernel/gplrand.h"

#if defined(__SANITIZE_ADDRESS__)
#define GP_NODE_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GP_NODE_POISONING 1
#endif
#endif
#ifdef GP_NODE_POISONING
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Tries of ChooseFunctionNode before it settles for a terminal.
constexpr int FunctionNodeTries = 10;

// The node store. Nodes are carved in order from the newest block; a
// destroyed node goes onto a free list, from which the next node is taken
// first, so a tree made right after another was destroyed reuses its
// storage. When the last node alive is destroyed every block is released,
// so nothing stays allocated between runs. Under AddressSanitizer a node
// that is not alive is poisoned, so a use after destruction is still caught.
constexpr std::size_t NodesPerBlock = 4096;

struct Block {
  Block* Previous;
  alignas(Gene) unsigned char Storage[NodesPerBlock * sizeof(Gene)];
};

struct FreeNode {
  FreeNode* Next;
};
// A free node's link lies over Value, before the links a walk still reads.
static_assert(offsetof(Gene, Child) >= sizeof(FreeNode),
              "a free node holds its link before Child");

Block* Blocks = nullptr;
FreeNode* FreeNodes = nullptr;
unsigned char* Unused = nullptr;  // the newest block's nodes never handed out
unsigned char* UnusedEnd = nullptr;
std::size_t Live = 0;

void Poison(void* node, std::size_t size) {
#ifdef GP_NODE_POISONING
  ASAN_POISON_MEMORY_REGION(node, size);
#else
  static_cast<void>(node);
  static_cast<void>(size);
#endif
}

void Unpoison(void* node, std::size_t size) {
#ifdef GP_NODE_POISONING
  ASAN_UNPOISON_MEMORY_REGION(node, size);
#else
  static_cast<void>(node);
  static_cast<void>(size);
#endif
}

void ReleaseBlocks() {
  while (Blocks != nullptr) {
    Block* previous = Blocks->Previous;
    Unpoison(Blocks->Storage, sizeof(Blocks->Storage));
    ::operator delete(Blocks);
    Blocks = previous;
  }
  FreeNodes = nullptr;
  Unused = UnusedEnd = nullptr;
}

void* TakeNode() {
  if (FreeNodes != nullptr) {
    FreeNode* node = FreeNodes;
    Unpoison(node, sizeof(Gene));
    FreeNodes = node->Next;
    ++Live;
    return node;
  }
  if (Unused == UnusedEnd) {
    void* made = ::operator new(sizeof(Block), std::nothrow);
    if (made == nullptr) return nullptr;
    Block* block = static_cast<Block*>(made);
    block->Previous = Blocks;
    Blocks = block;
    Unused = block->Storage;
    UnusedEnd = Unused + sizeof(block->Storage);
    Poison(Unused, sizeof(block->Storage));
  }
  void* node = Unused;
  Unused += sizeof(Gene);
  Unpoison(node, sizeof(Gene));
  ++Live;
  return node;
}

}  // namespace

void* Gene::operator new(std::size_t, const std::nothrow_t&) noexcept {
  return TakeNode();
}

void* Gene::operator new(std::size_t size) {
  void* node = operator new(size, std::nothrow);
  if (node == nullptr) throw std::bad_alloc();
  return node;
}

void Gene::operator delete(void* node) noexcept {
  if (node == nullptr) return;
  FreeNode* free = static_cast<FreeNode*>(node);
  free->Next = FreeNodes;
  FreeNodes = free;
  Poison(node, sizeof(Gene));
  if (--Live == 0) ReleaseBlocks();
}

std::size_t Gene::LiveNodes() { return Live; }

Gene* Gene::Copy(const Gene& source, const char* where, std::uint32_t& count) {
  // The Child side of each node is copied whole before its Next, so the
  // nodes are allocated in preorder, as the copy constructor's recursion
  // allocates them.
  Gene* first = NewOrDie<Gene>(where, source.Value);
  Gene* made = first;
  for (const Gene* from = &source;; from = from->Next) {
    ++count;
    if (from->Child != nullptr) {
      made->Child = Copy(*from->Child, "Gene::Gene", count);
    }
    if (from->Next == nullptr) return first;
    made->Next = NewOrDie<Gene>("Gene::Gene", from->Next->Value);
    made = made->Next;
  }
}

Gene::Gene(const Gene& source)
    : Value(source.Value), Child(nullptr), Next(nullptr) {
  std::uint32_t count = 0;
  if (source.Child != nullptr) Child = Copy(*source.Child, "Gene::Gene", count);
  if (source.Next != nullptr) Next = Copy(*source.Next, "Gene::Gene", count);
}

namespace {

// Puts `node`, its subtree and its following siblings onto the chain ending
// at `tail`, in preorder, counting them; nothing is read from a node after
// it is linked. A free node keeps its link where Value was, so Child and
// Next stay readable while the walk goes on.
void ChainForReuse(Gene* node, FreeNode**& tail, std::size_t& count) {
  while (node != nullptr) {
    Gene* child = node->Child;
    Gene* next = node->Next;
    FreeNode* free = reinterpret_cast<FreeNode*>(node);
    *tail = free;
    tail = &free->Next;
    ++count;
    if (child != nullptr) ChainForReuse(child, tail, count);
    node = next;
  }
}

}  // namespace

Gene::~Gene() {
  // Destroys the subtree and the following siblings in one walk in
  // preorder, without a destructor call per node: their storage goes onto
  // the free list in preorder, followed by this node's (by operator delete),
  // so that the next tree made takes the nodes back in the order in which a
  // walk visits them.
  if (Child == nullptr && Next == nullptr) return;
  FreeNode* chain = nullptr;
  FreeNode** tail = &chain;
  std::size_t count = 0;
  ChainForReuse(Child, tail, count);
  ChainForReuse(Next, tail, count);
  *tail = FreeNodes;
#ifdef GP_NODE_POISONING
  for (FreeNode* free = chain; free != FreeNodes;) {
    FreeNode* after = free->Next;
    Poison(free, sizeof(Gene));
    free = after;
  }
#endif
  FreeNodes = chain;
  Live -= count;
}

void Gene::Length(std::uint32_t& count) const {
  for (const Gene* node = this; node != nullptr; node = node->Next) {
    ++count;
    if (node->Child != nullptr) node->Child->Length(count);
  }
}

void Gene::Depth(std::uint32_t depth, std::uint32_t& maxDepth) const {
  if (maxDepth < depth) maxDepth = depth;
  for (const Gene* node = this; node != nullptr; node = node->Next) {
    if (node->Child != nullptr) node->Child->Depth(depth + 1, maxDepth);
  }
}

std::uint32_t Gene::Height() const {
  std::uint32_t height = 0;
  if (Child != nullptr) Child->Depth(1, height);
  return height;
}

const Gene* Gene::FindNth(std::uint32_t& n, std::uint32_t depth,
                          std::uint32_t& foundDepth) const {
  for (const Gene* node = this; node != nullptr; node = node->Next) {
    if (--n == 0) {
      foundDepth = depth;
      return node;
    }
    if (node->Child != nullptr) {
      const Gene* found = node->Child->FindNth(n, depth + 1, foundDepth);
      if (found != nullptr) return found;
    }
  }
  return nullptr;
}

const Gene* Gene::FindNth(std::uint32_t& n) const {
  std::uint32_t depth = 0;
  return FindNth(n, 0, depth);
}

Gene* Gene::FindNth(std::uint32_t& n) {
  return const_cast<Gene*>(static_cast<const Gene*>(this)->FindNth(n));
}

const Gene* Gene::ChooseFunctionNode(std::uint32_t count,
                                     std::uint32_t& depth) const {
  const Gene* node = this;
  for (int i = 0; i < FunctionNodeTries; ++i) {
    std::uint32_t n = gplrand() % count + 1;
    node = FindNth(n, 0, depth);
    if (node->Child != nullptr) return node;
  }
  return node;
}

const Gene* Gene::ChooseFunctionNode() const {
  std::uint32_t count = 0;
  Length(count);
  std::uint32_t depth = 0;
  return ChooseFunctionNode(count, depth);
}

Gene* Gene::ChooseFunctionNode() {
  return const_cast<Gene*>(
      static_cast<const Gene*>(this)->ChooseFunctionNode());
}

int Gene::Equal(const Gene& a, const Gene& b, int f) {
  // Along the sibling chains in a loop; into the Child sides by recursion.
  const Gene* x = &a;
  const Gene* y = &b;
  for (;;) {
    if (f == 0 || x->Value != y->Value) return 0;
    if (x->Child != nullptr && y->Child != nullptr) {
      f = Equal(*x->Child, *y->Child, f);
    } else if (x->Child != nullptr || y->Child != nullptr) {
      return 0;
    }
    if (x->Next == nullptr || y->Next == nullptr) {
      return x->Next == y->Next ? f : 0;
    }
    x = x->Next;
    y = y->Next;
  }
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
