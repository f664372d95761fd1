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

  // Exchanges the trees, Fitness, Length and depth bound of this and
  // `other`, blocks and all.
  void Swap(GP& other) noexcept;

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

  // Creates every tree by the drawn rule (`creation=random`): with `method`
  // 1 (grow) a function at every node with depth left and a terminal at
  // depth 0; with 0 (variable) every node with depth left chosen uniformly
  // among all the primitives, the functions and the terminal set's slots
  // together (one draw: slot r of the F functions and T slots, r = draw mod
  // (F + T), a function when r < F), so that a root may be a lone
  // terminal. `depth` is the root's depth budget, from 0. Draws, per tree,
  // in preorder: a grow node with depth left its function, a variable node
  // with depth left its primitive, a node at depth 0 its terminal; an
  // ephemeral constant one more. Allocation as Create.
  // REQUIRES: a set pair for every tree index; depth >= 0.
  void CreateDrawn(int method, std::int32_t depth);

  // Makes this the offspring of `first` and `second`: a copy of `first` in
  // which, on one random tree index, a node chosen by ChooseFunctionNode is
  // replaced by a copy of a node of `second` chosen the same way, retried
  // until the tree's depth is at most `maxDepth` and, when `maxLength` is
  // not 0, the offspring has at most `maxLength` nodes (an attempt over
  // either limit draws both points again). Sets Length; Fitness is
  // first's until evaluated. Draws one value for the tree index, then per
  // attempt the receiver's node choice and the donor's. Ends the run through
  // FatalError("GP::Cross: out of memory") when the block must grow and
  // cannot, and through FatalError("GP::Cross: ...") if no offspring fits
  // the limits within a very large number of attempts.
  // REQUIRES: this is neither parent; both parents hold every tree.
  void Cross(const GP& first, const GP& second, std::uint32_t maxDepth,
             std::uint32_t maxLength = 0);

  // How CrossBy chooses its points and how long it tries.
  struct CrossoverRule {
    // The chance, in billionths, that a point is a function node (see
    // Gene::ChoosePoint); Gene::TenTries: ChooseFunctionNode's rule.
    std::uint32_t FunctionPoints = Gene::TenTries;
    // Attempts before the parents are copied; 0: tried until one fits.
    std::uint32_t Tries = 0;
    // After Tries attempts, the last attempt's offspring that fits is kept
    // and only the one that does not is its parent's copy (else both are
    // copies).
    bool CopyFailedOnly = false;
  };

  // Cross with the points chosen by Gene::ChoosePoint(rule.FunctionPoints)
  // (one value for the tree index, then per attempt the receiver's point and
  // the donor's). With the default rule and no `sibling`, exactly Cross.
  // With `sibling`, the second offspring too: a copy of `second` whose donor
  // point's subtree is replaced by the receiving point's, an attempt
  // fitting only when both offspring do. After rule.Tries attempts that do
  // not fit (when it is not 0), this is a copy of `first` (and `sibling` one
  // of `second`), and CrossBy returns false; else true. With
  // rule.CopyFailedOnly each offspring of the last attempt is checked on
  // its own: the one that fits is kept and only the other is its parent's
  // copy (CrossBy still returns false). Fitness is the copied parent's
  // until evaluated. An offspring over `maxLength` nodes (when it is not 0)
  // does not fit, as one over `maxDepth` does not.
  // REQUIRES: neither this nor `sibling` is a parent; this != sibling.
  bool CrossBy(const GP& first, const GP& second, std::uint32_t maxDepth,
               const CrossoverRule& rule, GP* sibling = nullptr,
               std::uint32_t maxLength = 0);

  // What one crossover chose, for MakeCross to build: the tree index, the
  // receiving point and the donor point (offsets from the root of that tree
  // in the first parent and in the second), the depth bounds of the
  // offspring and of the sibling, and, when CrossBy's tries were used up,
  // which of the two are their parents' copies instead.
  struct CrossChoice {
    std::uint32_t Tree = 0;
    std::uint32_t Receiving = 0;
    std::uint32_t Donor = 0;
    std::uint32_t DepthBound = 0;
    std::uint32_t SiblingBound = 0;
    bool Spent = false;          // the tries were used up: CrossBy is false
    bool Copies = false;         // the offspring is a copy of `first`
    bool SiblingCopies = false;  // the sibling is a copy of `second`
  };

  // The choices of Cross (or, with a rule, of CrossBy; `sibling` for a
  // second offspring), drawing exactly what it draws, without building
  // the offspring: MakeCross then builds what Cross or CrossBy would have.
  // The parents are only read, so that the offspring can be built later,
  // on another thread, while they stay as they are.
  static CrossChoice ChooseCross(const GP& first, const GP& second,
                                 std::uint32_t maxDepth,
                                 std::uint32_t maxLength = 0);
  static CrossChoice ChooseCrossBy(const GP& first, const GP& second,
                                   std::uint32_t maxDepth,
                                   const CrossoverRule& rule, bool sibling,
                                   std::uint32_t maxLength = 0);

  // Makes this (and `sibling`, when given) the offspring of `first` and
  // `second` that `choice` describes. Draws nothing.
  // REQUIRES: choice is the parents' as they stand; neither this nor
  // `sibling` is a parent.
  void MakeCross(const GP& first, const GP& second, const CrossChoice& choice,
                 GP* sibling = nullptr);

  // What one point mutation chose: the node (an offset into Nodes) and its
  // new value, or no change.
  struct MutationChoice {
    std::uint32_t Node = 0;
    std::uint32_t Value = 0;
    bool Changes = false;
  };

  // The choices of Mutate on this individual, drawing exactly what it
  // draws, without changing it; Apply makes the change on a copy.
  MutationChoice ChooseMutation() const;
  void Apply(const MutationChoice& choice);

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

  // Makes this `first` with the subtree at `receiving` (a node of its tree
  // `receivingTree`) replaced by the subtree at `donor`, and DepthBound
  // `depthBound` (unknown with more than one tree).
  void Graft(const GP& first, const Gene& receivingTree, const Gene* receiving,
             const Gene* donor, std::uint32_t depthBound);
};

// Releases the kernel's creation buffer (see GP::Create).
void ReleaseCreationBuffer();

// Evaluations since the process state was last reset: individuals, and the
// nodes of those individuals (their Length), each evaluated once per fitness
// case.
extern std::uint64_t IndividualsEvaluated;
extern std::uint64_t NodesEvaluated;

#endif  // GP_KERNEL_INDIVIDUAL_H_
