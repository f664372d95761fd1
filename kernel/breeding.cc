#include "kernel/breeding.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/gplrand.h"
#include "kernel/individual.h"
#include "kernel/population.h"

bool operator==(const BreedingSettings& a, const BreedingSettings& b) {
  return a.Loop == b.Loop && a.Selection == b.Selection &&
         a.TournamentSize == b.TournamentSize && a.Crossover == b.Crossover &&
         a.Reproduction == b.Reproduction && a.Mutation == b.Mutation &&
         a.Elitism == b.Elitism;
}

bool operator!=(const BreedingSettings& a, const BreedingSettings& b) {
  return !(a == b);
}

const char* const BreedingKeys[7] = {"loop",      "selection",    "tournament",
                                     "crossover", "reproduction", "mutation",
                                     "elitism"};

namespace {

constexpr std::uint32_t LargestTournament = 1000000;
constexpr int RateDecimals = 9;

// The words of the loops and the schemes, in the order of their enums.
const std::vector<std::string> LoopWords = {"steady", "generational"};
const std::vector<std::string> SchemeWords = {"tournament", "proportionate",
                                              "overselection"};

// Sets `choice` to the enum whose word `text` is; false when it is none.
template <typename Choice>
bool ReadWord(const std::string& text, const std::vector<std::string>& words,
              Choice& choice) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (text == words[i]) {
      choice = static_cast<Choice>(i);
      return true;
    }
  }
  return false;
}

// "a, b or c".
std::string Alternatives(const std::vector<std::string>& words) {
  std::string list;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) list += i + 1 == words.size() ? " or " : ", ";
    list += words[i];
  }
  return list;
}

// A whole number of at most ten digits from `low` to `high`.
bool ReadWhole(const std::string& text, std::uint32_t low, std::uint32_t high,
               std::uint32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (number < low || number > high) return false;
  value = static_cast<std::uint32_t>(number);
  return true;
}

// "1", "0", "0.25", "1.000", ".5": a decimal from 0 to 1 with at most nine
// decimal places, in billionths.
bool ReadRate(const std::string& text, std::uint32_t& billionths) {
  const std::size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string decimals =
      point == std::string::npos ? "" : text.substr(point + 1);
  if (whole.empty() && decimals.empty()) return false;
  if (whole.size() > 1 || decimals.size() > RateDecimals) return false;
  if (point != std::string::npos && decimals.empty()) return false;
  std::uint64_t value = 0;
  for (char c :
       whole + decimals + std::string(RateDecimals - decimals.size(), '0')) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > RateScale) return false;
  billionths = static_cast<std::uint32_t>(value);
  return true;
}

std::string Refusal(const std::string& key, const std::string& value,
                    const std::string& allowed) {
  return key + " must be " + allowed + ", found '" + value + "'";
}

}  // namespace

std::string RateText(std::uint32_t billionths) {
  if (billionths == RateScale) return "1";
  if (billionths == 0) return "0";
  std::string decimals = std::to_string(billionths);
  decimals.insert(0, RateDecimals - decimals.size(), '0');
  while (decimals.back() == '0') decimals.pop_back();
  return "0." + decimals;
}

std::string ApplyBreedingSetting(BreedingSettings& settings,
                                 const std::string& key,
                                 const std::string& value) {
  if (key == "loop") {
    if (!ReadWord(value, LoopWords, settings.Loop)) {
      return Refusal(key, value, Alternatives(LoopWords));
    }
    return "";
  }
  if (key == "selection") {
    if (!ReadWord(value, SchemeWords, settings.Selection)) {
      return Refusal(key, value, Alternatives(SchemeWords));
    }
    return "";
  }
  if (key == "tournament") {
    if (!ReadWhole(value, 1, LargestTournament, settings.TournamentSize)) {
      return Refusal(
          key, value,
          "a whole number from 1 to " + std::to_string(LargestTournament));
    }
    return "";
  }
  if (key == "crossover" || key == "reproduction" || key == "mutation") {
    std::uint32_t& rate = key == "crossover"      ? settings.Crossover
                          : key == "reproduction" ? settings.Reproduction
                                                  : settings.Mutation;
    if (!ReadRate(value, rate)) {
      return Refusal(key, value,
                     "a decimal from 0 to 1 with at most 9 decimal places");
    }
    return "";
  }
  if (key == "elitism") {
    if (!ReadWhole(value, 0, 2147483647, settings.Elitism)) {
      return Refusal(key, value, "a whole number from 0 to 2147483647");
    }
    return "";
  }
  std::string keys;
  for (const char* known : BreedingKeys) {
    keys += keys.empty() ? "" : ", ";
    keys += known;
  }
  return "no key '" + key + "'; the keys are " + keys;
}

std::string CheckBreedingSettings(const BreedingSettings& settings,
                                  std::uint32_t populationSize) {
  const std::uint64_t sum = std::uint64_t{settings.Crossover} +
                            settings.Reproduction + settings.Mutation;
  if (sum != RateScale) {
    std::string sumText = sum > RateScale
                              ? "more than 1"
                              : RateText(static_cast<std::uint32_t>(sum));
    return "crossover, reproduction and mutation must sum to 1; crossover=" +
           RateText(settings.Crossover) +
           " reproduction=" + RateText(settings.Reproduction) +
           " mutation=" + RateText(settings.Mutation) + " sum to " + sumText;
  }
  if (settings.Elitism > 0 && settings.Loop != BreedingLoop::Generational) {
    return "elitism=" + std::to_string(settings.Elitism) +
           ": elitism must be 0 with loop=steady; it keeps the best of each "
           "generational population";
  }
  if (settings.Elitism > 0 && settings.Elitism >= populationSize) {
    return "elitism=" + std::to_string(settings.Elitism) +
           ": elitism must be from 0 to " + std::to_string(populationSize - 1) +
           ", below the population size " + std::to_string(populationSize);
  }
  return "";
}

std::vector<std::pair<std::string, std::string>> BreedingTexts(
    const BreedingSettings& settings) {
  return {{BreedingKeys[0], LoopWords[static_cast<std::size_t>(settings.Loop)]},
          {BreedingKeys[1],
           SchemeWords[static_cast<std::size_t>(settings.Selection)]},
          {BreedingKeys[2], std::to_string(settings.TournamentSize)},
          {BreedingKeys[3], RateText(settings.Crossover)},
          {BreedingKeys[4], RateText(settings.Reproduction)},
          {BreedingKeys[5], RateText(settings.Mutation)},
          {BreedingKeys[6], std::to_string(settings.Elitism)}};
}

std::uint32_t FittestGroupSize(std::uint32_t populationSize) {
  return std::min(populationSize, OverSelectionGroup);
}

bool RanksBefore(const Population& population, std::uint32_t a,
                 std::uint32_t b) {
  const GP& x = population.Members[a];
  const GP& y = population.Members[b];
  if (x.Fitness != y.Fitness) return FitterThan(x.Fitness, y.Fitness);
  if (x.Length != y.Length) return x.Length < y.Length;
  return a < b;
}

double AdjustedFitness(double fitness) {
  const double standardized = CurrentOrder == FitnessOrder::LowerIsBetter
                                  ? fitness
                                  : SuccessFitness() - fitness;
  if (std::isnan(standardized)) return 0;
  return 1 / (1 + std::max(standardized, 0.0));
}

BirthOperator DrawOperator(const BreedingSettings& settings) {
  if (settings.Crossover == RateScale) return BirthOperator::Crossover;
  if (settings.Reproduction == RateScale) return BirthOperator::Reproduction;
  if (settings.Mutation == RateScale) return BirthOperator::Mutation;
  const double u = UnitDraw() * RateScale;
  if (u < settings.Crossover) return BirthOperator::Crossover;
  if (u < static_cast<double>(settings.Crossover) + settings.Reproduction) {
    return BirthOperator::Reproduction;
  }
  return BirthOperator::Mutation;
}

GP& Tournament(Population& population, std::uint32_t size, bool best) {
  GP* choice = &population.RandomMember();
  for (std::uint32_t i = 1; i < size; ++i) {
    GP* member = &population.RandomMember();
    if (best ? FitterThan(member->Fitness, choice->Fitness)
             : FitterThan(choice->Fitness, member->Fitness)) {
      choice = member;
    }
  }
  return *choice;
}

double UnitDraw() {
  constexpr double Range = 243000;
  return gplrand() / Range;
}

void ParentSelector::Wheel::Clear() {
  Members.clear();
  Running.clear();
}

void ParentSelector::Wheel::Add(std::uint32_t member, double weight) {
  Members.push_back(member);
  Running.push_back((Running.empty() ? 0.0 : Running.back()) + weight);
}

std::uint32_t ParentSelector::Wheel::Spin() const {
  const double u = UnitDraw();
  const double total = Running.back();
  // With no weight at all, every member is as likely as any other.
  if (total <= 0) {
    return Members[static_cast<std::size_t>(u * Members.size())];
  }
  // u * total < total, so some running total exceeds it; members of no
  // weight add nothing and are never the first to exceed it.
  const auto at = std::upper_bound(Running.begin(), Running.end(), u * total);
  return Members[std::min(static_cast<std::size_t>(at - Running.begin()),
                          Members.size() - 1)];
}

ParentSelector::ParentSelector(const BreedingSettings& settings,
                               Population& population)
    : settings_(settings), population_(population) {}

void ParentSelector::Prepare() {
  if (settings_.Selection == SelectionScheme::Tournament) return;
  const std::uint32_t size = population_.PopulationSize;
  fittest_.Clear();
  rest_.Clear();
  // Membership of the fittest group; the groups' wheels are in index order.
  inFittest_.assign(size, true);
  if (settings_.Selection == SelectionScheme::OverSelection) {
    const std::uint32_t group = FittestGroupSize(size);
    if (group < size) {
      ranking_.resize(size);
      for (std::uint32_t i = 0; i < size; ++i) ranking_[i] = i;
      std::nth_element(ranking_.begin(), ranking_.begin() + group,
                       ranking_.end(),
                       [this](std::uint32_t a, std::uint32_t b) {
                         return RanksBefore(population_, a, b);
                       });
      for (std::uint32_t i = group; i < size; ++i) {
        inFittest_[ranking_[i]] = false;
      }
    }
  }
  for (std::uint32_t i = 0; i < size; ++i) {
    const double weight = AdjustedFitness(population_.Members[i].Fitness);
    (inFittest_[i] ? fittest_ : rest_).Add(i, weight);
  }
}

GP& ParentSelector::Select() {
  switch (settings_.Selection) {
    case SelectionScheme::Tournament:
      return Tournament(population_, settings_.TournamentSize, /*best=*/true);
    case SelectionScheme::Proportionate:
      return population_.Members[fittest_.Spin()];
    case SelectionScheme::OverSelection:
      break;
  }
  constexpr double FittestShare = 0.8;
  if (rest_.Members.empty() || UnitDraw() < FittestShare) {
    return population_.Members[fittest_.Spin()];
  }
  return population_.Members[rest_.Spin()];
}

namespace {

using Operator = BirthOperator;

// Makes `child` the offspring of `first` (and `second`, for crossover),
// and evaluates it; or, with `unevaluated`, adds it there to be evaluated
// later.
void Produce(GP& child, Operator op, const GP& first, const GP* second,
             const Population& population,
             std::vector<GP*>* unevaluated = nullptr) {
  const auto evaluate = [&] {
    if (unevaluated != nullptr) {
      unevaluated->push_back(&child);
    } else {
      child.Evaluate(population.Evaluations);
    }
  };
  switch (op) {
    case Operator::Crossover:
      child.Cross(first, *second, population.MaxCrossover);
      evaluate();
      return;
    case Operator::Reproduction:
      child.Copy(first);
      ++IndividualsEvaluated;  // processed, though its fitness is known
      return;
    case Operator::Mutation:
      child.Copy(first);
      child.Mutate();
      evaluate();
      return;
  }
}

}  // namespace

bool BreedSteadyState(Population& population, const BreedingSettings& settings,
                      const volatile std::sig_atomic_t* stop) {
  ParentSelector select(settings, population);
  for (std::uint32_t t = 0; t < population.PopulationSize; ++t) {
    if (stop != nullptr && *stop != 0) return false;
    const Operator op = DrawOperator(settings);
    select.Prepare();
    GP* first = &select.Select();
    GP* second = op == Operator::Crossover ? &select.Select() : nullptr;
    GP& victim =
        Tournament(population, settings.TournamentSize, /*best=*/false);
    if (&victim == first || &victim == second) continue;
    population.SumFitness -= victim.Fitness;
    Produce(victim, op, *first, second, population);
    population.SumFitness += victim.Fitness;
  }
  return true;
}

namespace {

bool BreedGenerational(Population& population, const BreedingSettings& settings,
                       const volatile std::sig_atomic_t* stop) {
  const std::uint32_t size = population.PopulationSize;
  Population next(population, Population::Blank{});
  std::uint32_t filled = 0;
  if (settings.Elitism > 0) {
    std::vector<std::uint32_t> ranking(size);
    for (std::uint32_t i = 0; i < size; ++i) ranking[i] = i;
    std::partial_sort(ranking.begin(), ranking.begin() + settings.Elitism,
                      ranking.end(), [&](std::uint32_t a, std::uint32_t b) {
                        return RanksBefore(population, a, b);
                      });
    for (; filled < settings.Elitism; ++filled) {
      next.Members[filled].Copy(population.Members[ranking[filled]]);
      ++IndividualsEvaluated;  // carried over, as a reproduction is
    }
  }
  ParentSelector select(settings, population);
  select.Prepare();
  // The new members are evaluated together once all are made: selection
  // reads only the old ones, and evaluation draws nothing.
  std::vector<GP*> unevaluated;
  for (; filled < size; ++filled) {
    if (stop != nullptr && *stop != 0) {
      GP::EvaluateAll(unevaluated.data(), unevaluated.size(),
                      population.Evaluations);
      return false;
    }
    const Operator op = DrawOperator(settings);
    const GP& first = select.Select();
    const GP* second = op == Operator::Crossover ? &select.Select() : nullptr;
    Produce(next.Members[filled], op, first, second, population, &unevaluated);
  }
  GP::EvaluateAll(unevaluated.data(), unevaluated.size(),
                  population.Evaluations);
  // The old members go with `next`.
  std::swap(population.Members, next.Members);
  population.ComputeSumFitness();
  return true;
}

}  // namespace

bool BreedGeneration(Population& population, const BreedingSettings& settings,
                     const volatile std::sig_atomic_t* stop) {
  if (settings.Loop == BreedingLoop::Generational) {
    return BreedGenerational(population, settings, stop);
  }
  // The kernel's own loop has a faster way of its own.
  if (settings == BreedingSettings{}) return population.Generate(stop);
  return BreedSteadyState(population, settings, stop);
}
