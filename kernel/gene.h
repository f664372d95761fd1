#ifndef GP_KERNEL_GENE_H_
#define GP_KERNEL_GENE_H_

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <new>

// One node of a program tree, in left-child, next-sibling form: the
// arguments of a node are its Child followed by the Child's Next chain. A
// node with a Child is a function node; one without is a terminal, whatever
// its Value. A node owns its Child and its Next, so destroying or copying a
// node takes in its subtree and all of its following siblings.
//
// Nodes are not taken one by one from the free store: they come from a free
// list of the kernel's own, carved from large blocks, so that making and
// destroying a node costs a few instructions. `new Gene` and `delete` work
// as for any class; a block is released when the last node alive is
// destroyed.
//
// Depths count Child steps from the root (depth 0); siblings share a depth.
// Positions count in preorder from 1 (the root). The recursive operations
// carry an accumulator from their caller, so one can run over several trees.
class Gene final {
 public:
  explicit Gene(std::uint32_t value = 0)
      : Value(value), Child(nullptr), Next(nullptr) {}

  // Deep copy of `source`, its subtree and its following siblings, the Child
  // side before the Next side. Ends the run through
  // FatalError("Gene::Gene") when a node cannot be allocated.
  Gene(const Gene& source);
  Gene& operator=(const Gene&) = delete;

  // Destroys Child, then Next, with everything they own.
  ~Gene();

  // A node's storage, from the kernel's free list; null (nothrow form) or
  // std::bad_alloc when a new block cannot be allocated.
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* node) noexcept;

  // The number of nodes alive: made and not yet destroyed.
  static std::size_t LiveNodes();

  // A deep copy of `source`, its subtree and its following siblings, made as
  // the copy constructor makes it, except that the copy of `source` itself
  // ends the run through FatalError(where) when it cannot be allocated.
  // Adds the number of nodes copied to `count`.
  static Gene* Copy(const Gene& source, const char* where,
                    std::uint32_t& count);

  // Adds to `count` one for this node and every node reached from it.
  void Length(std::uint32_t& count) const;

  // Raises `maxDepth` to the depth of every node reached from this one,
  // this node being at `depth`.
  void Depth(std::uint32_t depth, std::uint32_t& maxDepth) const;

  // The node at position `n` of the preorder walk from this node through its
  // following siblings, or null when the walk ends first. Consumes `n`; a
  // counter of 0 never matches.
  Gene* FindNth(std::uint32_t& n);
  const Gene* FindNth(std::uint32_t& n) const;

  // FindNth, also giving the found node's depth, this node being at
  // `depth`; `foundDepth` is untouched when nothing is found.
  const Gene* FindNth(std::uint32_t& n, std::uint32_t depth,
                      std::uint32_t& foundDepth) const;

  // The depth of the subtree rooted at this node, its following siblings
  // excluded: 0 for a terminal.
  std::uint32_t Height() const;

  // A random node of the tree rooted here, preferring function nodes: up to
  // ten tries, each one gplrand draw for a position; the first function node
  // hit is returned, else the node of the tenth try. Draws 1 to 10 values.
  // Never null.
  Gene* ChooseFunctionNode();
  const Gene* ChooseFunctionNode() const;

  // The same for a tree known to hold `count` nodes, without counting them,
  // also giving the chosen node's depth.
  // REQUIRES: count is the node count of the tree rooted here.
  const Gene* ChooseFunctionNode(std::uint32_t count,
                                 std::uint32_t& depth) const;

  // 1 when `a` and `b`, their subtrees and following siblings are identical
  // in shape and every Value and `f` is not 0; else 0.
  static int Equal(const Gene& a, const Gene& b, int f);

  // Fill this node (links null, Value 0) and its subtree by the variable
  // method or the grow method, `depth` being how many further Child steps
  // may follow. Draws from gplrand in preorder; see individual.h.
  void CreateVariable(std::int32_t depth);
  void CreateGrow(std::int32_t depth);

  // Writes the serialisation of this node, its subtree and its following
  // siblings: Value, then "c " and the Child or "o ", then "n " and the Next
  // or "o ", every token followed by a blank.
  std::ostream& Save(std::ostream& out) const;

  std::uint32_t Value;
  Gene* Child;  // first argument, owned; null for a terminal
  Gene* Next;   // next sibling, owned; null for a last argument or a root
};

#endif  // GP_KERNEL_GENE_H_
