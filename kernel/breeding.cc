#include "kernel/breeding.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "kernel/constants.h"
#include "kernel/cross_choice.h"
#include "kernel/draw_ahead.h"
#include "kernel/gplrand.h"
#include "kernel/individual.h"
#include "kernel/modulo.h"
#include "kernel/nsga2.h"
#include "kernel/parallel.h"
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
// Has to agree with RateScale, which is 10 to this power: ReadRate pads to this many places and
// RateText writes this many.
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
      // The position in the list becomes the enum value, so "generational", at index 1, gives the
      // enumerator with value 1. When no word matches, `choice` keeps its old value.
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
    // The last word is tested for first, so a list of two has no comma: "steady or generational".
    if (i > 0) list += i + 1 == words.size() ? " or " : ", ";
    list += words[i];
  }
  return list;
}

// A whole number of at most ten digits from `low` to `high`.
bool ReadWhole(const std::string& text, std::uint32_t low, std::uint32_t high,
               std::uint32_t& value) {
  // Ten digits make at most 9,999,999,999, which the 64-bit `number` holds, so the range test
  // below sees the true value and not a wrapped one. Leading zeros count as digits: "007" reads as
  // 7.
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t number = 0;
  for (char c : text) {
    // Signs, spaces and points are refused here too, as no character but a digit gets through.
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
  // Without a point, `point` is npos and the whole text lands here. With several, only the first
  // splits: "0.2.5" leaves "2.5" as decimals, which fails the digit test below.
  const std::string whole = text.substr(0, point);
  const std::string decimals =
      point == std::string::npos ? "" : text.substr(point + 1);
  if (whole.empty() && decimals.empty()) return false;
  // The limit on decimals also keeps the padding length below from wrapping round, as it is an
  // unsigned subtraction.
  if (whole.size() > 1 || decimals.size() > RateDecimals) return false;
  // A point must be followed by a digit, so "1." is refused although "1" and ".5" are read.
  if (point != std::string::npos && decimals.empty()) return false;
  std::uint64_t value = 0;
  // Padding the decimals to nine places makes the digits a plain count of billionths, with no
  // floating-point rounding. "0.25" becomes "0250000000", which is 250000000; ".5" becomes
  // "500000000".
  for (char c :
       whole + decimals + std::string(RateDecimals - decimals.size(), '0')) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // One whole digit is let through above, so "1.5" arrives as 1500000000 and is refused here,
  // while "1.000" is exactly RateScale and passes.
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
  // Below RateScale there are at most nine digits, so the padding length cannot wrap; larger
  // values must not be passed in. For 50000000 the eight digits are padded to "050000000", then
  // stripped to "05", giving "0.05". Zero was returned above, so the stripping stops at a non-zero
  // digit.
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
  // Fitness is compared for inequality first, so that length decides only between equals, and the
  // index only between equals in both. The final index test gives such members a fixed order,
  // which keeps the choice of elites and of the fittest group repeatable.
  if (x.Fitness != y.Fitness) return FitterThan(x.Fitness, y.Fitness);
  if (x.Length != y.Length) return x.Length < y.Length;
  return a < b;
}

double AdjustedFitness(double fitness) {
  const double standardized = CurrentOrder == FitnessOrder::LowerIsBetter
                                  ? fitness
                                  : SuccessFitness() - fitness;
  // Tested before std::max, which would hand a NaN in its first argument straight back and spoil
  // every later running total of a wheel.
  if (std::isnan(standardized)) return 0;
  // An error of 3 weighs 1 / 4 = 0.25, and so does a score of 7 where success is 10. An infinite
  // error weighs 0.
  return 1 / (1 + std::max(standardized, 0.0));
}

namespace {

// UnitDraw's number from the draw r.
double UnitOf(std::uint32_t r) {
  constexpr double Range = 243000;
  return r / Range;
}

// DrawOperator with `unit()` for UnitDraw().
template <typename Unit>
BirthOperator OperatorBy(const BreedingSettings& settings, Unit unit) {
  if (settings.Crossover == RateScale) return BirthOperator::Crossover;
  if (settings.Reproduction == RateScale) return BirthOperator::Reproduction;
  if (settings.Mutation == RateScale) return BirthOperator::Mutation;
  if (settings.ConstantMutation == RateScale) {
    return BirthOperator::ConstantMutation;
  }
  const double u = unit() * RateScale;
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

// The constants ConstantMutationOf perturbs in `gp`, a draw each.
std::uint32_t PerturbedConstants(const GP& gp) {
  std::uint32_t count = 0;
  const std::uint32_t nodes = gp.NodeCount();
  for (std::uint32_t i = 0; i < nodes; ++i) {
    const Gene& node = gp.Nodes[i];
    if (!node.IsFunction() && IsPooled(node.Value)) ++count;
  }
  return count;
}

// ConstantMutationOf with `draw()` for gplrand().
template <typename Draw>
bool ConstantMutationBy(GP& gp, Draw draw) {
  const double scale = TheProblem().ConstantScale;
  bool held = false;
  const std::uint32_t nodes = gp.NodeCount();
  for (std::uint32_t i = 0; i < nodes; ++i) {
    Gene& node = gp.Nodes[i];
    if (node.IsFunction() || !IsPooled(node.Value)) continue;
    held = true;
    const double c = PooledValue(node.Value);
    const double z = StandardNormalQuantile((draw() + 0.5) / 243000);
    const double step = 0.1 * std::fabs(c) + 0.01 * scale;
    const double changed = c + step * z;
    if (std::isfinite(changed)) node.Value = PooledLabel(changed);
  }
  return held;
}

}  // namespace

BirthOperator DrawOperator(const BreedingSettings& settings) {
  return OperatorBy(settings, UnitDraw);
}

bool ConstantMutationOf(GP& gp) { return ConstantMutationBy(gp, gplrand); }

GP& Tournament(Population& population, std::uint32_t size, bool best) {
  // The first draw is taken outside the loop, which starts at 1, so `size` draws are made in all.
  // Members are drawn independently, so the same one can come up more than once.
  GP* choice = &population.RandomMember();
  for (std::uint32_t i = 1; i < size; ++i) {
    GP* member = &population.RandomMember();
    // Swapping the arguments turns the search for the best into one for the worst. A draw that is
    // no better (or no worse) than the current choice does not displace it.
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

double UnitDraw() { return UnitOf(gplrand()); }

void ParentSelector::Wheel::Clear() {
  Members.clear();
  Running.clear();
}

void ParentSelector::Wheel::Add(std::uint32_t member, double weight) {
  Members.push_back(member);
  // Weights must not be negative: Spin searches the running totals by bisection, which needs them
  // in ascending order. AdjustedFitness gives 0 to 1.
  Running.push_back((Running.empty() ? 0.0 : Running.back()) + weight);
}

// Needs at least one member, as it reads the last running total. With weights 1, 0 and 3 the
// totals are 1, 1 and 4; u = 0.25 gives 1, the first total above it is the third, and the member
// of weight 0 is passed over.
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
  // Should rounding leave no total above the target, the search ends past the last entry, and the
  // bound brings it back to the last member.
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

// Makes `child` the offspring of `first` (and `second`, for crossover);
// true when it is to be evaluated, false for a copy that keeps its fitness
// (counted as processed).
bool Breed(GP& child, Operator op, const GP& first, const GP* second,
           const Population& population, const BreedingSettings& settings) {
  switch (op) {
    case Operator::Crossover:
      child.CrossBy(first, *second,
                    CrossoverDepthLimit(settings, population.MaxCrossover),
                    {settings.FunctionPoints, settings.CrossoverTries,
                     settings.CopyOnFailure == CrossoverCopies::Failed},
                    nullptr, settings.MaxLength);
      return true;
    case Operator::Reproduction:
      child.Copy(first);
      break;
    case Operator::Mutation:
      child.Copy(first);
      child.Mutate();
      return true;
    case Operator::ConstantMutation:
      child.Copy(first);
      if (ConstantMutationOf(child)) return true;
      // A copy with its fitness, as reproduction.
      break;
  }
  ++IndividualsEvaluated;  // processed, though its fitness is known
  return false;
}

// Makes `child` the offspring of `first` (and `second`, for crossover) and
// evaluates it.
void Produce(GP& child, Operator op, const GP& first, const GP* second,
             const Population& population, const BreedingSettings& settings) {
  if (Breed(child, op, first, second, population, settings)) {
    child.Evaluate(population.Evaluations);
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

// What a generation's choices of parents and crossover points read of the
// old members, made on the threads before the choices: each member's
// selection fitness (and length), its depth bound and which of its first
// 128 nodes are function nodes, and per node of its tree its depth, its
// subtree's height and its subtree's size, so that the choices, made in order
// on one thread, read a few bytes per draw instead of the members' records and
// trees. For members of one tree, none deeper than 255.
class MemberProfile {
  struct Hot;

 public:
  // A node's depth and, below it, its subtree's height.
  struct Levels {
    std::uint8_t Depth;
    std::uint8_t Height;
  };

  // A member's tree for cross_choice::Choose, drawing through `Draws`.
  template <typename Draws>
  struct Points {
    Draws* Draw;
    const Hot* Member;
    const Gene* const* Root;  // where the member's tree is
    const Levels* Level;
    const std::uint16_t* Sizes;
    // Gene::ChooseFunctionNode's draws and answer, from the profile.
    std::uint32_t Choose(std::uint32_t& depth) const {
      std::uint32_t at = 0;
      for (int i = 0; i < FunctionNodeTries; ++i) {
        at = Draw->Next() % Member->Nodes;
        if (Member->IsFunction(at, Root)) break;
      }
      depth = Level[at].Depth;
      return at;
    }
    std::uint32_t Size(std::uint32_t at) const {
      const std::uint32_t size = Sizes[at];
      return size != LargeSize ? size : (*Root)[at].Size;
    }
    // The greatest depth among the nodes from `first` to before `last`.
    std::uint32_t Deepest(std::uint32_t first, std::uint32_t last) const {
      std::uint32_t deepest = 0;
      for (std::uint32_t k = first; k < last; ++k) {
        if (Level[k].Depth > deepest) deepest = Level[k].Depth;
      }
      return deepest;
    }
    // Below the node at `at`, its subtree's deepest node.
    std::uint32_t Height(std::uint32_t at) const { return Level[at].Height; }
    // The deepest node not below `at`, `at` itself counted.
    std::uint32_t HeightExcept(std::uint32_t at) const {
      const std::uint32_t outside =
          std::max(Deepest(0, at), Deepest(at + Size(at), Member->Nodes));
      return std::max(outside, std::uint32_t{Level[at].Depth});
    }
    std::uint32_t Nodes() const { return Member->Nodes; }
    std::uint32_t Bound() const { return Member->Bound; }
  };

  MemberProfile(const Population& population, const BreedingSettings& settings)
      : fitness_(population.PopulationSize),
        hot_(population.PopulationSize),
        roots_(population.PopulationSize),
        length_(population.PopulationSize) {
    const GP* const members = population.Members;
    const std::uint32_t size = population.PopulationSize;
    std::atomic<bool> unfit{false};
    ParallelFor(size, [&](std::size_t i) {
      const GP& member = members[i];
      if (member.TreeCount != 1) {
        unfit.store(true, std::memory_order_relaxed);
        return;
      }
      roots_[i] = member.Nodes;
      hot_[i].Bound = member.DepthBound;
      fitness_[i] = SelectionFitness(settings, member);
      hot_[i].Nodes = member.Nodes[0].Size;
      length_[i] = member.Length;
    });
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < size && !unfit.load(); ++i) {
      hot_[i].First = static_cast<std::uint32_t>(total);
      total += hot_[i].Nodes;
    }
    if (unfit.load() || total > 0xFFFFFFFFu) {
      usable_ = false;
      return;
    }
    // Every entry is written below.
    levels_.reset(new Levels[total]);
    sizes_.reset(new std::uint16_t[total]);
    ParallelFor(size, [&](std::size_t i) {
      Hot& hot = hot_[i];
      const Gene* root = members[i].Nodes;
      Levels* levels = levels_.get() + hot.First;
      std::uint16_t* sizes = sizes_.get() + hot.First;
      std::uint64_t functions[2] = {0, 0};
      // The open subtrees, deepest last: a node's depth is the number of
      // them that it lies within. A subtree's height is known when it
      // closes, from the deepest node it held.
      struct Open {
        std::uint32_t End;      // after its last node
        std::uint32_t At;       // its root
        std::uint32_t Deepest;  // depth of its deepest node so far
      };
      thread_local std::vector<Open> ends;
      std::size_t open = 0;
      const auto close = [&] {
        const Open& closed = ends[--open];
        levels[closed.At].Height =
            static_cast<std::uint8_t>(closed.Deepest - levels[closed.At].Depth);
        if (open > 0) {
          ends[open - 1].Deepest =
              std::max(ends[open - 1].Deepest, closed.Deepest);
        }
      };
      for (std::uint32_t at = 0; at < hot.Nodes; ++at) {
        while (open > 0 && ends[open - 1].End <= at) close();
        if (open > DeepestRecorded) {
          unfit.store(true, std::memory_order_relaxed);
          return;
        }
        const std::uint32_t nodes = root[at].Size;
        const auto depth = static_cast<std::uint32_t>(open);
        levels[at].Depth = static_cast<std::uint8_t>(depth);
        sizes[at] = static_cast<std::uint16_t>(std::min(nodes, LargeSize));
        if (nodes == 1) {
          levels[at].Height = 0;
          if (open > 0) {
            ends[open - 1].Deepest = std::max(ends[open - 1].Deepest, depth);
          }
          continue;
        }
        if (at < 128) functions[at / 64] |= std::uint64_t{1} << (at % 64);
        if (open == ends.size()) ends.push_back({});
        ends[open++] = {at + nodes, at, depth};
      }
      while (open > 0) close();
      hot.Functions[0] = functions[0];
      hot.Functions[1] = functions[1];
    });
    usable_ = !unfit.load();
  }

  // Whether every member could be profiled: one tree each, none deeper
  // than the profile records.
  bool Usable() const { return usable_; }

  template <typename Draws>
  Points<Draws> Of(std::uint32_t index, Draws& draws) const {
    const Hot& hot = hot_[index];
    return {&draws, &hot, &roots_[index], levels_.get() + hot.First,
            sizes_.get() + hot.First};
  }

  // Asks for what Of and the choices read of member `index` beyond its
  // tournament's line.
  void Prefetch(std::uint32_t index) const {
    __builtin_prefetch(&hot_[index]);
    const Hot& hot = hot_[index];
    const char* levels =
        reinterpret_cast<const char*>(levels_.get() + hot.First);
    __builtin_prefetch(levels);
    if (hot.Nodes > 32) __builtin_prefetch(levels + 64);
  }

  // Tournament(population, settings, true) on the profile, drawing through
  // `draws`: the member's index.
  template <typename Draws>
  std::uint32_t Tournament(const BreedingSettings& settings,
                           const Modulo& members, Draws& draws) const {
    const bool lexicographic =
        settings.Selection == SelectionScheme::TournamentLexicographic;
    std::uint32_t choice = members(draws.Next());
    double choiceFitness = fitness_[choice];
    for (std::uint32_t i = 1; i < settings.TournamentSize; ++i) {
      const std::uint32_t member = members(draws.Next());
      const double fitness = fitness_[member];
      if (FitterThan(fitness, choiceFitness) ||
          (lexicographic && fitness == choiceFitness &&
           length_[member] < length_[choice])) {
        choice = member;
        choiceFitness = fitness;
      }
    }
    return choice;
  }

 private:
  static constexpr int FunctionNodeTries = 10;
  // The deepest node the profile records.
  static constexpr std::size_t DeepestRecorded = 0xFF;
  // A subtree's size in sizes_ when it is that or more: the tree tells.
  static constexpr std::uint32_t LargeSize = 0xFFFF;

  // What a choice of points reads most of a member: which of its first 128
  // nodes are function nodes.
  struct alignas(32) Hot {
    std::uint32_t First;  // its first node's entry in levels_ and sizes_
    std::uint32_t Nodes;  // of its tree
    std::uint32_t Bound;  // its DepthBound
    std::uint64_t Functions[2];
    // `root`: where the member's tree is, read only past node 127.
    bool IsFunction(std::uint32_t at, const Gene* const* root) const {
      return at < 128 ? ((Functions[at / 64] >> (at % 64)) & 1) != 0
                      : (*root)[at].IsFunction();
    }
  };
  std::vector<double> fitness_;  // SelectionFitness, for the tournaments
  std::vector<Hot> hot_;
  std::vector<const Gene*> roots_;  // the members' trees
  std::vector<std::uint32_t> length_;
  std::unique_ptr<Levels[]> levels_;        // per node
  std::unique_ptr<std::uint16_t[]> sizes_;  // per node, its subtree's size
  bool usable_ = true;
};

// One member of a generational population as the choices made it, to be
// built from the old members (which stay as they are meanwhile) and then
// evaluated, on the threads.
struct Birth {
  enum class Kind : std::uint8_t { Copy, Crossover, Mutation, Constants };
  Kind What = Kind::Copy;
  bool Sibling = false;  // crossover's second offspring in the next member
  std::uint32_t Member = 0;
  const GP* First = nullptr;
  const GP* Second = nullptr;
  GP::CrossChoice Cross;
  GP::MutationChoice Mutation;
  // Constant mutation's draws: `Draws` of them from `DrawsAt` on in the
  // generation's list.
  std::uint32_t DrawsAt = 0;
  std::uint32_t Draws = 0;
};

// The draws of the generation's constant mutations, in order.
using ConstantDraws = std::vector<std::uint32_t>;

// Builds the member `birth` plans into `next`.
void Build(const Birth& birth, Population& next, const ConstantDraws& draws) {
  GP& child = next.Members[birth.Member];
  switch (birth.What) {
    case Birth::Kind::Copy:
      child.Copy(*birth.First);
      return;
    case Birth::Kind::Crossover:
      child.MakeCross(
          *birth.First, *birth.Second, birth.Cross,
          birth.Sibling ? &next.Members[birth.Member + 1] : nullptr);
      return;
    case Birth::Kind::Mutation:
      child.Copy(*birth.First);
      child.Apply(birth.Mutation);
      return;
    case Birth::Kind::Constants: {
      child.Copy(*birth.First);
      const std::uint32_t* draw = draws.data() + birth.DrawsAt;
      ConstantMutationBy(child, [&draw] { return *draw++; });
      return;
    }
  }
}

// The nodes of the member `birth` builds (its sibling's, when `sibling`),
// as near as the plan tells before it is built: a mutant's count is its
// parent's.
std::uint32_t PlannedNodes(const Birth& birth, bool sibling) {
  if (birth.What != Birth::Kind::Crossover) return birth.First->NodeCount();
  const GP& receiving = sibling ? *birth.Second : *birth.First;
  if (sibling ? birth.Cross.SiblingCopies : birth.Cross.Copies) {
    return receiving.NodeCount();
  }
  const Gene* a = birth.First->Tree(birth.Cross.Tree) + birth.Cross.Receiving;
  const Gene* b = birth.Second->Tree(birth.Cross.Tree) + birth.Cross.Donor;
  // The receiving parent's nodes, less the replaced subtree, with the
  // grafted one.
  return receiving.NodeCount() - (sibling ? b : a)->Size +
         (sibling ? a : b)->Size;
}

// Before the births from `first` to before `last` are built into `next`,
// hands the blocks of nodes of the members they build round among those
// members by size, the most nodes to the largest block, so that blocks kept
// from a generation before mostly fit without being replaced. The members
// are left without trees.
void MatchBlocks(const Birth* first, const Birth* last, Population& next) {
  thread_local std::vector<std::uint64_t> needs;
  thread_local std::vector<std::uint64_t> blocks;
  thread_local std::vector<std::pair<Gene*, std::uint32_t>> held;
  needs.clear();
  blocks.clear();
  held.clear();
  const std::uint32_t low = first->Member;
  // The parents lie anywhere: their records are asked for 16 births ahead,
  // and then the nodes they point to, read for the counts and the
  // building, 8 ahead.
  constexpr std::ptrdiff_t RecordsAhead = 16;
  constexpr std::ptrdiff_t NodesAhead = 8;
  for (const Birth* birth = first;
       birth != last && birth - first < RecordsAhead; ++birth) {
    __builtin_prefetch(birth->First);
    if (birth->Second != nullptr) __builtin_prefetch(birth->Second);
  }
  for (const Birth* birth = first; birth != last; ++birth) {
    if (last - birth > RecordsAhead) {
      const Birth& later = birth[RecordsAhead];
      __builtin_prefetch(later.First);
      if (later.Second != nullptr) __builtin_prefetch(later.Second);
    }
    if (last - birth > NodesAhead) {
      const Birth& later = birth[NodesAhead];
      __builtin_prefetch(later.First->Nodes);
      if (later.What == Birth::Kind::Crossover) {
        __builtin_prefetch(later.First->Nodes + later.Cross.Receiving);
        __builtin_prefetch(later.Second->Nodes);
        __builtin_prefetch(later.Second->Nodes + later.Cross.Donor);
      }
    }
    for (std::uint32_t m = 0; m < (birth->Sibling ? 2u : 1u); ++m) {
      needs.push_back(std::uint64_t{PlannedNodes(*birth, m == 1)} << 32 |
                      (birth->Member + m - low));
    }
  }
  for (std::uint32_t k = 0; k < needs.size(); ++k) {
    GP& member = next.Members[low + k];
    blocks.push_back(std::uint64_t{member.Capacity} << 32 | k);
    held.emplace_back(member.Nodes, member.Capacity);
  }
  std::sort(needs.begin(), needs.end());
  std::sort(blocks.begin(), blocks.end());
  for (std::size_t k = 0; k < needs.size(); ++k) {
    GP& member = next.Members[low + (needs[k] & 0xFFFFFFFFu)];
    const auto& block = held[blocks[k] & 0xFFFFFFFFu];
    member.Nodes = block.first;
    member.Capacity = block.second;
    member.TreeCount = 0;
    member.Length = 0;
    // A block too small grows with room to spare, as the trees grow from
    // one generation to the next.
    const auto nodes = static_cast<std::uint32_t>(needs[k] >> 32);
    if (member.Capacity < nodes) member.Reserve(nodes + nodes / 2, "GP::Cross");
  }
}

// Births a piece of the building on the threads takes: at most
// LargestPiece, and small enough for eight pieces a thread, so that a few
// births of costly evaluations still share out evenly.
constexpr std::size_t LargestPiece = 64;
std::size_t BirthsPerPiece(std::size_t births) {
  return std::clamp<std::size_t>(births / (8 * std::size_t{ThreadsAtMost()}), 1,
                                 LargestPiece);
}

// The evaluations of a generation's pieces, counted as they are built.
struct Tally {
  std::atomic<std::uint64_t> Individuals{0};
  std::atomic<std::uint64_t> Nodes{0};
};

// Builds the members that the births from `first` to before `last` plan
// into `next` and, when `measure`, evaluates those that need it
// (crossover's offspring and mutants), each right after it is built,
// counting them in `tally`.
void BuildPiece(const Birth* first, const Birth* last, Population& next,
                const ConstantDraws& draws, std::uint32_t evaluations,
                bool measure, Tally& tally) {
  MatchBlocks(first, last, next);
  std::uint64_t individuals = 0;
  std::uint64_t nodes = 0;
  for (const Birth* birth = first; birth != last; ++birth) {
    Build(*birth, next, draws);
    if (!measure || birth->What == Birth::Kind::Copy) continue;
    for (std::uint32_t m = 0; m < (birth->Sibling ? 2u : 1u); ++m) {
      GP& child = next.Members[birth->Member + m];
      ImproveProgram(child);
      child.Fitness = MeasureFitness(child, evaluations);
      ++individuals;
      nodes += EvaluatedNodeCount(child);
    }
  }
  tally.Individuals.fetch_add(individuals, std::memory_order_relaxed);
  tally.Nodes.fetch_add(nodes, std::memory_order_relaxed);
}

// After the births were built without being measured (a problem that does
// not measure concurrently), evaluates those that need it in the order of
// the births.
void EvaluateBuilt(const std::vector<Birth>& births, Population& next,
                   std::uint32_t evaluations) {
  std::vector<GP*> unevaluated;
  unevaluated.reserve(births.size());
  for (const Birth& birth : births) {
    if (birth.What == Birth::Kind::Copy) continue;
    unevaluated.push_back(&next.Members[birth.Member]);
    if (birth.Sibling) unevaluated.push_back(&next.Members[birth.Member + 1]);
  }
  GP::EvaluateAll(unevaluated.data(), unevaluated.size(), evaluations);
}

// Builds the planned members into `next` on the threads and evaluates those
// that need it, each right after it is built where the problem measures
// concurrently, else afterwards in the order of the births; the counts of
// evaluations are added up here. The results are those of building and
// evaluating them in turn.
void BuildBirths(const std::vector<Birth>& births, Population& next,
                 const ConstantDraws& draws, std::uint32_t evaluations) {
  const bool measure = TheProblem().MeasuresConcurrently();
  const std::size_t piece = BirthsPerPiece(births.size());
  const std::size_t pieces = (births.size() + piece - 1) / piece;
  Tally tally;
  ParallelFor(pieces, [&](std::size_t p) {
    const Birth* first = births.data() + p * piece;
    const Birth* last =
        births.data() + std::min(births.size(), (p + 1) * piece);
    BuildPiece(first, last, next, draws, evaluations, measure, tally);
  });
  if (!measure) {
    EvaluateBuilt(births, next, evaluations);
    return;
  }
  IndividualsEvaluated += tally.Individuals.load();
  NodesEvaluated += tally.Nodes.load();
}

// Whether every choice of a generational birth can read a MemberProfile:
// tournaments, and crossover by Cross's own rule with one offspring or
// reproduction, on members of one tree.
bool ChoosesFromProfile(const BreedingSettings& settings) {
  return TreesPerGP == 1 && settings.Mutation == 0 &&
         settings.ConstantMutation == 0 &&
         (settings.Selection == SelectionScheme::Tournament ||
          settings.Selection == SelectionScheme::TournamentLexicographic) &&
         (settings.Crossover == 0 ||
          (settings.FunctionPoints == Gene::TenTries &&
           settings.CrossoverTries == 0 && settings.Offspring == 1));
}

// The births from `filled` on, as BreedGenerational's loop plans them, from
// the profile and with the draws computed ahead. False when `stop` ended
// it before a birth.
template <typename Publish>
bool PlanFromProfile(const Population& population,
                     const BreedingSettings& settings,
                     const MemberProfile& profile, std::uint32_t filled,
                     std::uint32_t maxDepth, DrawAhead& draws,
                     std::vector<Birth>& births,
                     const volatile std::sig_atomic_t* stop, Publish publish) {
  const std::uint32_t size = population.PopulationSize;
  const Modulo members(size);
  const auto unit = [&draws] { return UnitOf(draws.Next()); };
  const std::uint32_t wakeAt = size - size / 32;
  for (; filled < size; ++filled) {
    if (stop != nullptr && *stop != 0) return false;
    if (filled == wakeAt) WakeThreads();
    const Operator op = OperatorBy(settings, unit);
    Birth birth;
    birth.Member = filled;
    const std::uint32_t first = profile.Tournament(settings, members, draws);
    birth.First = &population.Members[first];
    if (op == Operator::Crossover) {
      profile.Prefetch(first);
      const std::uint32_t second = profile.Tournament(settings, members, draws);
      profile.Prefetch(second);
      birth.What = Birth::Kind::Crossover;
      birth.Second = &population.Members[second];
      const std::uint32_t t = draws.Next() % TreesPerGP;
      birth.Cross = cross_choice::Choose(t, profile.Of(first, draws),
                                         profile.Of(second, draws), maxDepth,
                                         settings.MaxLength);
    } else {
      ++IndividualsEvaluated;  // processed, though its fitness is known
    }
    births.push_back(birth);
    publish(births.size());
  }
  return true;
}

// Draws for planning the births from `filled` on: two tournaments and a
// few draws for each crossover point, with room to spare, in batches of at
// most LargestDrawBatch; the draws not taken are as if never made.
std::size_t PlanDrawBatch(const BreedingSettings& settings, std::uint32_t size,
                          std::uint32_t filled) {
  constexpr std::uint64_t LargestDrawBatch = std::uint64_t{1} << 20;
  return static_cast<std::size_t>(std::min(
      LargestDrawBatch,
      (2 * std::uint64_t{settings.TournamentSize} + 8) * (size - filled)));
}

// Plans the births from `filled` on from the profile, as PlanFromProfile
// does, on the calling thread, while the other threads build and evaluate those
// planned so far a piece at a time, as BuildBirths does, so that building
// overlaps planning; the thread that plans builds too once it is done. The
// births planned before `filled` (the elite) are in `births`. False when
// `stop` ended the plan before a birth; what was planned is built either
// way.
bool PlanAndBuild(const Population& population,
                  const BreedingSettings& settings,
                  const MemberProfile& profile, std::uint32_t filled,
                  std::uint32_t maxDepth, std::vector<Birth>& births,
                  Population& next, std::uint32_t evaluations,
                  const volatile std::sig_atomic_t* stop) {
  const std::uint32_t size = population.PopulationSize;
  // Kept from one generation to the next on this thread, so that the room
  // of its draws is not mapped again each time; finished whatever happens.
  thread_local std::unique_ptr<DrawAhead> kept;
  const std::size_t batch = PlanDrawBatch(settings, size, filled);
  if (kept == nullptr || kept->Batch() != batch) {
    kept = std::make_unique<DrawAhead>(batch);
  }
  DrawAhead& draws = *kept;
  // The first batch before the threads start, so that it is computed on
  // all of them.
  draws.Ready();
  births.reserve(size);  // never moved while the threads read it
  const Birth* const planned = births.data();
  const bool measure = TheProblem().MeasuresConcurrently();
  const ConstantDraws none;
  Tally tally;
  struct alignas(64) Line {
    std::atomic<std::size_t> Value{0};
  };
  Line published;  // births planned and readable
  Line finished;   // 1 once the plan is done, `published` final
  Line claimed;    // pieces taken
  Line planner;    // 1 once the plan is begun
  // Births are published a few at a time: each publication costs the
  // threads that wait for it a cache miss.
  const std::size_t piece = BirthsPerPiece(size);
  bool whole = true;
  // The calling thread plans, as every draw is its own; it always takes a
  // piece of this work, since the other threads, each holding one while
  // they wait for the plan, are fewer than the pieces.
  ParallelFor(ThreadsAtMost(), [&](std::size_t) {
    if (WorkerIndex() == 0 && planner.Value.exchange(1) == 0) {
      try {
        whole = PlanFromProfile(population, settings, profile, filled, maxDepth,
                                draws, births, stop, [&](std::size_t count) {
                                  if (count % piece == 0) {
                                    published.Value.store(
                                        count, std::memory_order_release);
                                  }
                                });
        draws.Finish();
      } catch (...) {
        draws.Finish();
        published.Value.store(births.size(), std::memory_order_release);
        finished.Value.store(1, std::memory_order_release);
        throw;
      }
      published.Value.store(births.size(), std::memory_order_release);
      finished.Value.store(1, std::memory_order_release);
    }
    for (;;) {
      const std::size_t p = claimed.Value.fetch_add(1);
      const std::size_t first = p * piece;
      const std::size_t end = first + piece;
      std::size_t last = 0;
      for (unsigned spins = 0;; ++spins) {
        const bool done = finished.Value.load(std::memory_order_acquire) != 0;
        last = published.Value.load(std::memory_order_acquire);
        if (last >= end) {
          last = end;
          break;
        }
        if (done) break;
        if (spins < 256) {
#if defined(__x86_64__) || defined(__i386__)
          __builtin_ia32_pause();
#endif
        } else {
          std::this_thread::yield();
        }
      }
      if (first >= last) return;
      BuildPiece(planned + first, planned + last, next, none, evaluations,
                 measure, tally);
    }
  });
  if (!measure) {
    EvaluateBuilt(births, next, evaluations);
  } else {
    IndividualsEvaluated += tally.Individuals.load();
    NodesEvaluated += tally.Nodes.load();
  }
  return whole;
}

bool BreedGenerational(Population& population, const BreedingSettings& settings,
                       const volatile std::sig_atomic_t* stop) {
  const std::uint32_t size = population.PopulationSize;
  const bool parallel = ThreadsAtMost() > 1 && !InParallel();
  // The profile is made on the threads first.
  if (parallel) WakeThreads();
  // On several threads the members are built into those of the generation
  // before last, whose blocks serve again; on one, into new ones.
  std::optional<Population> made;
  if (parallel) {
    made.emplace(population, Population::Reusing{});
  } else {
    made.emplace(population, Population::Blank{});
  }
  Population& next = *made;
  // Every draw and choice is made here, in order, on this thread. On one
  // thread each member is built at once, while its parents are in the
  // cache, and evaluated with the others at the end; on several, the
  // members are planned first, then built and evaluated from the plan on
  // the threads: selection and the choices read only the old members, and
  // building and evaluation draw nothing. The threads are woken a little
  // before the plan is done.
  const std::uint32_t wakeAt = size - size / 32;
  std::vector<Birth> births;
  ConstantDraws constantDraws;
  std::vector<GP*> unevaluated;
  if (parallel) {
    births.reserve(size);
  } else {
    unevaluated.reserve(size);
  }
  const auto add = [&](const Birth& birth) {
    if (parallel) {
      births.push_back(birth);
      return;
    }
    Build(birth, next, constantDraws);
    if (birth.What == Birth::Kind::Copy) return;
    unevaluated.push_back(&next.Members[birth.Member]);
    if (birth.Sibling) unevaluated.push_back(&next.Members[birth.Member + 1]);
  };
  std::uint32_t filled = 0;
  if (settings.Elitism > 0) {
    std::vector<std::uint32_t> ranking(size);
    for (std::uint32_t i = 0; i < size; ++i) ranking[i] = i;
    std::partial_sort(ranking.begin(), ranking.begin() + settings.Elitism,
                      ranking.end(), [&](std::uint32_t a, std::uint32_t b) {
                        return RanksBefore(population, a, b);
                      });
    for (; filled < settings.Elitism; ++filled) {
      Birth elite;
      elite.Member = filled;
      elite.First = &population.Members[ranking[filled]];
      add(elite);
      ++IndividualsEvaluated;  // carried over, as a reproduction is
    }
  }
  const std::uint32_t maxDepth =
      CrossoverDepthLimit(settings, population.MaxCrossover);
  bool stopped = false;
  bool planned = false;
  bool built = false;
  // On several threads the choices read a profile of the old members made
  // on the threads, and draws computed there ahead, where they can.
  if (parallel && ChoosesFromProfile(settings)) {
    const MemberProfile profile(population, settings);
    if (profile.Usable()) {
      planned = true;
      built = true;
      stopped = !PlanAndBuild(population, settings, profile, filled, maxDepth,
                              births, next, population.Evaluations, stop);
    }
  }
  if (!planned) {
    ParentSelector select(settings, population);
    select.Prepare();
    const GP::CrossoverRule rule{
        settings.FunctionPoints, settings.CrossoverTries,
        settings.CopyOnFailure == CrossoverCopies::Failed};
    while (filled < size) {
      if (stop != nullptr && *stop != 0) {
        stopped = true;
        break;
      }
      if (parallel && filled == wakeAt) WakeThreads();
      const Operator op = DrawOperator(settings);
      Birth birth;
      birth.Member = filled;
      birth.First = &select.Select();
      if (op == Operator::Crossover) {
        birth.What = Birth::Kind::Crossover;
        birth.Second = &select.Select();
        // Both offspring of a crossover, unless the second has no room left.
        birth.Sibling = settings.Offspring == 2 && filled + 1 < size;
        birth.Cross =
            GP::ChooseCrossBy(*birth.First, *birth.Second, maxDepth, rule,
                              birth.Sibling, settings.MaxLength);
      } else if (op == Operator::Mutation) {
        birth.What = Birth::Kind::Mutation;
        birth.Mutation = birth.First->ChooseMutation();
      } else if (op == Operator::ConstantMutation &&
                 PerturbedConstants(*birth.First) > 0) {
        // Its draws now, in their turn; the constants change when it is
        // built.
        birth.What = Birth::Kind::Constants;
        birth.Draws = PerturbedConstants(*birth.First);
        birth.DrawsAt = static_cast<std::uint32_t>(constantDraws.size());
        for (std::uint32_t k = 0; k < birth.Draws; ++k) {
          constantDraws.push_back(gplrand());
        }
      } else {
        // Reproduction, or constant mutation of a member without
        // constants: a copy with its fitness.
        ++IndividualsEvaluated;  // processed, though its fitness is known
      }
      add(birth);
      filled += birth.Sibling ? 2 : 1;
    }
  }
  // What was made is evaluated, also when a stop keeps the old members.
  if (built) {
    // Built while planned.
  } else if (parallel) {
    BuildBirths(births, next, constantDraws, population.Evaluations);
  } else {
    GP::EvaluateAll(unevaluated.data(), unevaluated.size(),
                    population.Evaluations);
  }
  // The members not kept are spare, their blocks to be built into again.
  if (!stopped) std::swap(population.Members, next.Members);
  // On several threads the members not kept are spare, to be built into in
  // the generation after; on one they go with `next`.
  if (parallel) population.KeepSpare(next);
  if (stopped) return false;
  population.ComputeSumFitness();
  return true;
}

// The programs of a generation with their fitness, found by their trees:
// for a problem whose measure is that of the program alone, a program bred
// again takes the fitness it was given. An open table of members by the
// hash of their nodes.
class KnownPrograms {
 public:
  explicit KnownPrograms(std::size_t programs) {
    std::size_t slots = 16;
    while (slots < 2 * programs) slots *= 2;
    slots_.assign(slots, Slot{});
  }

  // The member of the table with the trees of `program`; or, when there
  // is none, null, and `program` is added, to be found by its fitness once
  // measured. `program` lives as long as the table. REQUIRES: fewer
  // programs than `programs` added so far.
  const GP* FindOrAdd(const GP& program) {
    const std::uint64_t hash = HashOf(program);
    for (std::size_t i = hash & (slots_.size() - 1);; i = Next(i)) {
      Slot& slot = slots_[i];
      if (slot.Member == nullptr) {
        slot = {hash, &program};
        return nullptr;
      }
      if (slot.Hash == hash && GP::Equal(*slot.Member, program) != 0) {
        return slot.Member;
      }
    }
  }

 private:
  struct Slot {
    std::uint64_t Hash = 0;
    const GP* Member = nullptr;
  };

  std::size_t Next(std::size_t i) const {
    return (i + 1) & (slots_.size() - 1);
  }

  static std::uint64_t HashOf(const GP& program) {
    constexpr std::uint64_t Odd = 0xFF51AFD7ED558CCDull;
    std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ program.TreeCount;
    const std::uint32_t nodes = program.NodeCount();
    for (std::uint32_t n = 0; n < nodes; ++n) {
      const Gene& gene = program.Nodes[n];
      hash = (hash ^ (std::uint64_t{gene.Value} << 32 | gene.Size)) * Odd;
    }
    // The high bits folded into the low ones, which pick the slot.
    hash ^= hash >> 32;
    hash *= Odd;
    return hash ^ hash >> 29;
  }

  std::vector<Slot> slots_;
};

// Gives the offspring `bred`, in the order they were bred, the fitness
// that measuring each in turn as it is bred gives them, and counts them as
// that does: each is tuned, then one with the trees of a program of
// `known` (a member, or an earlier offspring) takes its fitness and the
// others are measured. The tuning and the measures run on the threads,
// the look-ups here in order; a twin takes its fitness once the program it
// is the twin of has one.
void MeasureOffspring(const std::vector<GP*>& bred, KnownPrograms& known,
                      std::uint32_t evaluations) {
  ParallelFor(bred.size(), [&](std::size_t i) { ImproveProgram(*bred[i]); });
  std::vector<const GP*> twins(bred.size(), nullptr);
  std::vector<GP*> measured;
  measured.reserve(bred.size());
  for (std::size_t i = 0; i < bred.size(); ++i) {
    ++IndividualsEvaluated;
    twins[i] = known.FindOrAdd(*bred[i]);
    if (twins[i] != nullptr) continue;
    NodesEvaluated += EvaluatedNodeCount(*bred[i]);
    measured.push_back(bred[i]);
  }
  ParallelFor(measured.size(), [&](std::size_t i) {
    measured[i]->Fitness = MeasureFitness(*measured[i], evaluations);
  });
  for (std::size_t i = 0; i < bred.size(); ++i) {
    if (twins[i] != nullptr) bred[i]->Fitness = twins[i]->Fitness;
  }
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
  // The offspring are bred into the members of the last generation's, and
  // the survivors moved into those of the members replaced before, whose
  // blocks serve again.
  Population offspring(population, Population::Reusing{});
  Population next(population, Population::Reusing{});
  // An offspring with the trees of a member or of an earlier offspring
  // takes that program's fitness, where the measure depends on the program
  // alone: it counts as evaluated, as a reproduction does, with no node
  // evaluated. (Only the generation's own programs are looked up, so that a
  // run resumed from a checkpoint counts the same nodes.)
  const bool reuse = TheProblem().MeasuresConcurrently();
  KnownPrograms known(reuse ? std::size_t{2} * size : 0);
  if (reuse) {
    for (std::uint32_t i = 0; i < size; ++i) {
      known.FindOrAdd(population.Members[i]);
    }
  }
  // On several threads every offspring is bred here first, every draw in
  // its turn, and those bred anew are measured on the threads afterwards;
  // on one, each is measured as it is bred.
  const bool parallel = reuse && ThreadsAtMost() > 1 && !InParallel();
  std::vector<GP*> bred;
  if (parallel) bred.reserve(size);
  const std::uint32_t wakeAt = size - size / 32;
  for (std::uint32_t filled = 0; filled < size; ++filled) {
    if (stop != nullptr && *stop != 0) {
      if (parallel) MeasureOffspring(bred, known, population.Evaluations);
      return false;
    }
    if (parallel && filled == wakeAt) WakeThreads();
    const Operator op = DrawOperator(settings);
    const GP& first = select();
    const GP* second = op == Operator::Crossover ? &select() : nullptr;
    GP& child = offspring.Members[filled];
    if (!Breed(child, op, first, second, population, settings)) continue;
    if (parallel) {
      bred.push_back(&child);
      continue;
    }
    if (!reuse) {
      child.Evaluate(population.Evaluations);
      continue;
    }
    ++IndividualsEvaluated;
    ImproveProgram(child);
    if (const GP* twin = known.FindOrAdd(child)) {
      child.Fitness = twin->Fitness;
      continue;
    }
    NodesEvaluated += EvaluatedNodeCount(child);
    child.Fitness = MeasureFitness(child, population.Evaluations);
  }
  if (parallel) MeasureOffspring(bred, known, population.Evaluations);
  for (std::uint32_t i = 0; i < size; ++i) {
    points.push_back(ObjectivesOf(offspring.Members[i]));
  }
  const std::vector<std::uint32_t> kept =
      Survivors(points, size, crowding.Order);
  // The survivors are moved, not copied, into the new population.
  for (std::uint32_t i = 0; i < size; ++i) {
    next.Members[i].Swap(kept[i] < size ? population.Members[kept[i]]
                                        : offspring.Members[kept[i] - size]);
  }
  std::swap(population.Members, next.Members);
  population.KeepSpare(next);
  population.KeepSpare(offspring);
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
