#include "kernel/population.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "kernel/alloc.h"
#include "kernel/gplrand.h"
#include "kernel/modulo.h"
#include "kernel/primitives.h"
#include "kernel/problem.h"

namespace {

constexpr std::uint32_t FirstRampDepth = 2;

// After this many rejected attempts, a member's depth steps up once.
constexpr std::uint32_t AttemptsBeforeDeeper = 10;

// Attempts for one member before creation gives up. A specific tree of depth
// 2 or less is drawn with a probability of at least 1/256, so while one
// distinct program is left this bound misses it with a chance near e^-39.
constexpr std::uint32_t AttemptsPerMember = 10000;

enum CreationKind : std::uint32_t {
  Variable = 0,
  Grow = 1,
  RampedHalfAndHalf = 2,
  RampedVariable = 3,
  RampedGrow = 4,
};

int Selector(std::uint32_t creationType, std::uint32_t index) {
  switch (creationType) {
    case Variable:
    case RampedVariable:
      return 0;
    case Grow:
    case RampedGrow:
      return 1;
    case RampedHalfAndHalf:
      return static_cast<int>(index % 2);
    default:
      return static_cast<int>(creationType);
  }
}

bool IsRamped(std::uint32_t creationType) {
  return creationType == RampedHalfAndHalf || creationType == RampedVariable ||
         creationType == RampedGrow;
}

// A hash of a member's program: every node's Value and Size in prefix
// order, so that members equal under GP::Equal hash alike.
std::uint64_t HashProgram(const GP& member) {
  std::uint64_t hash = 0xCBF29CE484222325u ^ member.Length;
  const std::uint32_t nodes = member.NodeCount();
  for (std::uint32_t i = 0; i < nodes; ++i) {
    const Gene& node = member.Nodes[i];
    const std::uint64_t word =
        (std::uint64_t{node.Value} << 32) | std::uint64_t{node.Size};
    hash = (hash ^ word) * 0x100000001B3u;
  }
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDu;
  hash ^= hash >> 33;
  return hash;
}

// The members created so far, by the hash of their programs: open addressing
// over a power-of-two table of at least twice the population, so creation
// compares a new member only with earlier members of the same hash instead
// of with every earlier member. Made when the first member has been created,
// since member 0 needs no test.
class ProgramIndex {
 public:
  explicit ProgramIndex(std::uint32_t members) {
    std::size_t size = 2;
    while (size < 2 * static_cast<std::size_t>(members)) size *= 2;
    slots_ = NewArrayOrDie<Slot>(size, "Population::Population");
    mask_ = size - 1;
  }
  ~ProgramIndex() { delete[] slots_; }
  ProgramIndex(const ProgramIndex&) = delete;
  ProgramIndex& operator=(const ProgramIndex&) = delete;

  // True when a member in the index equals `member` (GP::Equal, the earlier
  // member first): the answer of Population::IsDuplicate.
  bool Holds(const GP* members, const GP& member, std::uint64_t hash) const {
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t s = hash & mask_;; s = (s + 1) & mask_) {
      const Slot& slot = slots_[s];
      if (slot.Member == 0) return false;
      if (slot.Tag == tag && GP::Equal(members[slot.Member - 1], member)) {
        return true;
      }
    }
  }

  void Add(std::uint32_t index, std::uint64_t hash) {
    std::size_t s = hash & mask_;
    while (slots_[s].Member != 0) s = (s + 1) & mask_;
    slots_[s].Member = index + 1;
    slots_[s].Tag = static_cast<std::uint32_t>(hash >> 32);
  }

 private:
  struct Slot {
    std::uint32_t Member;  // index + 1; 0 for an empty slot
    std::uint32_t Tag;     // the hash's upper half
  };
  Slot* slots_ = nullptr;
  std::size_t mask_ = 0;
};

[[noreturn]] void TooFewPrograms(std::uint32_t depth) {
  FatalError(
      "Population::Population: the population asks for more distinct "
      "programs than creation depth " +
      std::to_string(depth) +
      " allows; use a smaller population or raise MaxCreation in gp.ini");
}

}  // namespace

Population::Population(std::int32_t populationSize, std::int32_t generations)
    : GPVariables(populationSize, generations),
      Members(nullptr),
      SumFitness(0),
      SumLength(0) {
  CreateMembers(FirstRampDepth);
}

Population::Population(const GPVariables& parameters)
    : GPVariables(parameters), Members(nullptr), SumFitness(0), SumLength(0) {
  CreateMembers(FirstRampDepth);
}

Population::Population(const GPVariables& parameters,
                       std::uint32_t firstRampDepth)
    : Population(parameters, firstRampDepth, CreationLimits{}) {}

Population::Population(const GPVariables& parameters,
                       const CreationLimits& limits)
    : Population(parameters, FirstRampDepth, limits) {}

Population::Population(const GPVariables& parameters,
                       std::uint32_t firstRampDepth,
                       const CreationLimits& limits)
    : GPVariables(parameters), Members(nullptr), SumFitness(0), SumLength(0) {
  if (firstRampDepth == 0 || firstRampDepth > MaxCreation) {
    FatalError("Population::Population: the ramp's first depth " +
               std::to_string(firstRampDepth) +
               " must be from 1 to MaxCreation " + std::to_string(MaxCreation));
  }
  CreateMembers(firstRampDepth, limits);
}

Population::Population(const GPVariables& parameters,
                       std::uint32_t firstRampDepth, CreationRule rule)
    : GPVariables(parameters), Members(nullptr), SumFitness(0), SumLength(0) {
  if (firstRampDepth == 0 || firstRampDepth > MaxCreation) {
    FatalError("Population::Population: the ramp's first depth " +
               std::to_string(firstRampDepth) +
               " must be from 1 to MaxCreation " + std::to_string(MaxCreation));
  }
  if (rule == CreationRule::Ramp) {
    CreateMembers(firstRampDepth);
  } else {
    CreateDrawnMembers(firstRampDepth);
  }
}

Population::Population(const GPVariables& parameters, Unfilled)
    : GPVariables(parameters), Members(nullptr), SumFitness(0), SumLength(0) {
  AllocateMembers();
}

Population::Population(const GPVariables& parameters, Blank)
    : Population(parameters, Unfilled{}) {
  for (std::uint32_t i = 0; i < PopulationSize; ++i) {
    Members[i].~GP();
    new (&Members[i]) GP();
  }
}

Population::Population(Population& earlier, Reusing)
    : GPVariables(earlier), Members(nullptr), SumFitness(0), SumLength(0) {
  if (earlier.spareCount_ > 0) {
    Members = earlier.spares_[--earlier.spareCount_];
    earlier.spares_[earlier.spareCount_] = nullptr;
    return;
  }
  Members = NewStorageOrDie<GP>(PopulationSize, "Population::Population");
  for (std::uint32_t i = 0; i < PopulationSize; ++i) new (&Members[i]) GP();
}

namespace {

void DestroyMembers(GP* members, std::uint32_t count) {
  if (members == nullptr) return;
  for (std::uint32_t i = 0; i < count; ++i) members[i].~GP();
  ::operator delete[](members);
}

}  // namespace

void Population::KeepSpare(Population& later) {
  if (spareCount_ == MaxSpares) {
    DestroyMembers(spares_[0], PopulationSize);
    for (int i = 1; i < MaxSpares; ++i) spares_[i - 1] = spares_[i];
    --spareCount_;
  }
  spares_[spareCount_++] = later.Members;
  later.Members = nullptr;
}

void Population::AllocateMembers() {
  contenders_ =
      NewArrayOrDie<Contender>(PopulationSize, "Population::Population");
  Members = NewStorageOrDie<GP>(PopulationSize, "Population::Population");
  for (std::uint32_t i = 0; i < PopulationSize; ++i) {
    new (&Members[i]) GP(GP::Empty{});
  }
}

void Population::CreateMembers(std::uint32_t firstRampDepth,
                               const CreationLimits& limits) {
  if (MaxCreation < firstRampDepth) {
    FatalError("Population::Population: MaxCreation must be at least " +
               std::to_string(firstRampDepth));
  }
  if (limits.MaxLength != 0) {
    std::uint64_t smallest = 0;
    for (std::uint32_t t = 0; t < TreesPerGP; ++t) {
      std::int32_t fewest = FunctionSets[t]->Entries[0].Arguments;
      for (std::uint32_t f = 1; f < FunctionSets[t]->Count; ++f) {
        fewest = std::min(fewest, FunctionSets[t]->Entries[f].Arguments);
      }
      smallest += 1 + static_cast<std::uint64_t>(std::max(fewest, 1));
    }
    if (limits.MaxLength < smallest) {
      FatalError("Population::Population: max-length " +
                 std::to_string(limits.MaxLength) +
                 " is below the smallest program creation makes, " +
                 std::to_string(smallest) + " nodes");
    }
  }
  // The deepest a created tree may be.
  const std::uint32_t deepest = limits.MaxDepth != 0
                                    ? std::min(MaxCreation, limits.MaxDepth)
                                    : MaxCreation;
  AllocateMembers();
  std::optional<ProgramIndex> index;
  const std::uint32_t quota =
      PopulationSize / (MaxCreation - firstRampDepth + 1);
  std::uint32_t depth = firstRampDepth;
  std::int32_t atDepth = 0;
  for (std::uint32_t i = 0; i < PopulationSize; ++i) {
    // Greater-than: every level receives quota + 1 members.
    if (atDepth > static_cast<std::int32_t>(quota)) {
      atDepth = 0;
      if (depth < MaxCreation) ++depth;
    }
    GP& member = Members[i];
    const int selector = Selector(CreationType, i);
    // The depth a program too long for limits.MaxLength brings this
    // member down to.
    std::uint32_t shallower = deepest;
    std::uint32_t tooLong = 0;
    for (std::uint32_t attempt = 0;;) {
      if (attempt == AttemptsBeforeDeeper) {
        atDepth = 0;
        if (depth < MaxCreation) ++depth;
      }
      const std::uint32_t treeDepth = std::min(
          {IsRamped(CreationType) ? depth : MaxCreation, deepest, shallower});
      if (attempt == AttemptsPerMember) TooFewPrograms(treeDepth);
      member.Create(selector, static_cast<std::int32_t>(treeDepth));
      // A program too long is made again without counting as an attempt,
      // so that it moves no later member deeper.
      if (limits.MaxLength != 0 && member.Length > limits.MaxLength) {
        if (++tooLong == AttemptsPerMember) {
          FatalError("Population::Population: no program of at most " +
                     std::to_string(limits.MaxLength) + " nodes after " +
                     std::to_string(AttemptsPerMember) + " tries");
        }
        if (tooLong % AttemptsBeforeDeeper == 0 && treeDepth > 1) {
          shallower = treeDepth - 1;
        }
        continue;
      }
      ++attempt;
      if (i == 0) break;  // nothing earlier to equal
      if (!index) {
        index.emplace(PopulationSize);
        index->Add(0, HashProgram(Members[0]));
      }
      const std::uint64_t hash = HashProgram(member);
      if (!index->Holds(Members, member, hash)) {
        index->Add(i, hash);
        break;
      }
    }
    ++atDepth;
  }
  ReleaseCreationBuffer();  // nothing of creation outlives it
}

void CreateDrawnMember(GP& member, std::uint32_t creationType,
                       std::uint32_t firstDepth, std::uint32_t maxCreation) {
  const int method = creationType == RampedHalfAndHalf
                         ? static_cast<int>(gplrand() % 2)
                         : Selector(creationType, 0);
  const std::uint32_t depth =
      IsRamped(creationType)
          ? firstDepth + gplrand() % (maxCreation - firstDepth + 1)
          : maxCreation;
  member.CreateDrawn(method, static_cast<std::int32_t>(depth));
}

void Population::CreateDrawnMembers(std::uint32_t firstDepth) {
  AllocateMembers();
  std::optional<ProgramIndex> index;
  for (std::uint32_t i = 0; i < PopulationSize; ++i) {
    GP& member = Members[i];
    for (std::uint32_t attempt = 0;; ++attempt) {
      CreateDrawnMember(member, CreationType, firstDepth, MaxCreation);
      if (i == 0) break;  // nothing earlier to equal
      if (!index) {
        index.emplace(PopulationSize);
        index->Add(0, HashProgram(Members[0]));
      }
      const std::uint64_t hash = HashProgram(member);
      if (attempt == DrawnRetries || !index->Holds(Members, member, hash)) {
        index->Add(i, hash);
        break;
      }
    }
  }
  ReleaseCreationBuffer();  // nothing of creation outlives it
}

Population::~Population() {
  delete[] contenders_;
  DestroyMembers(Members, PopulationSize);
  for (int i = 0; i < spareCount_; ++i) {
    DestroyMembers(spares_[i], PopulationSize);
  }
}

bool Population::IsDuplicate(const GP& member) const {
  for (const GP* earlier = Members; earlier != &member; ++earlier) {
    if (GP::Equal(*earlier, member)) return true;
  }
  return false;
}

void Population::Evaluate() {
  std::vector<GP*> members(PopulationSize);
  for (std::uint32_t i = 0; i < PopulationSize; ++i) members[i] = &Members[i];
  GP::EvaluateAll(members.data(), members.size(), Evaluations);
}

GP& Population::RandomMember() { return Members[gplrand() % PopulationSize]; }

namespace {

constexpr int TournamentSize = 5;

// The index, among `drawn`, of the earliest draw whose fitness `better`
// prefers to all before it; fitness(i) is member i's.
template <typename Fitness, typename Better>
std::uint32_t Winner(const std::uint32_t* drawn, Fitness fitness,
                     Better better) {
  std::uint32_t choice = drawn[0];
  for (int k = 0; k < TournamentSize; ++k) {
    if (better(fitness(drawn[k]), fitness(choice))) choice = drawn[k];
  }
  return choice;
}

// Five draws, then the winner among them.
template <typename Fitness, typename Better>
std::uint32_t Tournament(const Modulo& modulo, Fitness fitness, Better better) {
  std::uint32_t drawn[TournamentSize];
  gplrandn(drawn, TournamentSize);
  for (std::uint32_t& index : drawn) index = modulo(index);
  return Winner(drawn, fitness, better);
}

bool Higher(double a, double b) { return a > b; }
bool Lower(double a, double b) { return a < b; }

// A fitness as the tournaments compare it, higher being better in either
// order: the fitness itself, or its negation where lower is better, which
// is exact and keeps every tie.
double Merit(double fitness) {
  return CurrentOrder == FitnessOrder::HigherIsBetter ? fitness : -fitness;
}

// Asks for the first `lines` cache lines of a block.
void PrefetchLines(const Gene* nodes, int lines) {
  const char* const first = reinterpret_cast<const char*>(nodes);
  for (int i = 0; i < lines; ++i) __builtin_prefetch(first + 64 * i);
}

// Asks for the first `lines` cache lines of a block that is about to be
// written: the offspring is copied over the victim's nodes whenever it fits
// their block, and every line it writes would otherwise be read from memory
// first, with the copy waiting.
void PrefetchLinesForWriting(const Gene* nodes, int lines) {
  const char* const first = reinterpret_cast<const char*>(nodes);
  for (int i = 0; i < lines; ++i) __builtin_prefetch(first + 64 * i, 1);
}

}  // namespace

GP& Population::SelectBest() {
  const auto fitness = [this](std::uint32_t i) {
    return Merit(Members[i].Fitness);
  };
  return Members[Tournament(Modulo(PopulationSize), fitness, Higher)];
}

GP& Population::SelectWorst() {
  const auto fitness = [this](std::uint32_t i) {
    return Merit(Members[i].Fitness);
  };
  return Members[Tournament(Modulo(PopulationSize), fitness, Lower)];
}

Selection Population::SelectParents() {
  Selection s;
  s.Parent1 = &SelectBest();
  s.Parent2 = &SelectBest();
  s.Victim = &SelectWorst();
  return s;
}

bool Population::Generate(const volatile std::sig_atomic_t* stop) {
  // The tournaments of SelectParents, run on the contenders: every member's
  // fitness by index as Merit gives it, beside its nodes' address, so that
  // they stay in the cache at any population size. An offspring is evaluated
  // late, after the next tournament has chosen its members (drawing no value,
  // evaluation can move) and the parents' nodes have been asked for, so that
  // fetching them from memory overlaps with the evaluation; when the next
  // tournament draws the offspring itself, it is evaluated first, so every
  // comparison sees the fitness it would have seen.
  if (PopulationSize == 0) return true;  // no tournament, nothing to divide by
  for (std::uint32_t i = 0; i < PopulationSize; ++i) {
    contenders_[i] = {Merit(Members[i].Fitness), Members[i].Nodes};
  }
  const Modulo modulo(PopulationSize);
  const auto score = [this](std::uint32_t i) { return contenders_[i].Score; };
  constexpr std::uint32_t None = 0xFFFFFFFFu;
  std::uint32_t pending = None;  // the offspring not yet evaluated
  const auto evaluatePending = [&] {
    if (pending == None) return;
    GP& offspring = Members[pending];
    const double fitness = offspring.Evaluate(Evaluations);
    contenders_[pending].Score = Merit(fitness);
    SumFitness += fitness;
    pending = None;
  };
  for (std::uint32_t t = 0; t < PopulationSize; ++t) {
    if (stop != nullptr && *stop != 0) {
      evaluatePending();
      return false;
    }
    std::uint32_t drawn[3 * TournamentSize];
    gplrandn(drawn, 3 * TournamentSize);
    for (std::uint32_t& index : drawn) {
      index = modulo(index);
      if (index == pending) evaluatePending();
    }
    const std::uint32_t parent1 = Winner(drawn, score, Higher);
    const std::uint32_t parent2 = Winner(drawn + TournamentSize, score, Higher);
    const std::uint32_t victim =
        Winner(drawn + 2 * TournamentSize, score, Lower);
    GP& first = Members[parent1];
    GP& second = Members[parent2];
    __builtin_prefetch(&first);
    __builtin_prefetch(&second);
    __builtin_prefetch(&Members[victim], 1);
    PrefetchLines(contenders_[parent1].Nodes, 4);
    PrefetchLines(contenders_[parent2].Nodes, 4);
    PrefetchLinesForWriting(contenders_[victim].Nodes, 8);
    evaluatePending();
    if (victim == parent1 || victim == parent2) continue;
    GP& offspring = Members[victim];
    SumFitness -= offspring.Fitness;
    offspring.Cross(first, second, MaxCrossover);
    contenders_[victim].Nodes = offspring.Nodes;
    pending = victim;
  }
  evaluatePending();
  return true;
}

void Population::Mutate() {
  if (Mutation == 0) return;
  // The mutants are evaluated together once all are made: the evaluations
  // draw nothing, and no mutant is mutated twice.
  std::vector<GP*> mutants;
  for (std::uint32_t c = gplrand() % Mutation + 1; c < PopulationSize;
       c += gplrand() % Mutation + 1) {
    Members[c].Mutate();
    mutants.push_back(&Members[c]);
  }
  GP::EvaluateAll(mutants.data(), mutants.size(), Evaluations);
}

double Population::ComputeSumFitness() {
  SumFitness = 0;
  for (std::uint32_t i = 0; i < PopulationSize; ++i)
    SumFitness += Members[i].Fitness;
  return SumFitness;
}

std::uint64_t Population::ComputeSumLength() {
  SumLength = 0;
  for (std::uint32_t i = 0; i < PopulationSize; ++i)
    SumLength += Members[i].Length;
  return SumLength;
}

GP& Population::Best() {
  GP* choice = &Members[0];
  for (std::uint32_t i = 1; i < PopulationSize; ++i) {
    GP& member = Members[i];
    if (IsBetterOrShorter(CurrentOrder, member.Fitness, member.Length,
                          choice->Fitness, choice->Length)) {
      choice = &member;
    }
  }
  return *choice;
}
