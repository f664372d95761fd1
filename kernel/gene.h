#ifndef GP_KERNEL_GENE_H_
#define GP_KERNEL_GENE_H_

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <utility>
#include <vector>

// One node of a program tree. A tree is an array of nodes in prefix order
// (preorder): every node is followed by its arguments, each a whole subtree,
// first argument first. A node records the size of its subtree, itself
// included, so that
// - the subtree rooted at a node is the range [node, node + Size),
// - its first argument begins at node + 1 and each further argument right
//   after the one before, the last one ending where the node's subtree ends,
// - a node with Size 1 is a terminal, any other a function node, whatever
//   its Value.
// The layout is what makes the kernel fast and its cost per node the same
// at any population size: a walk over a tree reads memory in order, the
// node at preorder position n is element n - 1, copying a tree or a subtree
// is one block copy, and destroying one is releasing its block. Crossover
// splices ranges: the offspring is the receiving tree's nodes before the
// crossover point, the donor's subtree, and the receiving tree's nodes after
// the replaced subtree, and only the sizes on the path from the root to the
// crossover point change.
//
// A Gene is plain data: it is only meaningful inside its tree's array, and
// whoever holds the array (an individual, a std::vector of a tool or a test)
// owns its nodes. Evaluators and printers read a tree through Value, Size,
// IsFunction, Arity, Argument and Arguments and need nothing else.
//
// Depths count argument steps from the root (depth 0). Positions count in
// preorder from 1 (the root).
struct Gene {
  std::uint32_t Value;  // the primitive's label
  std::uint32_t Size;   // nodes in the subtree rooted here, this one included

  bool IsFunction() const { return Size > 1; }

  // One past the last node of this node's subtree.
  const Gene* End() const { return this + Size; }

  // The arguments in order, as a range for a range-based for loop.
  class ArgumentIterator {
   public:
    explicit ArgumentIterator(const Gene* node) : node_(node) {}
    const Gene& operator*() const { return *node_; }
    const Gene* operator->() const { return node_; }
    ArgumentIterator& operator++() {
      node_ += node_->Size;
      return *this;
    }
    bool operator!=(const ArgumentIterator& other) const {
      return node_ != other.node_;
    }
    bool operator==(const ArgumentIterator& other) const {
      return node_ == other.node_;
    }

   private:
    const Gene* node_;
  };
  struct ArgumentRange {
    ArgumentIterator Begin;
    ArgumentIterator Finish;
    ArgumentIterator begin() const { return Begin; }
    ArgumentIterator end() const { return Finish; }
  };
  ArgumentRange Arguments() const {
    return {ArgumentIterator(this + 1), ArgumentIterator(End())};
  }

  // The number of arguments: 0 for a terminal.
  std::uint32_t Arity() const;

  // Argument k, counted from 0.
  // REQUIRES: k < Arity().
  const Gene& Argument(std::uint32_t k) const {
    const Gene* a = this + 1;
    for (; k != 0; --k) a += a->Size;
    return *a;
  }

  // The argument of this node whose subtree holds `node`.
  // REQUIRES: `node` lies in this node's subtree and is not this node.
  const Gene* ArgumentHolding(const Gene* node) const {
    const Gene* a = this + 1;
    while (node >= a + a->Size) a += a->Size;
    return a;
  }

  // The depth of the subtree rooted here: 0 for a terminal.
  std::uint32_t Height() const;

  // The greatest depth below this node of the nodes of its subtree that do
  // not lie below `cut` (`cut` itself counts): the height the subtree would
  // have with a terminal in the place of cut's subtree. With a null `cut`,
  // Height().
  std::uint32_t HeightExcept(const Gene* cut) const;

  // The node at preorder position n (from 1) of the subtree rooted here, or
  // null past its end (or for 0); `depth` receives the node's depth below
  // this one when it is found.
  const Gene* FindNth(std::uint32_t n, std::uint32_t& depth) const;

  // The depth below this node of `node`, a node of its subtree.
  std::uint32_t DepthOf(const Gene* node) const;

  // A random node of the tree rooted here, preferring function nodes: up to
  // ten tries, each one gplrand draw for a position; the first function node
  // hit is returned, else the node of the tenth try. Draws 1 to 10 values.
  // Also gives the chosen node's depth.
  // REQUIRES: this is a root (Size is the tree's node count).
  const Gene* ChooseFunctionNode(std::uint32_t& depth) const;
  // ChooseFunctionNode's rule, as a value of ChoosePoint's share.
  static constexpr std::uint32_t TenTries = 0xFFFFFFFFu;
  // A random node of the tree rooted here, of a kind drawn first: one
  // gplrand draw r makes it a function node when r / 243000 is below
  // `functionShare` / 1000000000, else a leaf (a leaf too when the tree has
  // no function node); a second draw picks the node of that kind,
  // gplrand() % (nodes of the kind), counted in preorder. Draws 2 values.
  // With `functionShare` TenTries, ChooseFunctionNode. Also gives the
  // chosen node's depth.
  // REQUIRES: this is a root (Size is the tree's node count).
  const Gene* ChoosePoint(std::uint32_t functionShare,
                          std::uint32_t& depth) const;

  // 1 when the subtrees rooted at `a` and `b` are identical in shape and
  // every Value and `f` is not 0; else 0.
  static int Equal(const Gene& a, const Gene& b, int f);

  // Turns argument counts into subtree sizes: on entry the Size of each of
  // the `count` nodes holds its argument count, in prefix order. Returns
  // false (the nodes then hold nothing meaningful) when the counts do not
  // describe exactly one tree of `count` nodes.
  static bool SizesFromArities(Gene* nodes, std::size_t count);

  // Writes the serialisation of the tree rooted here: per node its Value
  // (for a pooled constant, kernel/constants.h, '=' and its value as
  // NumberText writes it, never its label),
  // then "c " and its first argument or "o ", then "n " and the next
  // argument of its parent or "o " (always "o " for the root), every token
  // followed by a blank, the arguments of a node nested inside it.
  std::ostream& Save(std::ostream& out) const;
};

static_assert(sizeof(Gene) == 8, "a node is two words");

// A tree held on its own, outside any individual (a tool's, a test's): its
// nodes in prefix order in a std::vector. Dereferences to the root, like a
// pointer to it; empty, it holds no tree.
class OwnedTree {
 public:
  OwnedTree() = default;
  explicit OwnedTree(std::vector<Gene> nodes) : nodes_(std::move(nodes)) {}

  const Gene& operator*() const { return nodes_.front(); }
  const Gene* operator->() const { return nodes_.data(); }
  Gene& operator*() { return nodes_.front(); }
  Gene* operator->() { return nodes_.data(); }
  const Gene* get() const { return nodes_.empty() ? nullptr : nodes_.data(); }
  explicit operator bool() const { return !nodes_.empty(); }
  const std::vector<Gene>& Nodes() const { return nodes_; }

 private:
  std::vector<Gene> nodes_;
};

#endif  // GP_KERNEL_GENE_H_
