#ifndef GP_KERNEL_INDIVIDUAL_H_
#define GP_KERNEL_INDIVIDUAL_H_

#include <cstdint>
#include <iosfwd>

#include "kernel/gene.h"

// One individual: a tree per tree index (TreesPerGP of them), its fitness and
// its length. An individual owns its Trees array and every node in it; no two
// individuals share a node. An all-zero record (no array, Fitness 0,
// Length 0) is a valid empty individual. Fitness is not kept in step with the
// trees: Create, Cross and Mutate leave it stale until Evaluate.
struct GP {
  // Tag for the empty individual, built without any allocation.
  struct Empty {};

  // A zero-filled Trees array of TreesPerGP null roots, Fitness and Length 0.
  // Ends the run through FatalError("GP::GP") when the array cannot be
  // allocated.
  GP();
  explicit GP(Empty) noexcept
      : Trees(nullptr),
        Fitness(0),
        Length(0),
        TreeCount(0),
        DepthBound(UnknownDepth) {}

  // Deep copy of `source`: null trees stay null; Fitness and Length are
  // copied as they stand. Ends the run through FatalError("GP::GP") for the
  // array and FatalError("GP::GP( GP* )") for a root.
  explicit GP(const GP* source);

  ~GP();
  GP(const GP&) = delete;
  GP& operator=(const GP&) = delete;

  // Destroys every tree and the Trees array, leaving Trees null. Fitness and
  // Length are not touched.
  void Release();

  // Makes this a deep copy of `source` inside its existing Trees array, and
  // copies Fitness and Length. Ends the run through FatalError("GP::Copy")
  // when a root cannot be allocated.
  // REQUIRES: this has a Trees array; &source != this.
  void Copy(const GP& source);

  // Counts the nodes of every tree, stores the total in Length, returns it.
  std::uint32_t ComputeLength();

  // 1 when the two have the same Length and every non-null tree of `first`
  // equals the tree of `second` at its index; else 0. Fitness plays no part.
  static int Equal(const GP& first, const GP& second);

  // Stores and returns the problem's fitness measure of this individual, and
  // counts the evaluation in IndividualsEvaluated and NodesEvaluated.
  double Evaluate(std::uint32_t evaluations);

  // Gives this individual a new zero-filled Trees array and one random tree
  // per index from FunctionSets[t] and TerminalSets[t] (through CurrentFS and
  // CurrentTS), then sets Length. `method` 1 is the grow method, any other
  // value the variable method; `depth` is the root's depth budget. The root
  // is always a function node. Draws, per tree: the root's function, then
  // its arguments in preorder; a node with depth left draws a coin (variable
  // method only), then a function and its arguments or a terminal; a node
  // with no depth left draws a terminal only; an ephemeral constant draws
  // one more. Allocation failures end the run through FatalError with
  // "GP::Create", "Gene::CreateVariable", "GP::CreateVariableChildren",
  // "Gene::CreateGrow" or "GP::CreateGrowChildren"; a depth below 1 ends it
  // through FatalError("GP::Create: ...").
  // REQUIRES: Trees is null; a set pair for every tree index.
  void Create(int method, std::int32_t depth);

  // Fill `node` and `count` - 1 further siblings (at least one node in all)
  // as arguments of depth budget `depth`, by the variable or grow method.
  static void CreateVariableChildren(Gene* node, std::int32_t count,
                                     std::int32_t depth);
  static void CreateGrowChildren(Gene* node, std::int32_t count,
                                 std::int32_t depth);

  // Makes this the offspring of `first` and `second`: a copy of `first` in
  // which, on one random tree index, a node chosen by ChooseFunctionNode is
  // replaced by a copy of a node of `second` chosen the same way, retried
  // from a fresh copy until the tree's depth is at most `maxDepth`. Sets
  // Length; Fitness is first's until evaluated. Draws one value for the tree
  // index, then per attempt the receiver's node choice and the donor's.
  // Ends the run through FatalError("GP::Cross") when a subtree cannot be
  // allocated, and through FatalError("GP::Cross: ...") if no offspring fits
  // the limit within a very large number of attempts.
  // REQUIRES: this is neither parent; both parents hold every tree.
  void Cross(const GP& first, const GP& second, std::uint32_t maxDepth);

  // Point mutation of one node of one random tree: a function node takes
  // another function of the same argument count (up to ten draws, else it
  // stays), a terminal takes a freshly drawn terminal. Draws one value for
  // the tree index, 1 to 10 for the node, then 1 to 10 function draws or a
  // terminal draw (two for an ephemeral constant). Length and Fitness stay.
  void Mutate();

  // Writes every non-null tree's serialisation on one line, then a line with
  // Length, a blank and Fitness (as NumberText writes it).
  std::ostream& Save(std::ostream& out) const;

  Gene** Trees;    // TreeCount owned roots, each possibly null
  double Fitness;  // in the problem's measure (kernel/fitness.h)
  std::uint32_t Length;
  // The size of Trees: TreesPerGP when the array was made, 0 without one. An
  // individual never reads TreesPerGP again, so it can be destroyed after
  // the run's parameters are gone.
  std::uint32_t TreeCount;
  // At least the depth of every tree, so that crossover can often tell that
  // an offspring fits the depth limit without measuring: the root depth for
  // trees from Create, the bound that Cross derives for its offspring, the
  // source's for a copy; UnknownDepth when nothing is known (a constructed
  // individual, or trees set by hand), and then Cross measures.
  std::uint32_t DepthBound;
  static constexpr std::uint32_t UnknownDepth = 0xFFFFFFFFu;
};

// Evaluations since the process state was last reset: individuals, and the
// nodes of those individuals (their Length), each evaluated once per fitness
// case.
extern std::uint64_t IndividualsEvaluated;
extern std::uint64_t NodesEvaluated;

#endif  // GP_KERNEL_INDIVIDUAL_H_
