#ifndef GP_KERNEL_INDIVIDUAL_H_
#define GP_KERNEL_INDIVIDUAL_H_

#include <cstdint>
#include <iosfwd>

#include "kernel/gene.h"

// One individual: a tree per tree index (TreeCount of them), its fitness and
// its length. The trees lie one after another in one block of nodes that the
// individual owns (Nodes, with room for Capacity nodes), each in prefix order
// (see kernel/gene.h): tree 0 from Nodes[0], tree t + 1 right after tree t's
// last node, Length nodes in all. An individual either holds every tree or
// none (Nodes may then be null). No two individuals share a node. An all-zero
// record is a valid empty individual. Fitness is not kept in step with the
// trees: Create, Cross and Mutate leave it stale until Evaluate.
struct GP {
  // Tag for the empty individual (the default constructor gives the same).
  struct Empty {};

  // An individual without trees, Fitness and Length 0; allocates nothing.
  GP()
  noexcept
      : Nodes(nullptr),
        Fitness(0),
        Length(0),
        Capacity(0),
        TreeCount(0),
        DepthBound(UnknownDepth) {}
  explicit GP(Empty) noexcept : GP() {}

  // Copy of `source`: its trees, and its Fitness, Length and depth bound as
  // they stand. Ends the run through FatalError("GP::GP( GP* ): out of
  // memory") when the block cannot be allocated.
  explicit GP(const GP* source);

  ~GP();
  GP(const GP&) = delete;
  GP& operator=(const GP&) = delete;

  // Releases the block: no trees are left. Fitness and Length are not
  // touched.
  void Release();

  // Makes this a copy of `source`, and copies Fitness, Length and the depth
  // bound. Ends the run through FatalError("GP::Copy: out of memory") when
  // the block must grow and cannot.
  // REQUIRES: &source != this.
  void Copy(const GP& source);

  // Room for `length` nodes in Nodes, for trees the caller writes there:
  // the block is kept when it is large enough and not much larger, else
  // replaced (its nodes are not kept either way). Sets Length to `length`
  // and TreeCount to TreesPerGP. Ends the run through FatalError(where) when
  // a block cannot be allocated.
  Gene* Reserve(std::uint32_t length, const char* where);

  // The root of tree t, or null for an individual without trees.
  // REQUIRES: t < TreeCount or TreeCount is 0.
  const Gene* Tree(std::uint32_t t) const;
  Gene* Tree(std::uint32_t t);

  // The nodes of every tree together: Length, unless Length was set by hand.
  std::uint32_t NodeCount() const;

  // Stores NodeCount() in Length and returns it.
  std::uint32_t ComputeLength();

  // 1 when the two have the same Length and the same trees; else 0. Fitness
  // plays no part.
  static int Equal(const GP& first, const GP& second);

  // Stores and returns the problem's fitness measure of this individual, and
  // counts the evaluation in IndividualsEvaluated and NodesEvaluated.
  double Evaluate(std::uint32_t evaluations);

  // Evaluates `count` individuals as Evaluate does each: on the threads of
  // kernel/parallel.h where the problem measures concurrently, each fitness
  // stored with its own individual and the counts added on the calling
  // thread, so the results are those of evaluating them in turn.
  static void EvaluateAll(GP* const* individuals, std::size_t count,
                          std::uint32_t evaluations);

  // Gives this individual one random tree per index from FunctionSets[t] and
  // TerminalSets[t] (through CurrentFS and CurrentTS), replacing any trees
  // it holds, then sets Length. `method` 1 is the grow method, any other
  // value the variable method; `depth` is the root's depth budget. The root
  // is always a function node. Draws, per tree: the root's function, then
  // its arguments in preorder; a node with depth left draws a coin (variable
  // method only), then a function and its arguments or a terminal; a node
  // with no depth left draws a terminal only; an ephemeral constant draws
  // one more. A function of no arguments gets one. The trees are built in
  // the kernel's creation buffer, which grows as needed and is kept for the
  // next creation (ResetProcessState and the end of a population's creation
  // release it), and then copied into this individual's block; when either
  // cannot be allocated the run ends through FatalError("GP::Create: out of
  // memory"), and a depth below 1 ends it through FatalError("GP::Create:
  // ...").
  // REQUIRES: a set pair for every tree index.
  void Create(int method, std::int32_t depth);

  // Makes this the offspring of `first` and `second`: a copy of `first` in
  // which, on one random tree index, a node chosen by ChooseFunctionNode is
  // replaced by a copy of a node of `second` chosen the same way, retried
  // until the tree's depth is at most `maxDepth`. Sets Length; Fitness is
  // first's until evaluated. Draws one value for the tree index, then per
  // attempt the receiver's node choice and the donor's. Ends the run through
  // FatalError("GP::Cross: out of memory") when the block must grow and
  // cannot, and through FatalError("GP::Cross: ...") if no offspring fits
  // the limit within a very large number of attempts.
  // REQUIRES: this is neither parent; both parents hold every tree.
  void Cross(const GP& first, const GP& second, std::uint32_t maxDepth);

  // Point mutation of one node of one random tree: a function node takes
  // another function of the same argument count (up to ten draws, else it
  // stays), a terminal takes a freshly drawn terminal. Draws one value for
  // the tree index, 1 to 10 for the node, then 1 to 10 function draws or a
  // terminal draw (two for an ephemeral constant). Length and Fitness stay.
  void Mutate();

  // Writes every tree's serialisation on one line, then a line with Length,
  // a blank and Fitness (as NumberText writes it).
  std::ostream& Save(std::ostream& out) const;

  Gene* Nodes;     // the trees, Length nodes; owned
  double Fitness;  // in the problem's measure (kernel/fitness.h)
  std::uint32_t Length;
  std::uint32_t Capacity;  // the nodes Nodes has room for
  // The number of trees: TreesPerGP when the trees were made, 0 without
  // any. An individual never reads TreesPerGP again, so it can be destroyed
  // after the run's parameters are gone.
  std::uint32_t TreeCount;
  // At least the depth of every tree, so that crossover can often tell that
  // an offspring fits the depth limit without measuring: the root depth for
  // trees from Create, the bound that Cross derives for its offspring, the
  // source's for a copy; UnknownDepth when nothing is known (trees set by
  // hand), and then Cross measures.
  std::uint32_t DepthBound;
  static constexpr std::uint32_t UnknownDepth = 0xFFFFFFFFu;

 private:
  // What the copy constructor and Copy do; `where` names the step in the
  // message of a failed allocation.
  void CopyFrom(const GP& source, const char* where);
};

// Releases the kernel's creation buffer (see GP::Create).
void ReleaseCreationBuffer();

// Evaluations since the process state was last reset: individuals, and the
// nodes of those individuals (their Length), each evaluated once per fitness
// case.
extern std::uint64_t IndividualsEvaluated;
extern std::uint64_t NodesEvaluated;

#endif  // GP_KERNEL_INDIVIDUAL_H_
