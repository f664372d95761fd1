#include "kernel/breeding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kernel/constants.h"
#include "kernel/gplrand.h"
#include "kernel/individual.h"
#include "kernel/nsga2.h"
#include "kernel/population.h"
#include "params/variables.h"

bool operator==(const BreedingSettings& a, const BreedingSettings& b) {
  return a.Loop == b.Loop && a.Selection == b.Selection &&
         a.TournamentSize == b.TournamentSize && a.Crossover == b.Crossover &&
         a.Reproduction == b.Reproduction && a.Mutation == b.Mutation &&
         a.Elitism == b.Elitism && a.FunctionPoints == b.FunctionPoints &&
         a.Offspring == b.Offspring && a.CrossoverTries == b.CrossoverTries &&
         a.CopyOnFailure == b.CopyOnFailure && a.MinCreation == b.MinCreation &&
         a.MaxLength == b.MaxLength && a.MaxDepth == b.MaxDepth &&
         a.Parsimony == b.Parsimony && a.Creation == b.Creation &&
         a.ConstantMutation == b.ConstantMutation;
}

bool operator!=(const BreedingSettings& a, const BreedingSettings& b) {
  return !(a == b);
}

const char* const BreedingKeys[BreedingKeyCount] = {"loop",
                                                    "selection",
                                                    "tournament",
                                                    "crossover",
                                                    "reproduction",
                                                    "mutation",
                                                    "elitism",
                                                    "function-points",
                                                    "offspring",
                                                    "crossover-tries",
                                                    "copy-on-failure",
                                                    "min-creation",
                                                    "max-length",
                                                    "max-depth",
                                                    "parsimony",
                                                    "creation",
                                                    "constant-mutation"};

namespace {

constexpr std::uint32_t LargestTournament = 1000000;
constexpr std::uint32_t LargestTries = 1000000;
// function-points' word for Gene::ChooseFunctionNode's rule.
constexpr const char* TenTriesWord = "tries";
constexpr int RateDecimals = 9;

// The words of the loops and the schemes, in the order of their enums.
const std::vector<std::string> LoopWords = {"steady", "generational", "nsga2"};
const std::vector<std::string> SchemeWords = {
    "tournament", "proportionate", "overselection", "tournament-lexicographic"};
const std::vector<std::string> CreationWords = {"ramp", "random"};
const std::vector<std::string> CopyWords = {"both", "failed"};

constexpr std::uint32_t LargestLength = 1000000000;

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

// A finite decimal of at least 0 in plain or exponent form: "0.001",
// "1e-4".
bool ReadPenalty(const std::string& text, double& value) {
  if (text.empty() || text.size() > 40) return false;
  for (char c : text) {
    if ((c < '0' || c > '9') && c != '.' && c != 'e' && c != 'E' && c != '-' &&
        c != '+') {
      return false;
    }
  }
  if (text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  const double read = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(read) || read < 0) {
    return false;
  }
  value = read;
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
  if (key == "crossover" || key == "reproduction" || key == "mutation" ||
      key == "constant-mutation") {
    std::uint32_t& rate = key == "crossover"      ? settings.Crossover
                          : key == "reproduction" ? settings.Reproduction
                          : key == "mutation"     ? settings.Mutation
                                                  : settings.ConstantMutation;
    if (!ReadRate(value, rate)) {
      return Refusal(key, value,
                     "a decimal from 0 to 1 with at most 9 decimal places");
    }
    return "";
  }
  if (key == "function-points") {
    if (value == TenTriesWord) {
      settings.FunctionPoints = Gene::TenTries;
    } else if (!ReadRate(value, settings.FunctionPoints)) {
      return Refusal(key, value,
                     std::string(TenTriesWord) +
                         " or a decimal from 0 to 1 with at most 9 decimal "
                         "places");
    }
    return "";
  }
  if (key == "offspring") {
    if (!ReadWhole(value, 1, 2, settings.Offspring)) {
      return Refusal(key, value, "1 or 2");
    }
    return "";
  }
  if (key == "crossover-tries") {
    if (!ReadWhole(value, 0, LargestTries, settings.CrossoverTries)) {
      return Refusal(
          key, value,
          "a whole number from 0 to " + std::to_string(LargestTries));
    }
    return "";
  }
  if (key == "copy-on-failure") {
    if (!ReadWord(value, CopyWords, settings.CopyOnFailure)) {
      return Refusal(key, value, Alternatives(CopyWords));
    }
    return "";
  }
  if (key == "min-creation") {
    if (!ReadWhole(value, 1, MaxTreeDepth, settings.MinCreation)) {
      return Refusal(
          key, value,
          "a whole number from 1 to " + std::to_string(MaxTreeDepth));
    }
    return "";
  }
  if (key == "creation") {
    if (!ReadWord(value, CreationWords, settings.Creation)) {
      return Refusal(key, value, Alternatives(CreationWords));
    }
    return "";
  }
  if (key == "elitism") {
    if (!ReadWhole(value, 0, LargestRunCount, settings.Elitism)) {
      return Refusal(
          key, value,
          "a whole number from 0 to " + std::to_string(LargestRunCount));
    }
    return "";
  }
  if (key == "max-length") {
    if (!ReadWhole(value, 0, LargestLength, settings.MaxLength)) {
      return Refusal(key, value,
                     "0 (no limit) or a whole number of nodes up to " +
                         std::to_string(LargestLength));
    }
    return "";
  }
  if (key == "max-depth") {
    if (!ReadWhole(value, 0, MaxTreeDepth, settings.MaxDepth)) {
      return Refusal(key, value,
                     "0 (no limit) or a whole number of levels below the "
                     "root from 1 to " +
                         std::to_string(MaxTreeDepth));
    }
    return "";
  }
  if (key == "parsimony") {
    if (!ReadPenalty(value, settings.Parsimony)) {
      return Refusal(key, value, "a finite decimal of at least 0");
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
                            settings.Reproduction + settings.Mutation +
                            settings.ConstantMutation;
  if (sum != RateScale) {
    std::string sumText = sum > RateScale
                              ? "more than 1"
                              : RateText(static_cast<std::uint32_t>(sum));
    if (settings.ConstantMutation > 0) {
      return "crossover, reproduction, mutation and constant-mutation must "
             "sum to 1; crossover=" +
             RateText(settings.Crossover) +
             " reproduction=" + RateText(settings.Reproduction) +
             " mutation=" + RateText(settings.Mutation) +
             " constant-mutation=" + RateText(settings.ConstantMutation) +
             " sum to " + sumText;
    }
    return "crossover, reproduction and mutation must sum to 1; crossover=" +
           RateText(settings.Crossover) +
           " reproduction=" + RateText(settings.Reproduction) +
           " mutation=" + RateText(settings.Mutation) + " sum to " + sumText;
  }
  if (settings.Elitism > 0 && settings.Loop != BreedingLoop::Generational) {
    return "elitism=" + std::to_string(settings.Elitism) +
           ": elitism must be 0 with loop=" +
           LoopWords[static_cast<std::size_t>(settings.Loop)] +
           "; it keeps the best of each generational population";
  }
  if (settings.Loop == BreedingLoop::Nsga2 &&
      settings.Selection != SelectionScheme::Tournament) {
    return "selection=" +
           SchemeWords[static_cast<std::size_t>(settings.Selection)] +
           ": selection must be tournament with loop=nsga2, whose "
           "tournaments compare rank and crowding distance";
  }
  if (settings.Loop == BreedingLoop::Nsga2 && settings.Parsimony != 0) {
    return "parsimony=" + ShortestText(settings.Parsimony) +
           ": parsimony must be 0 with loop=nsga2, whose second objective is "
           "the length";
  }
  if (settings.Creation == CreationRule::Random &&
      (settings.MaxLength != 0 || settings.MaxDepth != 0)) {
    return "creation=random: the creation that draws each member whole keeps "
           "to MaxCreation alone; max-length and max-depth need "
           "creation=ramp";
  }
  if (settings.Offspring == 2 && settings.Loop != BreedingLoop::Generational) {
    return "offspring=2: offspring must be 1 with loop=steady; a steady-state "
           "birth overwrites one member";
  }
  if (settings.Elitism > 0 && settings.Elitism >= populationSize) {
    return "elitism=" + std::to_string(settings.Elitism) +
           ": elitism must be from 0 to " + std::to_string(populationSize - 1) +
           ", below the population size " + std::to_string(populationSize);
  }
  return "";
}

std::vector<std::pair<std::string, std::string>> BreedingTexts(
    const BreedingSettings& settings, bool every) {
  std::vector<std::pair<std::string, std::string>> texts = {
      {BreedingKeys[0], LoopWords[static_cast<std::size_t>(settings.Loop)]},
      {BreedingKeys[1],
       SchemeWords[static_cast<std::size_t>(settings.Selection)]},
      {BreedingKeys[2], std::to_string(settings.TournamentSize)},
      {BreedingKeys[3], RateText(settings.Crossover)},
      {BreedingKeys[4], RateText(settings.Reproduction)},
      {BreedingKeys[5], RateText(settings.Mutation)},
      {BreedingKeys[6], std::to_string(settings.Elitism)}};
  const BreedingSettings defaults;
  const auto later = [&](std::size_t key, bool isDefault, std::string text) {
    if (every || !isDefault) texts.emplace_back(BreedingKeys[key], text);
  };
  later(7, settings.FunctionPoints == defaults.FunctionPoints,
        settings.FunctionPoints == Gene::TenTries
            ? TenTriesWord
            : RateText(settings.FunctionPoints));
  later(8, settings.Offspring == defaults.Offspring,
        std::to_string(settings.Offspring));
  later(9, settings.CrossoverTries == defaults.CrossoverTries,
        std::to_string(settings.CrossoverTries));
  later(10, settings.CopyOnFailure == defaults.CopyOnFailure,
        CopyWords[static_cast<std::size_t>(settings.CopyOnFailure)]);
  later(11, settings.MinCreation == defaults.MinCreation,
        std::to_string(settings.MinCreation));
  later(12, settings.MaxLength == defaults.MaxLength,
        std::to_string(settings.MaxLength));
  later(13, settings.MaxDepth == defaults.MaxDepth,
        std::to_string(settings.MaxDepth));
  later(14, settings.Parsimony == defaults.Parsimony,
        ShortestText(settings.Parsimony));
  later(15, settings.Creation == defaults.Creation,
        CreationWords[static_cast<std::size_t>(settings.Creation)]);
  later(16, settings.ConstantMutation == defaults.ConstantMutation,
        RateText(settings.ConstantMutation));
  return texts;
}

std::string ShortestText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char text[64];
  const std::to_chars_result result =
      std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::uint32_t CrossoverDepthLimit(const BreedingSettings& settings,
                                  std::uint32_t maxCrossover) {
  return settings.MaxDepth != 0 && settings.MaxDepth < maxCrossover
             ? settings.MaxDepth
             : maxCrossover;
}

double SelectionFitness(const BreedingSettings& settings, const GP& member) {
  if (settings.Parsimony == 0) return member.Fitness;
  const double penalty = settings.Parsimony * member.Length;
  return CurrentOrder == FitnessOrder::LowerIsBetter ? member.Fitness + penalty
                                                     : member.Fitness - penalty;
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
  if (settings.ConstantMutation == RateScale) {
    return BirthOperator::ConstantMutation;
  }
  const double u = UnitDraw() * RateScale;
  if (u < settings.Crossover) return BirthOperator::Crossover;
  if (u < static_cast<double>(settings.Crossover) + settings.Reproduction) {
    return BirthOperator::Reproduction;
  }
  if (settings.ConstantMutation == 0 ||
      u < static_cast<double>(settings.Crossover) + settings.Reproduction +
              settings.Mutation) {
    return BirthOperator::Mutation;
  }
  return BirthOperator::ConstantMutation;
}

bool ConstantMutationOf(GP& gp) {
  const double scale = TheProblem().ConstantScale;
  bool held = false;
  const std::uint32_t nodes = gp.NodeCount();
  for (std::uint32_t i = 0; i < nodes; ++i) {
    Gene& node = gp.Nodes[i];
    if (node.IsFunction() || !IsPooled(node.Value)) continue;
    held = true;
    const double c = PooledValue(node.Value);
    const double z = StandardNormalQuantile((gplrand() + 0.5) / 243000);
    const double step = 0.1 * std::fabs(c) + 0.01 * scale;
    const double changed = c + step * z;
    if (std::isfinite(changed)) node.Value = PooledLabel(changed);
  }
  return held;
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

GP& Tournament(Population& population, const BreedingSettings& settings,
               bool best) {
  const bool lexicographic =
      settings.Selection == SelectionScheme::TournamentLexicographic;
  // True when `a` wins against `b` (or, for a replacement, is worse).
  const auto beats = [&](const GP& a, double aFitness, const GP& b,
                         double bFitness) {
    if (FitterThan(aFitness, bFitness)) return true;
    if (!lexicographic || aFitness != bFitness) return false;
    return a.Length < b.Length;
  };
  GP* choice = &population.RandomMember();
  double choiceFitness = SelectionFitness(settings, *choice);
  for (std::uint32_t i = 1; i < settings.TournamentSize; ++i) {
    GP* member = &population.RandomMember();
    const double fitness = SelectionFitness(settings, *member);
    if (best ? beats(*member, fitness, *choice, choiceFitness)
             : beats(*choice, choiceFitness, *member, fitness)) {
      choice = member;
      choiceFitness = fitness;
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
  if (settings_.Selection == SelectionScheme::Tournament ||
      settings_.Selection == SelectionScheme::TournamentLexicographic) {
    return;
  }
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
    const double weight =
        AdjustedFitness(SelectionFitness(settings_, population_.Members[i]));
    (inFittest_[i] ? fittest_ : rest_).Add(i, weight);
  }
}

GP& ParentSelector::Select() {
  switch (settings_.Selection) {
    case SelectionScheme::Tournament:
    case SelectionScheme::TournamentLexicographic:
      return Tournament(population_, settings_, /*best=*/true);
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
// and `sibling`, when given, crossover's second offspring; and evaluates
// them, or, with `unevaluated`, adds them there to be evaluated later.
void Produce(GP& child, Operator op, const GP& first, const GP* second,
             const Population& population, const BreedingSettings& settings,
             GP* sibling = nullptr, std::vector<GP*>* unevaluated = nullptr) {
  const auto evaluate = [&](GP& made) {
    if (unevaluated != nullptr) {
      unevaluated->push_back(&made);
    } else {
      made.Evaluate(population.Evaluations);
    }
  };
  switch (op) {
    case Operator::Crossover:
      child.CrossBy(first, *second,
                    CrossoverDepthLimit(settings, population.MaxCrossover),
                    {settings.FunctionPoints, settings.CrossoverTries,
                     settings.CopyOnFailure == CrossoverCopies::Failed},
                    sibling, settings.MaxLength);
      evaluate(child);
      if (sibling != nullptr) evaluate(*sibling);
      return;
    case Operator::Reproduction:
      child.Copy(first);
      ++IndividualsEvaluated;  // processed, though its fitness is known
      return;
    case Operator::Mutation:
      child.Copy(first);
      child.Mutate();
      evaluate(child);
      return;
    case Operator::ConstantMutation:
      child.Copy(first);
      if (ConstantMutationOf(child)) {
        evaluate(child);
      } else {
        ++IndividualsEvaluated;  // a copy with its fitness, as reproduction
      }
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
    GP& victim = Tournament(population, settings, /*best=*/false);
    if (&victim == first || &victim == second) continue;
    population.SumFitness -= victim.Fitness;
    Produce(victim, op, *first, second, population, settings);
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
  while (filled < size) {
    if (stop != nullptr && *stop != 0) {
      GP::EvaluateAll(unevaluated.data(), unevaluated.size(),
                      population.Evaluations);
      return false;
    }
    const Operator op = DrawOperator(settings);
    const GP& first = select.Select();
    const GP* second = op == Operator::Crossover ? &select.Select() : nullptr;
    // Both offspring of a crossover, unless the second has no room left.
    GP* sibling = op == Operator::Crossover && settings.Offspring == 2 &&
                          filled + 1 < size
                      ? &next.Members[filled + 1]
                      : nullptr;
    Produce(next.Members[filled], op, first, second, population, settings,
            sibling, &unevaluated);
    filled += sibling != nullptr ? 2 : 1;
  }
  GP::EvaluateAll(unevaluated.data(), unevaluated.size(),
                  population.Evaluations);
  // The old members go with `next`.
  std::swap(population.Members, next.Members);
  population.ComputeSumFitness();
  return true;
}

bool BreedNsga2(Population& population, const BreedingSettings& settings,
                const volatile std::sig_atomic_t* stop) {
  const std::uint32_t size = population.PopulationSize;
  std::vector<Objectives> points;
  points.reserve(std::size_t{2} * size);
  for (std::uint32_t i = 0; i < size; ++i) {
    points.push_back(ObjectivesOf(population.Members[i]));
  }
  const Crowding crowding = CrowdingOf(points);
  const auto members = population.Members;
  // True when member a wins a crowded tournament against member b.
  const auto beats = [&](const GP* a, const GP* b) {
    const auto i = static_cast<std::size_t>(a - members);
    const auto j = static_cast<std::size_t>(b - members);
    if (crowding.Rank[i] != crowding.Rank[j]) {
      return crowding.Rank[i] < crowding.Rank[j];
    }
    return crowding.Distance[i] > crowding.Distance[j];
  };
  const auto select = [&]() -> const GP& {
    const GP* choice = &population.RandomMember();
    for (std::uint32_t i = 1; i < settings.TournamentSize; ++i) {
      const GP* member = &population.RandomMember();
      if (beats(member, choice)) choice = member;
    }
    return *choice;
  };
  Population offspring(population, Population::Blank{});
  for (std::uint32_t filled = 0; filled < size; ++filled) {
    if (stop != nullptr && *stop != 0) return false;
    const Operator op = DrawOperator(settings);
    const GP& first = select();
    const GP* second = op == Operator::Crossover ? &select() : nullptr;
    Produce(offspring.Members[filled], op, first, second, population, settings);
  }
  for (std::uint32_t i = 0; i < size; ++i) {
    points.push_back(ObjectivesOf(offspring.Members[i]));
  }
  const std::vector<std::uint32_t> kept = Survivors(points, size);
  Population next(population, Population::Blank{});
  for (std::uint32_t i = 0; i < size; ++i) {
    next.Members[i].Copy(kept[i] < size ? population.Members[kept[i]]
                                        : offspring.Members[kept[i] - size]);
  }
  std::swap(population.Members, next.Members);
  population.ComputeSumFitness();
  return true;
}

}  // namespace

bool BreedGeneration(Population& population, const BreedingSettings& settings,
                     const volatile std::sig_atomic_t* stop) {
  if (settings.Loop == BreedingLoop::Nsga2) {
    return BreedNsga2(population, settings, stop);
  }
  if (settings.Loop == BreedingLoop::Generational) {
    return BreedGenerational(population, settings, stop);
  }
  // The kernel's own loop has a faster way of its own.
  if (settings == BreedingSettings{}) return population.Generate(stop);
  return BreedSteadyState(population, settings, stop);
}
