#ifndef GP_KERNEL_POPULATION_H_
#define GP_KERNEL_POPULATION_H_

#include <csignal>
#include <cstdint>

#include "kernel/individual.h"
#include "params/variables.h"

// The result of one selection: members of the population, possibly the same.
struct Selection {
  GP* Parent1;  // the offspring is built from a copy of it
  GP* Parent2;  // the offspring receives a subtree of it
  GP* Victim;   // the member the offspring overwrites
};

// Bounds on the programs creation makes, beside MaxCreation; 0: none.
struct CreationLimits {
  std::uint32_t MaxLength = 0;  // nodes of all trees together
  std::uint32_t MaxDepth = 0;   // root at depth 0
};

// How the initial population is created.
enum class CreationRule {
  // The ramp: the depths from the first to MaxCreation take equal shares of
  // the population in order, ramped half-and-half alternates the methods,
  // every root is a function and no two members are equal (GP::Create).
  Ramp,
  // Each member drawn whole (CreateDrawnMember): its method by a coin, its
  // depth uniformly from the first to MaxCreation, its trees by
  // GP::CreateDrawn, so that a variable tree may be a lone terminal; a
  // member equal to an earlier one is drawn again, at most DrawnRetries
  // times, and then kept.
  Random,
};

// The redraws of a member equal to an earlier one under CreationRule::Random.
constexpr std::uint32_t DrawnRetries = 100;

// One member by CreationRule::Random: for ramped half-and-half (creation
// type 2) a coin, gplrand() mod 2, 0 the variable method and 1 grow (the
// other types their own method); for a ramped type the depth, firstDepth +
// gplrand() mod (maxCreation - firstDepth + 1), else maxCreation; then
// GP::CreateDrawn of that method and depth. Draws in that order.
// REQUIRES: 1 <= firstDepth <= maxCreation.
void CreateDrawnMember(GP& member, std::uint32_t creationType,
                       std::uint32_t firstDepth, std::uint32_t maxCreation);

// The run's individuals together with the run parameters. Owns Members.
class Population : public GPVariables {
 public:
  // Reads the parameters (see GPVariables) and creates every member, without
  // duplicates, by the creation type; no member is evaluated. Ends the run
  // through FatalError("Population::Population: out of memory") when the
  // members, or the index of their programs that finds duplicates, cannot be
  // allocated, and through FatalError("Population::Population: ...") when
  // the reachable depths hold too few distinct programs for the population.
  Population(std::int32_t populationSize, std::int32_t generations);

  // The same with parameters given in full (no gp.ini is read).
  explicit Population(const GPVariables& parameters);

  // The same with the ramp of depths starting at `firstRampDepth` rather
  // than 2: the members fall in equal shares on the depths from it to
  // MaxCreation. Ends the run through FatalError when it is 0 or above
  // MaxCreation.
  Population(const GPVariables& parameters, std::uint32_t firstRampDepth);

  // The same with every member within `limits`: the creation depth is at
  // most limits.MaxDepth, and a program over limits.MaxLength nodes is
  // made again, as a duplicate is, one level shallower after every ten
  // such programs for one member (down to depth 1). Ends the run through
  // FatalError("Population::Population: ...") when limits.MaxLength is
  // below the smallest program (each tree a root of the fewest arguments
  // with its terminals).
  Population(const GPVariables& parameters, const CreationLimits& limits);

  // Both: the ramp from `firstRampDepth`, every member within `limits`.
  Population(const GPVariables& parameters, std::uint32_t firstRampDepth,
             const CreationLimits& limits);

  // The same by the creation rule `rule`; CreationRule::Ramp is the
  // constructor above.
  Population(const GPVariables& parameters, std::uint32_t firstRampDepth,
             CreationRule rule);

  // Tag for a population whose members are left empty, for a caller that
  // fills them itself (a run restored from a checkpoint). Draws nothing.
  struct Unfilled {};
  Population(const GPVariables& parameters, Unfilled);

  // Tag for a population whose members have empty trees of their own
  // (GP()), for a caller that breeds into them (a generational loop). Draws
  // nothing.
  struct Blank {};
  Population(const GPVariables& parameters, Blank);

  // Tag for a population with `earlier`'s parameters whose members are the
  // spare ones `earlier` kept last (KeepSpare), trees and all, or else empty
  // ones as with Blank: for a breeding loop that breeds into them, so that
  // a member's block of nodes serves again. Draws nothing.
  struct Reusing {};
  Population(Population& earlier, Reusing);

  ~Population();
  Population(const Population&) = delete;
  Population& operator=(const Population&) = delete;

  // True when a member before `member` in Members equals it (GP::Equal, the
  // earlier member first). Creation gets the same answer from an index of
  // the members' programs by hash, at a cost that does not grow with the
  // population.
  bool IsDuplicate(const GP& member) const;

  // Takes `later`'s members as spare ones of this population, for a later
  // Population(*this, Reusing{}); `later` is left with none. Up to
  // MaxSpares sets are kept (a loop that breeds into two takes both back);
  // beyond that, the set kept first is destroyed.
  // REQUIRES: `later` has this population's size.
  void KeepSpare(Population& later);

  // Evaluates every member in index order.
  void Evaluate();

  // Members[gplrand() mod PopulationSize]: one draw.
  GP& RandomMember();

  // Best and worst of five random members (five draws, all before any
  // comparison) in the problem's fitness order (CurrentOrder); among equal
  // fitness the earliest draw wins or loses.
  GP& SelectBest();
  GP& SelectWorst();

  // SelectBest, SelectBest, SelectWorst: 15 draws.
  Selection SelectParents();

  // PopulationSize steady-state tournaments: each selection's victim, unless
  // it is a parent, is overwritten by the parents' crossover offspring and
  // evaluated; SumFitness follows each replacement. When `stop` is given and
  // non-zero before a tournament, returns false at once, the members being
  // whole; else true after the last tournament.
  bool Generate(const volatile std::sig_atomic_t* stop = nullptr);

  // Point-mutates and evaluates the members at random strides of 1 to
  // Mutation from index 0 (member 0 is never mutated); nothing when
  // Mutation is 0. SumFitness is not updated.
  void Mutate();

  // Totals of Fitness and of Length, stored in SumFitness and SumLength.
  // Neither wraps: the fitness total is a double, exact for whole
  // fitnesses up to 2^53, the length total 64 bits.
  double ComputeSumFitness();
  std::uint64_t ComputeSumLength();

  // The member of best Fitness in the problem's order, then smallest Length,
  // then lowest index.
  GP& Best();

  GP* Members;  // PopulationSize records, held by value
  double SumFitness;
  std::uint64_t SumLength;

 private:
  void AllocateMembers();
  void CreateMembers(std::uint32_t firstRampDepth,
                     const CreationLimits& limits = {});
  void CreateDrawnMembers(std::uint32_t firstDepth);

  // What Generate's tournaments read of a member, kept in step with the
  // replacements: its Fitness, higher being better in either order, and
  // its Nodes, side by side, so that the tournaments read sixteen bytes per
  // member instead of a whole record and stay in the cache at any
  // population size, and the line that gives a winner's score also gives
  // the address of its trees, to be asked for before its record is read.
  struct Contender {
    double Score;
    const Gene* Nodes;
  };
  Contender* contenders_ = nullptr;
  // Sets of PopulationSize records kept by KeepSpare, the last kept last;
  // none is a member of this population, and what they hold is never read.
  static constexpr int MaxSpares = 2;
  GP* spares_[MaxSpares] = {};
  int spareCount_ = 0;
};

#endif  // GP_KERNEL_POPULATION_H_
