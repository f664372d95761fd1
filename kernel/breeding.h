#ifndef GP_KERNEL_BREEDING_H_
#define GP_KERNEL_BREEDING_H_

// How a population is bred from one generation to the next: the loop
// (steady-state or generational), how parents are selected, which operator
// makes each birth, and how many of the best a generational population
// keeps. The defaults are the kernel's own way: steady-state, best-of-5
// parents, worst-of-5 replaced, crossover for every birth.

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kernel/fitness.h"
#include "kernel/gene.h"
#include "kernel/population.h"
#include "kernel/problem.h"

class Population;
struct GP;

enum class BreedingLoop {
  // Each birth overwrites a member chosen as the worst of a tournament;
  // a generation is PopulationSize such births.
  Steady,
  // Each generation is a new population of the same size, bred from the
  // old one, which it then replaces.
  Generational,
  // NSGA-II (Deb et al. 2002) on the measure and the length: PopulationSize
  // offspring bred from the population by crowded tournaments, and of the
  // old members and the offspring together those of the best fronts kept,
  // the last front cut by crowding distance.
  Nsga2,
};

enum class SelectionScheme {
  Tournament,     // the best of TournamentSize random draws
  Proportionate,  // in proportion to adjusted fitness
  // Koza's greedy over-selection: 80% of selections draw proportionately
  // from the fittest OverSelectionGroup members, 20% from the rest.
  OverSelection,
  // Lexicographic parsimony pressure (Luke and Panait 2002): a tournament
  // of TournamentSize draws in which, on equal fitness, the shorter wins
  // (and the longer loses a replacement tournament).
  TournamentLexicographic,
};

// Operator rates are held exactly, in billionths, so that rates given as
// decimals sum to exactly one.
constexpr std::uint32_t RateScale = 1000000000;

// When a crossover's tries are spent (BreedingSettings::CrossoverTries)
// and an offspring of the last attempt does not fit: both offspring are
// copies of their parents, or only the one that does not fit is its
// parent's copy and the other is kept.
enum class CrossoverCopies { Both, Failed };

struct BreedingSettings {
  BreedingLoop Loop = BreedingLoop::Steady;
  SelectionScheme Selection = SelectionScheme::Tournament;
  // Draws of a parent tournament; a steady-state loop also replaces the
  // worst of this many draws, whatever the selection scheme.
  std::uint32_t TournamentSize = 5;
  // The chance of each birth's operator, in billionths; they sum to
  // RateScale.
  std::uint32_t Crossover = RateScale;
  std::uint32_t Reproduction = 0;
  std::uint32_t Mutation = 0;
  // Constant mutation (ConstantMutationOf): the copy of one parent with
  // each of its real constants perturbed.
  std::uint32_t ConstantMutation = 0;
  // The best members copied unchanged into each generational population.
  std::uint32_t Elitism = 0;
  // The chance, in billionths, that a crossover point (receiving or
  // donated) is a function node, drawn uniformly among the nodes of the
  // kind; Gene::TenTries: up to ten uniform draws over all nodes, the first
  // function node hit (Gene::ChooseFunctionNode).
  std::uint32_t FunctionPoints = Gene::TenTries;
  // The offspring a crossover keeps: 1, or 2 (the generational loop only;
  // the second is dropped when it would not fit in the population).
  std::uint32_t Offspring = 1;
  // The attempts of a crossover whose offspring exceeds the depth limit
  // before the parents are copied instead; 0: tried until one fits.
  std::uint32_t CrossoverTries = 0;
  // What the last failed attempt makes of a crossover's two offspring.
  CrossoverCopies CopyOnFailure = CrossoverCopies::Both;
  // The smallest depth of the initial population's ramp (root depth 0);
  // the ramp runs from it to MaxCreation.
  std::uint32_t MinCreation = 2;
  // The most nodes an offspring of crossover may have (all its trees
  // together); 0: no limit. An attempt over it draws its points again, as
  // one over the depth limit does, and creation makes no longer program.
  std::uint32_t MaxLength = 0;
  // The deepest an offspring of crossover or a created tree may be, root
  // at depth 0, beside MaxCrossover and MaxCreation (the smaller limit
  // holds); 0: no limit of its own.
  std::uint32_t MaxDepth = 0;
  // Parsimony pressure: selection (tournaments and proportionate weights)
  // looks at fitness + Parsimony x Length where lower is better, fitness -
  // Parsimony x Length where higher is; finite and at least 0.
  double Parsimony = 0;
  // How the initial population is created: the ramp (the kernel's own), or
  // each member's method and depth drawn at random.
  CreationRule Creation = CreationRule::Ramp;
};

bool operator==(const BreedingSettings& a, const BreedingSettings& b);
bool operator!=(const BreedingSettings& a, const BreedingSettings& b);

// The keys of the text form, in the order they are listed and recorded.
// The first seven are always listed; the later ones only when they are not
// at their defaults, so that the records and checkpoints of runs made
// before them read as they always did.
constexpr std::size_t BreedingKeyCount = 17;
constexpr std::size_t AlwaysListedKeys = 7;
extern const char* const BreedingKeys[BreedingKeyCount];

// Sets `key` of `settings` from `value` alone. Returns an empty string, or
// why the pair is refused, naming the key, the value and what is allowed.
// Rates are decimals from 0 to 1 with at most nine decimal places.
std::string ApplyBreedingSetting(BreedingSettings& settings,
                                 const std::string& key,
                                 const std::string& value);

// Checks the settings as a whole for a population of `populationSize`:
// the rates sum to 1, elitism is for the generational loop and below the
// population size. Returns an empty string, or why not.
std::string CheckBreedingSettings(const BreedingSettings& settings,
                                  std::uint32_t populationSize);

// The keys with their values as ApplyBreedingSetting reads them back, in
// BreedingKeys order: "loop" "steady", "crossover" "0.9", ...; the seven
// first keys and those of the later ones not at their defaults, or with
// `every`, every key.
std::vector<std::pair<std::string, std::string>> BreedingTexts(
    const BreedingSettings& settings, bool every = false);

// The shortest decimal that reads back (strtod) as `value` exactly:
// "0.1", "1e-05", "3". Infinities and NaN as "inf", "-inf", "nan".
std::string ShortestText(double value);

// The depth limit of crossover's offspring: MaxCrossover, or MaxDepth
// when it is set and smaller.
std::uint32_t CrossoverDepthLimit(const BreedingSettings& settings,
                                  std::uint32_t maxCrossover);

// What selection compares of `member`: its fitness, less or plus the
// parsimony penalty (BreedingSettings::Parsimony) in the problem's order.
double SelectionFitness(const BreedingSettings& settings, const GP& member);

// The rate in billionths as its shortest decimal: "1", "0", "0.9".
std::string RateText(std::uint32_t billionths);

// Which of two fitnesses is better in the problem's order (CurrentOrder).
inline bool FitterThan(double a, double b) {
  return IsBetter(CurrentOrder, a, b);
}

// The weight fitness-proportionate selection gives a member of `fitness`:
// Koza's adjusted fitness 1 / (1 + s), s the standardized fitness, which is
// 0 for a perfect program and grows as the program gets worse: the error
// itself where the measure is an error (lower is better), and where it is
// a score (higher is better) how far it falls short of the problem's
// success (SuccessFitness() - score). A standardized fitness below 0 counts
// as 0, so that weights run from 0 (an infinite error, the worst score) to
// 1; a fitness that is not a number weighs 0.
double AdjustedFitness(double fitness);

// Over-selection's fittest group in a population of `populationSize`: 320
// members, which is 32% of 1,000, 16% of 2,000 and 8% of 4,000, or the whole
// population when it is no larger.
constexpr std::uint32_t OverSelectionGroup = 320;
std::uint32_t FittestGroupSize(std::uint32_t populationSize);

// True when `a` ranks before `b` in the population: fitter, else shorter,
// else earlier in Members (the order of Population::Best).
bool RanksBefore(const Population& population, std::uint32_t a,
                 std::uint32_t b);

// Chooses parents by the settings' scheme. Tournaments look at the
// population as it stands at each draw; the fitness-proportionate schemes
// look at it as it stood at the last Prepare.
class ParentSelector {
 public:
  ParentSelector(const BreedingSettings& settings, Population& population);

  // Takes in the members' fitnesses for the proportionate schemes (nothing
  // for tournaments).
  void Prepare();

  // One parent. Draws: a tournament, TournamentSize draws; proportionate
  // selection, one (UnitDraw); over-selection, one for the group and one
  // within it, or only one when the fittest group is the whole population.
  GP& Select();

 private:
  // Members in index order with the running total of their weights.
  struct Wheel {
    std::vector<std::uint32_t> Members;
    std::vector<double> Running;
    void Clear();
    void Add(std::uint32_t member, double weight);
    std::uint32_t Spin() const;
  };

  const BreedingSettings& settings_;
  Population& population_;
  Wheel fittest_;
  Wheel rest_;
  std::vector<std::uint32_t> ranking_;
  std::vector<bool> inFittest_;
};

// The best (or worst) of `size` random members in the problem's order:
// `size` draws, the earliest among equals winning (or losing).
GP& Tournament(Population& population, std::uint32_t size, bool best);

// The same by the settings: TournamentSize draws compared on
// SelectionFitness, and with selection=tournament-lexicographic, on equal
// fitness the shorter winning (the longer losing).
GP& Tournament(Population& population, const BreedingSettings& settings,
               bool best);

// A number 0 <= u < 1 from one draw r: r / 243000. One draw rather than two
// combined: consecutive draws of the generator are correlated, and a pair
// would be less even than a single draw.
double UnitDraw();

enum class BirthOperator {
  Crossover,
  Reproduction,
  Mutation,
  ConstantMutation
};

// The operator of one birth: crossover when u * RateScale < Crossover, else
// reproduction when below Crossover + Reproduction, else mutation when below
// Crossover + Reproduction + Mutation, else constant mutation, for one
// u = UnitDraw(); no draw when one operator has every birth.
BirthOperator DrawOperator(const BreedingSettings& settings);

// Constant mutation of `gp`: each constant that holds its own value
// (kernel/constants.h), in every tree, in preorder, becomes c + s z, where
// z is the standard normal quantile of (r + 0.5) / 243000 for one draw r
// and s = 0.1 |c| + 0.01 ConstantScale (the width of the problem's range of
// constants): a step of a tenth of the constant's size, and never less than
// a hundredth of the range. A result that is not finite leaves c as it was.
// Draws one value per such constant; returns false, drawing nothing, when
// `gp` holds none.
bool ConstantMutationOf(GP& gp);

// Breeds one generation of `population` by `settings`, keeping SumFitness
// up to date. When `stop` is given and non-zero before a birth, returns
// false at once with every member whole (a generational loop then keeps the
// old population); else true.
//
// Steady-state: PopulationSize births, each drawing the operator (when more
// than one rate is above 0), the first parent, the second (crossover
// only), then the member to overwrite (worst of TournamentSize); a birth
// whose member to overwrite is one of its parents is skipped.
// Generational: the Elitism best members copied in rank order, then births
// of one offspring each, the operator drawn then the parents, until the new
// population is full. On several threads (kernel/parallel.h) the births
// are chosen first, in that order, and then built and evaluated on the
// threads; the population is that of one thread.
//
// Crossover's offspring is evaluated; reproduction copies the parent with
// its fitness; mutation copies it, point-mutates it and evaluates it;
// constant mutation copies it, perturbs its constants (ConstantMutationOf)
// and evaluates it, or keeps the copy's fitness when it holds no constant
// to perturb.
// IndividualsEvaluated counts every individual a loop processes: each
// evaluation, and each copy carried over without one (an elite, a
// reproduction), so that a generational generation counts PopulationSize
// and a steady-state generation its births.
//
// With the default settings this is Population::Generate, the kernel's
// own steady-state loop, which breeds as BreedSteadyState does with them,
// draw for draw.
// REQUIRES: CheckBreedingSettings accepts the settings for the population.
bool BreedGeneration(Population& population, const BreedingSettings& settings,
                     const volatile std::sig_atomic_t* stop = nullptr);

// loop=nsga2: the rank and crowding distance of every member (kernel/nsga2.h)
// taken from the population as it stands; PopulationSize births, each
// drawing its operator then its parents, each parent the winner of a
// tournament of TournamentSize draws on rank (lower wins), then crowding
// distance (greater wins), the earliest draw among equals; then the
// Survivors of the old members (indices 0 to PopulationSize - 1) and the
// offspring (the rest) become the population, in Survivors' order.
//
// The steady-state loop of BreedGeneration for any settings.
bool BreedSteadyState(Population& population, const BreedingSettings& settings,
                      const volatile std::sig_atomic_t* stop = nullptr);

#endif  // GP_KERNEL_BREEDING_H_
