#ifndef GP_KERNEL_GENE_H_
#define GP_KERNEL_GENE_H_

#include <cstdint>
#include <iosfwd>

// One node of a program tree, in left-child, next-sibling form: the
// arguments of a node are its Child followed by the Child's Next chain. A
// node with a Child is a function node; one without is a terminal, whatever
// its Value. A node owns its Child and its Next, so destroying or copying a
// node takes in its subtree and all of its following siblings.
//
// Depths count Child steps from the root (depth 0); siblings share a depth.
// Positions count in preorder from 1 (the root). The recursive operations
// carry an accumulator from their caller, so one can run over several trees.
class Gene {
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

  // A random node of the tree rooted here, preferring function nodes: up to
  // ten tries, each one gplrand draw for a position; the first function node
  // hit is returned, else the node of the tenth try. Draws 1 to 10 values.
  // Never null.
  Gene* ChooseFunctionNode();
  const Gene* ChooseFunctionNode() const;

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
