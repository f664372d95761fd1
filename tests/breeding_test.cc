// The breeding settings and their text, the selection schemes' choice
// probabilities counted over many draws, the operator rates, and the
// generational loop with elitism.

#include "kernel/breeding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kernel/gplrand.h"
#include "kernel/individual.h"
#include "kernel/parallel.h"
#include "kernel/population.h"
#include "kernel/problem.h"
#include "params/variables.h"
#include "problems/builtin.h"
#include "tests/test_util.h"

namespace {

// Checks breeding from the settings' text up to whole generations. Settings turns key=value texts
// into the BreedingSettings that the other tests pass on, and Parameters sizes the population for
// both fixtures. The selection tests set fitness by hand, count many draws and hold each count
// against a probability worked out in closed form, with ExpectBinomial as the judge. The loop
// tests create and evaluate a real population instead, and compare its members as text before and
// after breeding. In either fixture Make has to run before anything touches the population.
GPVariables Parameters(std::uint32_t size) {
  GPVariables p =
      GPVariables::WithDefaults(static_cast<std::int32_t>(size), 10);
  p.CreationType = 2;
  p.MaxCreation = 6;
  return p;
}

// Starts from the defaults, so a key that is not listed keeps its default value; {"crossover=0.9"}
// alone leaves reproduction and mutation at 0. A refused pair is reported with EXPECT because
// gtest's ASSERT macros cannot be used in a function that returns a value.
BreedingSettings Settings(const std::vector<std::string>& pairs) {
  BreedingSettings settings;
  for (const std::string& pair : pairs) {
    const std::size_t equals = pair.find('=');
    EXPECT_EQ(ApplyBreedingSetting(settings, pair.substr(0, equals),
                                   pair.substr(equals + 1)),
              "")
        << pair;
  }
  return settings;
}

// Expects `count` of `draws` to fit the probability `p`: within five
// standard deviations of the binomial spread, plus the draw's resolution
// (one of 243000 values can shift a member's chance by 1/243000) and one
// for rounding.
void ExpectBinomial(std::uint64_t count, std::uint64_t draws, double p,
                    const std::string& what) {
  // Worked example: 400000 draws at p = 0.8 have a mean of 320000 and a standard deviation of
  // about 253, so the count may be off by about 1265 + 1.6 + 1, or 1268. The constant 1 also keeps
  // very rare members testable, where the expected count is below one.
  const double n = static_cast<double>(draws);
  const double spread = 5 * std::sqrt(n * p * (1 - p)) + n / 243000 + 1;
  EXPECT_NEAR(static_cast<double>(count), n * p, spread)
      << what << ": p = " << p;
}

TEST(BreedingSettingsTest, ValuesAreReadExactlyAndWrittenBackAlike) {
  const struct {
    const char* text;
    std::uint32_t billionths;
    const char* written;
  } rates[] = {
      {"1", RateScale, "1"},           {"0", 0, "0"},
      {"0.9", 900000000, "0.9"},       {".5", 500000000, "0.5"},
      {"1.000000000", RateScale, "1"}, {"0.000000001", 1, "0.000000001"},
      {"0.250", 250000000, "0.25"}};
  for (const auto& rate : rates) {
    BreedingSettings settings;
    ASSERT_EQ(ApplyBreedingSetting(settings, "mutation", rate.text), "")
        << rate.text;
    EXPECT_EQ(settings.Mutation, rate.billionths) << rate.text;
    EXPECT_EQ(RateText(settings.Mutation), rate.written) << rate.text;
  }
  const BreedingSettings koza = Settings(
      {"loop=generational", "selection=overselection", "tournament=7",
       "crossover=0.9", "reproduction=0.1", "elitism=2", "creation=random"});
  EXPECT_EQ(koza.Creation, CreationRule::Random);
  EXPECT_EQ(koza.Loop, BreedingLoop::Generational);
  EXPECT_EQ(koza.Selection, SelectionScheme::OverSelection);
  EXPECT_EQ(koza.TournamentSize, 7u);
  EXPECT_EQ(koza.Elitism, 2u);
  // The text of every key reads back as the same settings.
  BreedingSettings again;
  for (const auto& [key, value] : BreedingTexts(koza)) {
    ASSERT_EQ(ApplyBreedingSetting(again, key, value), "") << key;
  }
  EXPECT_TRUE(again == koza);
  // The later keys are listed only away from their defaults, and read back.
  EXPECT_EQ(BreedingTexts(koza).size(), AlwaysListedKeys + 1);  // creation
  EXPECT_EQ(BreedingTexts(koza, /*every=*/true).size(), BreedingKeyCount);
  const BreedingSettings limited = Settings(
      {"max-length=30", "max-depth=8", "parsimony=1e-4",
       "selection=tournament-lexicographic", "copy-on-failure=failed"});
  EXPECT_EQ(limited.CopyOnFailure, CrossoverCopies::Failed);
  EXPECT_EQ(limited.MaxLength, 30u);
  EXPECT_EQ(limited.MaxDepth, 8u);
  EXPECT_EQ(limited.Parsimony, 0.0001);
  EXPECT_EQ(limited.Selection, SelectionScheme::TournamentLexicographic);
  BreedingSettings limitedAgain;
  for (const auto& [key, value] : BreedingTexts(limited)) {
    ASSERT_EQ(ApplyBreedingSetting(limitedAgain, key, value), "") << key;
  }
  EXPECT_TRUE(limitedAgain == limited);
  EXPECT_EQ(BreedingTexts(limited).back().second, "1e-04");
  // The shortest decimals that read back to the same double.
  const struct {
    double value;
    const char* text;
  } shortest[] = {{0.1, "0.1"},
                  {-0.030000000000000027, "-0.030000000000000027"},
                  {1.0 / 3, "0.3333333333333333"},
                  {3, "3"},
                  {100, "100"},
                  {1e-5, "1e-05"},
                  {0.79, "0.79"},
                  {5e-324, "5e-324"}};
  for (const auto& c : shortest) {
    EXPECT_EQ(ShortestText(c.value), c.text);
  }
  EXPECT_TRUE(
      BreedingSettings{} ==
      Settings({"loop=steady", "selection=tournament", "tournament=5",
                "crossover=1", "reproduction=0", "mutation=0", "elitism=0"}));
}

TEST(BreedingSettingsTest, BadValuesAreRefusedWithKeyValueAndRange) {
  const struct {
    const char* key;
    const char* value;
    const char* allowed;  // part of the message
  } cases[] = {
      {"loop", "Steady", "steady, generational or nsga2"},
      {"loop", "", "steady, generational or nsga2"},
      {"selection", "roulette",
       "tournament, proportionate, overselection or "
       "tournament-lexicographic"},
      {"tournament", "0", "from 1 to 1000000"},
      {"tournament", "1000001", "from 1 to 1000000"},
      {"tournament", "7.0", "from 1 to 1000000"},
      {"tournament", "-3", "from 1 to 1000000"},
      {"crossover", "1.5", "from 0 to 1 with at most 9 decimal places"},
      {"crossover", "1.0000000001", "from 0 to 1"},
      {"crossover", "0.1234567891", "at most 9 decimal places"},
      {"reproduction", "-0.1", "from 0 to 1"},
      {"reproduction", "1e-1", "from 0 to 1"},
      {"mutation", ".", "from 0 to 1"},
      {"mutation", "5.", "from 0 to 1"},
      {"mutation", "", "from 0 to 1"},
      {"elitism", "-1", "from 0 to 2147483647"},
      {"elitism", "2147483648", "from 0 to 2147483647"},
      {"elitism", "99999999999", "from 0 to 2147483647"},
      {"max-length", "-1",
       "0 (no limit) or a whole number of nodes up to "
       "1000000000"},
      {"max-length", "1000000001", "up to 1000000000"},
      {"max-length", "20.5", "up to 1000000000"},
      {"max-depth", "1001", "from 1 to 1000"},
      {"max-depth", "x", "0 (no limit)"},
      {"parsimony", "-0.001", "a finite decimal of at least 0"},
      {"parsimony", "inf", "a finite decimal of at least 0"},
      {"parsimony", "nan", "a finite decimal of at least 0"},
      {"parsimony", "1e999", "a finite decimal of at least 0"},
      {"parsimony", "0x1p-3", "a finite decimal of at least 0"},
      {"parsimony", " 1", "a finite decimal of at least 0"},
      {"parsimony", "", "a finite decimal of at least 0"},
      {"copy-on-failure", "one", "both or failed"},
      {"creation", "ecj", "ramp or random"},
      {"creation", "Random", "ramp or random"},
  };
  for (const auto& c : cases) {
    BreedingSettings settings;
    const std::string message = ApplyBreedingSetting(settings, c.key, c.value);
    EXPECT_NE(message.find(std::string(c.key) + " must be"), std::string::npos)
        << message;
    EXPECT_NE(message.find("'" + std::string(c.value) + "'"), std::string::npos)
        << message;
    EXPECT_NE(message.find(c.allowed), std::string::npos) << message;
    EXPECT_TRUE(settings == BreedingSettings{}) << c.key << "=" << c.value;
  }
  BreedingSettings settings;
  EXPECT_EQ(ApplyBreedingSetting(settings, "elite", "1"),
            "no key 'elite'; the keys are loop, selection, tournament, "
            "crossover, reproduction, mutation, elitism, function-points, "
            "offspring, crossover-tries, copy-on-failure, min-creation, "
            "max-length, max-depth, parsimony, creation, constant-mutation");
}

TEST(BreedingSettingsTest, TheWholeIsCheckedForItsPopulation) {
  const struct {
    std::vector<std::string> pairs;
    std::uint32_t population;
    const char* problem;  // part of the message; empty: accepted
  } cases[] = {
      {{}, 1, ""},
      {{"crossover=0.9", "reproduction=0.1"}, 100, ""},
      {{"crossover=0.7", "reproduction=0.2", "mutation=0.1"}, 100, ""},
      {{"crossover=0.9"}, 100, "sum to 0.9"},
      {{"reproduction=0.5"}, 100, "sum to more than 1"},
      {{"crossover=0", "mutation=0.999999999"}, 100, "sum to 0.999999999"},
      {{"elitism=1"}, 100, "elitism must be 0 with loop=steady"},
      {{"loop=generational", "elitism=99"}, 100, ""},
      {{"loop=generational", "elitism=100"}, 100, "from 0 to 99"},
      {{"loop=generational", "elitism=1"}, 1, "from 0 to 0"},
      {{"loop=nsga2", "mutation=0.5", "crossover=0.5"}, 10, ""},
      {{"loop=nsga2", "elitism=1"}, 10, "elitism must be 0 with loop=nsga2"},
      {{"loop=nsga2", "selection=proportionate"},
       10,
       "selection must be tournament with loop=nsga2"},
      {{"loop=nsga2", "parsimony=0.1"},
       10,
       "parsimony=0.1: parsimony must be 0 with loop=nsga2"},
      {{"creation=random", "max-length=50"}, 10, "need creation=ramp"},
      {{"creation=random", "max-depth=5"}, 10, "need creation=ramp"},
      {{"creation=random", "parsimony=0.1"}, 10, ""},
  };
  for (const auto& c : cases) {
    const std::string message =
        CheckBreedingSettings(Settings(c.pairs), c.population);
    if (std::string(c.problem).empty()) {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_NE(message.find(c.problem), std::string::npos) << message;
    }
  }
}

// A population whose members have a fitness and a length set by hand and no
// trees, for the selection schemes.
class SelectionSchemeTest : public KernelTest {
 protected:
  // Without lengths every member gets length 1, so length cannot tell members of equal fitness
  // apart. When given, `length` needs an entry for each fitness.
  void Make(const std::vector<std::uint32_t>& fitness,
            const std::vector<std::uint32_t>& length = {}) {
    population_ = std::make_unique<Population>(
        Parameters(static_cast<std::uint32_t>(fitness.size())),
        Population::Unfilled{});
    for (std::size_t i = 0; i < fitness.size(); ++i) {
      population_->Members[i].Fitness = fitness[i];
      population_->Members[i].Length = length.empty() ? 1 : length[i];
    }
  }
  // The population is released here because the fixture's own destructor would do so only after
  // KernelTest::TearDown had run.
  void TearDown() override {
    population_.reset();
    KernelTest::TearDown();
  }

  // How often each member is selected in `draws` selections.
  std::vector<std::uint64_t> Counts(const BreedingSettings& settings,
                                    std::uint64_t draws) {
    // A new selector is built and prepared on each call, so a test may change the members' fitness
    // between two calls and the second one works from the new values.
    ParentSelector selector(settings, *population_);
    selector.Prepare();
    std::vector<std::uint64_t> counts(population_->PopulationSize);
    for (std::uint64_t d = 0; d < draws; ++d) {
      // Select has to return a reference into the Members array, not to a copy: the pointer
      // difference is what gives the member's index.
      ++counts[static_cast<std::size_t>(&selector.Select() -
                                        population_->Members)];
    }
    return counts;
  }

  void ExpectCounts(const std::vector<std::uint64_t>& counts,
                    const std::vector<double>& p, std::uint64_t draws) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      // A member with no chance must never be drawn. ExpectBinomial would let a stray draw
      // through, as its tolerance is at least 1.
      if (p[i] == 0) {
        EXPECT_EQ(counts[i], 0u) << "member " << i;
      } else {
        ExpectBinomial(counts[i], draws, p[i], "member " + std::to_string(i));
      }
    }
  }

  std::unique_ptr<Population> population_;
};

TEST_F(SelectionSchemeTest, TournamentOfKFavoursRanksAsDrawsWithReplacement) {
  // Distinct fitnesses; the member of rank r (0 the fittest) of n wins a
  // tournament of K draws when no draw is fitter and one draw is it:
  // ((n - r) / n)^K - ((n - r - 1) / n)^K.
  const std::vector<std::uint32_t> fitness = {10, 40, 20, 30, 0, 50};
  // Entry i is the rank of member i: member 5 with fitness 50 has rank 0, member 4 with fitness 0
  // has rank 5.
  const std::vector<int> rank = {4, 1, 3, 2, 5, 0};
  Make(fitness);
  for (const std::uint32_t k : {1u, 3u, 7u}) {
    SCOPED_TRACE("tournament of " + std::to_string(k));
    std::vector<double> p;
    for (int r : rank) {
      const double n = 6;
      // For K = 3 the fittest member gets 1 - (5/6)^3, about 0.42, and the least fit (1/6)^3,
      // about 0.005. For K = 1 the terms reduce to 1/6 for every rank, a uniform draw.
      p.push_back(std::pow((n - r) / n, k) - std::pow((n - r - 1) / n, k));
    }
    constexpr std::uint64_t Draws = 120000;
    ExpectCounts(Counts(Settings({"tournament=" + std::to_string(k)}), Draws),
                 p, Draws);
  }
}

// Lexicographic parsimony and the parsimony coefficient both give the
// members a strict ranking, which tournaments of K favour as in the test
// above: lexicographically on (fitness, length), and on fitness less (a
// score) or plus (an error) c x length.
TEST_F(SelectionSchemeTest, ParsimonyRanksByFitnessThenLengthOrByPenalty) {
  const auto expected = [](const std::vector<int>& rank, std::uint32_t k) {
    std::vector<double> p;
    const double n = static_cast<double>(rank.size());
    for (int r : rank) {
      p.push_back(std::pow((n - r) / n, k) - std::pow((n - r - 1) / n, k));
    }
    return p;
  };
  constexpr std::uint64_t Draws = 120000;
  // Scores 50, 50, 50, 40 of 9, 3, 5 and 1 nodes.
  Make({50, 50, 50, 40}, {9, 3, 5, 1});
  ExpectCounts(
      Counts(Settings({"selection=tournament-lexicographic", "tournament=3"}),
             Draws),
      expected({2, 0, 1, 3}, 3), Draws);
  // The longest of equals loses a replacement tournament.
  const BreedingSettings lexicographic =
      Settings({"selection=tournament-lexicographic", "tournament=60"});
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(&Tournament(*population_, lexicographic, /*best=*/false),
              &population_->Members[3]);
  }
  // Scores 100, 90, 80 of 30, 5, 12 nodes at c = 1: 70, 85, 68.
  Make({100, 90, 80}, {30, 5, 12});
  ExpectCounts(Counts(Settings({"parsimony=1", "tournament=2"}), Draws),
               expected({1, 0, 2}, 2), Draws);
  // Errors 1, 2, 3 of 10, 1, 1 nodes at c = 0.25: 3.5, 2.25, 3.25.
  CurrentOrder = FitnessOrder::LowerIsBetter;
  Make({1, 2, 3}, {10, 1, 1});
  ExpectCounts(Counts(Settings({"parsimony=0.25", "tournament=2"}), Draws),
               expected({2, 0, 1}, 2), Draws);
  // Proportionate weights are 1 / (1 + penalised error): 2/9, 4/13, 4/17.
  const double total = 2.0 / 9 + 4.0 / 13 + 4.0 / 17;
  ExpectCounts(
      Counts(Settings({"parsimony=0.25", "selection=proportionate"}), Draws),
      {2.0 / 9 / total, 4.0 / 13 / total, 4.0 / 17 / total}, Draws);
}

// The built-in problem's fitness is a score whose success is 1000: its
// standardized fitness is 1000 - score, and the weights 1 / (1 + s).
TEST_F(SelectionSchemeTest, ProportionateWeighsAScoreByItsDistanceToSuccess) {
  // s = 0, 1, 3, 7, 1000 and (above success) 0: weights 1, 1/2, 1/4, 1/8,
  // 1/1001 and 1.
  Make({1000, 999, 997, 993, 0, 1200});
  // The total is about 2.876. The member with score 0 therefore expects only some 69 of the 200000
  // draws, while the score of 1200 weighs the same as an exact success instead of getting a
  // negative standardized fitness.
  const double total = 1 + 0.5 + 0.25 + 0.125 + 1.0 / 1001 + 1;
  constexpr std::uint64_t Draws = 200000;
  ExpectCounts(Counts(Settings({"selection=proportionate"}), Draws),
               {1 / total, 0.5 / total, 0.25 / total, 0.125 / total,
                1.0 / 1001 / total, 1 / total},
               Draws);
  // An infinitely bad score and a NaN both weigh 0, so neither can spoil the total that the choice
  // is scaled by.
  EXPECT_EQ(AdjustedFitness(-std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(AdjustedFitness(std::nan("")), 0);
}

TEST_F(SelectionSchemeTest, ProportionateWeighsAnErrorAsOneOverOnePlusIt) {
  // Koza's adjusted fitness 1 / (1 + error): 1, 1/2, 1/4 and 0 for an
  // infinite error, a total of 7/4. With no weight at all, every member is
  // as likely.
  CurrentOrder = FitnessOrder::LowerIsBetter;
  const double infinite = std::numeric_limits<double>::infinity();
  Make({0, 1, 3, 0});
  // Set directly because Make takes unsigned integers, which cannot hold an infinity; the 0 passed
  // above is only a placeholder.
  population_->Members[3].Fitness = infinite;
  constexpr std::uint64_t Draws = 100000;
  ExpectCounts(Counts(Settings({"selection=proportionate"}), Draws),
               {4.0 / 7, 2.0 / 7, 1.0 / 7, 0}, Draws);
  // With all four weights at 0 the total is 0 as well and gives no proportions to draw by; the
  // expected outcome is an even quarter each.
  for (std::uint32_t i = 0; i < 4; ++i) {
    population_->Members[i].Fitness = infinite;
  }
  ExpectCounts(Counts(Settings({"selection=proportionate"}), Draws),
               {0.25, 0.25, 0.25, 0.25}, Draws);
  EXPECT_EQ(AdjustedFitness(std::nan("")), 0);
  // A negative error counts as 0. Taken literally, -2 would give 1 / (1 - 2) = -1, a negative
  // weight.
  EXPECT_EQ(AdjustedFitness(-2), 1);
}

TEST_F(SelectionSchemeTest, OverSelectionDrawsEightyPercentFromTheFittest320) {
  // 401 members of errors e_i = (400 - i) / 2 (integer division): 0 once,
  // then pairs. Ranked by error, then the shorter (odd members are), the
  // fittest 320 are members 400 and 82 ... 399 and member 81, which the
  // shorter length puts ahead of its twin 80 (error 160). Each group draws
  // in proportion to 1 / (1 + e).
  CurrentOrder = FitnessOrder::LowerIsBetter;
  std::vector<std::uint32_t> error, length;
  for (std::uint32_t i = 0; i <= 400; ++i) {
    // Members 400 and 399 have error 0, members 82 and 81 have 159, members 80 and 79 have 160,
    // and member 0 alone has 200. Members 81 to 400 are exactly 320.
    error.push_back((400 - i) / 2);
    length.push_back(i % 2 == 1 ? 5 : 10);
  }
  Make(error, length);
  const auto fittest = [](std::uint32_t i) { return i >= 81; };
  double fittestTotal = 0, restTotal = 0;
  for (std::uint32_t i = 0; i <= 400; ++i) {
    (fittest(i) ? fittestTotal : restTotal) += 1.0 / (1 + error[i]);
  }
  std::vector<double> p;
  for (std::uint32_t i = 0; i <= 400; ++i) {
    const double weight = 1.0 / (1 + error[i]);
    // Each weight is scaled within its own group, so crossing the cut changes the chance sharply.
    // Member 81 gets about 0.00044 and member 80 about 0.0028, six times as much despite its
    // larger error, because only 81 members share the remaining 20%.
    p.push_back(fittest(i) ? 0.8 * weight / fittestTotal
                           : 0.2 * weight / restTotal);
  }
  constexpr std::uint64_t Draws = 400000;
  const std::vector<std::uint64_t> counts =
      Counts(Settings({"selection=overselection"}), Draws);
  ExpectCounts(counts, p, Draws);
  // The group's share is checked as a sum too: many small deviations in the same direction could
  // each stay within a member's tolerance and still move the 80%.
  std::uint64_t fromFittest = 0;
  for (std::uint32_t i = 81; i <= 400; ++i) fromFittest += counts[i];
  ExpectBinomial(fromFittest, Draws, 0.8, "the fittest group");
  // Twins of error 160 on either side of the cut.
  EXPECT_GT(counts[80], 4 * counts[81]);
}

TEST_F(SelectionSchemeTest, OverSelectionOfAtMost320IsProportionate) {
  // The percentage shrinks as the population grows, so the group stays at 320 members: 32% of 1000
  // and 8% of 4000 are the same number. A population of 320 or fewer is the group in its entirety.
  EXPECT_EQ(FittestGroupSize(1000), 320u);  // 32%
  EXPECT_EQ(FittestGroupSize(2000), 320u);  // 16%
  EXPECT_EQ(FittestGroupSize(4000), 320u);  // 8%
  EXPECT_EQ(FittestGroupSize(320), 320u);
  EXPECT_EQ(FittestGroupSize(7), 7u);
  // Standardized 1, 3, 7, 15: weights 8/16, 4/16, 2/16, 1/16 of 15/16.
  Make({999, 997, 993, 985});
  constexpr std::uint64_t Draws = 100000;
  ExpectCounts(Counts(Settings({"selection=overselection"}), Draws),
               {8.0 / 15, 4.0 / 15, 2.0 / 15, 1.0 / 15}, Draws);
}

TEST_F(SelectionSchemeTest, OperatorsAreDrawnAtTheirRates) {
  Make({1});
  const BreedingSettings settings =
      Settings({"crossover=0.6", "reproduction=0.3", "mutation=0.1"});
  constexpr std::uint64_t Draws = 100000;
  std::uint64_t counts[3] = {};
  for (std::uint64_t d = 0; d < Draws; ++d) {
    // The enumerator's value is the index, so the checks below depend on the order crossover,
    // reproduction, mutation.
    ++counts[static_cast<int>(DrawOperator(settings))];
  }
  ExpectBinomial(counts[0], Draws, 0.6, "crossover");
  ExpectBinomial(counts[1], Draws, 0.3, "reproduction");
  ExpectBinomial(counts[2], Draws, 0.1, "mutation");
  // A single operator draws nothing.
  const std::uint32_t state = RandState1;
  EXPECT_EQ(DrawOperator(Settings({"crossover=0", "reproduction=1"})),
            BirthOperator::Reproduction);
  EXPECT_EQ(DrawOperator(BreedingSettings{}), BirthOperator::Crossover);
  EXPECT_EQ(RandState1, state);
}

// A created and evaluated population, bred generationally.
class GenerationalTest : public KernelTest {
 protected:
  // The order matters: the sum is taken over the members' fitness, which Evaluate has to set
  // first.
  void Make(std::uint32_t size) {
    population_ = std::make_unique<Population>(Parameters(size));
    population_->Evaluate();
    population_->ComputeSumFitness();
  }
  void TearDown() override {
    population_.reset();
    KernelTest::TearDown();
  }
  std::unique_ptr<Population> population_;
};

// The member's trees with its fitness, as a text to compare.
std::string Image(const GP& gp) {
  // Only the first tree is printed, and std::to_string gives a floating-point value six decimals,
  // so smaller differences in fitness do not show.
  return PrintTree(*gp.Tree(0)) + " " + std::to_string(gp.Fitness) + " " +
         std::to_string(gp.Length);
}

TEST_F(GenerationalTest, ANewPopulationOfTheSameSizeKeepsTheBestInRankOrder) {
  constexpr std::uint32_t Size = 60;
  Make(Size);
  // Make ran once, before this loop, so each pass breeds the population left by the previous one
  // and has to rank the members anew.
  for (const std::uint32_t elitism : {0u, 1u, 5u}) {
    SCOPED_TRACE("elitism " + std::to_string(elitism));
    const BreedingSettings settings =
        Settings({"loop=generational", "selection=proportionate",
                  "crossover=0.5", "reproduction=0.3", "mutation=0.2",
                  "elitism=" + std::to_string(elitism)});
    // The best members, ranked by hand: fitter, then shorter, then earlier.
    std::vector<std::uint32_t> order(Size);
    for (std::uint32_t i = 0; i < Size; ++i) order[i] = i;
    // The indices start in ascending order and the sort is stable, which is what puts the earlier
    // member first when fitness and length are both equal.
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) {
      const GP& x = population_->Members[a];
      const GP& y = population_->Members[b];
      return x.Fitness != y.Fitness ? x.Fitness > y.Fitness
                                    : x.Length < y.Length;
    });
    // Kept as text rather than as pointers, since breeding puts another Members array in place of
    // this one.
    std::vector<std::string> best;
    for (std::uint32_t e = 0; e < elitism; ++e) {
      best.push_back(Image(population_->Members[order[e]]));
    }
    const GP* before = population_->Members;
    const std::uint64_t processed = IndividualsEvaluated;
    ASSERT_TRUE(BreedGeneration(*population_, settings));
    EXPECT_NE(population_->Members, before);
    EXPECT_EQ(population_->PopulationSize, Size);
    // Members carried over by elitism count as well: with an elitism of 5 the counter still rises
    // by 60, not 55.
    EXPECT_EQ(IndividualsEvaluated - processed, Size);
    double sum = 0;
    for (std::uint32_t i = 0; i < Size; ++i) {
      const GP& member = population_->Members[i];
      ASSERT_NE(member.Tree(0), nullptr) << i;
      // Measuring the tree again shows that the stored fitness belongs to the tree the member now
      // holds, whether it was bred, mutated or copied.
      EXPECT_EQ(member.Fitness, MeasureFitness(member, 400)) << i;
      sum += member.Fitness;
      if (i < elitism) {
        EXPECT_EQ(Image(member), best[i]) << i;
      }
    }
    // Compared without a tolerance: the stored sum has to equal the members' fitness added up in
    // index order.
    EXPECT_EQ(population_->SumFitness, sum);
  }
}

// The built-in problem as one that measures one program at a time, which
// NSGA-II measures every offspring of.
class OneAtATimeQuartic : public BuiltInQuartic {
 public:
  bool MeasuresConcurrently() const override { return false; }
};

// An NSGA-II offspring that repeats a program of its generation takes that
// program's fitness: the generations bred so are those bred measuring every
// offspring, member for member, with as many evaluations counted and fewer
// nodes evaluated.
TEST_F(GenerationalTest, Nsga2OffspringBredAgainTakeTheFitnessAMeasureGives) {
  OneAtATimeQuartic oneAtATime;
  std::vector<std::string> images[2];
  std::vector<double> fitness[2];
  std::uint64_t evaluated[2];
  std::uint64_t nodes[2];
  for (const int lookUp : {0, 1}) {
    SCOPED_TRACE(lookUp != 0 ? "looked up" : "measured");
    UseProblem(lookUp != 0 ? static_cast<Problem*>(&BuiltInProblem())
                           : &oneAtATime);
    gplseed(Seed);
    Initialise();
    Make(60);
    const std::uint64_t evaluatedBefore = IndividualsEvaluated;
    const std::uint64_t nodesBefore = NodesEvaluated;
    for (int g = 0; g < 20; ++g) {
      ASSERT_TRUE(BreedGeneration(
          *population_, Settings({"loop=nsga2", "crossover=0.8", "mutation=0.1",
                                  "reproduction=0.1"})));
    }
    evaluated[lookUp] = IndividualsEvaluated - evaluatedBefore;
    nodes[lookUp] = NodesEvaluated - nodesBefore;
    for (std::uint32_t i = 0; i < population_->PopulationSize; ++i) {
      const GP& member = population_->Members[i];
      images[lookUp].push_back(Image(member));
      fitness[lookUp].push_back(member.Fitness);
      EXPECT_EQ(member.Fitness, MeasureFitness(member, 400)) << i;
    }
  }
  UseProblem(&BuiltInProblem());
  EXPECT_EQ(images[1], images[0]);
  EXPECT_EQ(fitness[1], fitness[0]);
  EXPECT_EQ(evaluated[1], evaluated[0]);
  EXPECT_EQ(evaluated[0], 20u * 60u);
  EXPECT_LT(nodes[1], nodes[0]);
}

// Both offspring of each crossover are kept, the second dropped only for
// the last place of an odd population: every member is bred and evaluated,
// PopulationSize counted, and a sibling pair shares its parents' nodes
// between them.
TEST_F(GenerationalTest, TwoOffspringFillThePopulationInPairs) {
  constexpr std::uint32_t Size = 61;
  Make(Size);
  std::multiset<std::uint32_t> lengths;
  for (std::uint32_t i = 0; i < Size; ++i) {
    lengths.insert(population_->Members[i].Length);
  }
  const std::uint64_t processed = IndividualsEvaluated;
  ASSERT_TRUE(BreedGeneration(
      *population_, Settings({"loop=generational", "offspring=2",
                              "function-points=0.9", "crossover-tries=1"})));
  EXPECT_EQ(IndividualsEvaluated - processed, Size);
  for (std::uint32_t i = 0; i < Size; ++i) {
    const GP& member = population_->Members[i];
    ASSERT_NE(member.Tree(0), nullptr) << i;
    EXPECT_EQ(member.Fitness, MeasureFitness(member, 400)) << i;
  }
  // A pair's lengths sum to those of two members of the old population
  // (the same one twice, when it was drawn as both parents).
  for (std::uint32_t i = 0; i + 1 < Size; i += 2) {
    const std::uint32_t pair =
        population_->Members[i].Length + population_->Members[i + 1].Length;
    bool found = false;
    for (const std::uint32_t a : lengths) {
      if (a < pair && lengths.count(pair - a) > 0) found = true;
    }
    EXPECT_TRUE(found) << "pair " << i;
  }
}

// The kernel's own loop and the general steady-state loop with the default
// settings: the same members, sums, counts and generator state after three
// generations.
TEST_F(GenerationalTest, SteadyStateWithTheDefaultsBreedsAsGenerateDoes) {
  const auto bred = [&](bool generate) {
    // Seeding before Make gives both runs the same initial population and the same random numbers
    // from there on.
    gplseed(Seed);
    Make(80);
    // Read after Make, so the evaluations of the initial population are left out of the
    // difference.
    const std::uint64_t before = IndividualsEvaluated;
    for (int g = 0; g < 3; ++g) {
      EXPECT_TRUE(generate
                      ? population_->Generate()
                      : BreedSteadyState(*population_, BreedingSettings{}));
    }
    std::vector<std::string> state;
    for (std::uint32_t i = 0; i < 80; ++i) {
      state.push_back(Image(population_->Members[i]));
    }
    state.push_back(std::to_string(population_->SumFitness));
    state.push_back(std::to_string(IndividualsEvaluated - before));
    // Draws one more number from the generator. If one loop had used more or fewer random numbers
    // than the other, the two would almost surely differ here even with equal members.
    state.push_back(std::to_string(gplrand()));
    return state;
  };
  EXPECT_EQ(bred(true), bred(false));
}

TEST_F(GenerationalTest, ReproductionAloneCopiesMembersOfTheOldPopulation) {
  Make(40);
  std::vector<std::string> old;
  for (std::uint32_t i = 0; i < 40; ++i) {
    old.push_back(Image(population_->Members[i]));
  }
  ASSERT_TRUE(BreedGeneration(
      *population_, Settings({"loop=generational", "selection=tournament",
                              "crossover=0", "reproduction=1"})));
  for (std::uint32_t i = 0; i < 40; ++i) {
    const std::string image = Image(population_->Members[i]);
    // Several new members may match the same old one, as a parent can be selected repeatedly; what
    // must not appear is a member that the old population lacked.
    EXPECT_NE(std::find(old.begin(), old.end(), image), old.end()) << image;
  }
}

TEST_F(GenerationalTest, AStopBeforeABirthKeepsTheOldPopulation) {
  Make(30);
  std::vector<std::string> old;
  for (std::uint32_t i = 0; i < 30; ++i) {
    old.push_back(Image(population_->Members[i]));
  }
  const GP* before = population_->Members;
  // The flag is already set when breeding begins, so the call has to return false. Its type is the
  // one a signal handler may write to.
  const volatile std::sig_atomic_t stop = 1;
  EXPECT_FALSE(BreedGeneration(
      *population_, Settings({"loop=generational", "elitism=3"}), &stop));
  // The very same array must still be in place, not an equal copy, and with its contents
  // untouched, although the settings ask for three elite members.
  EXPECT_EQ(population_->Members, before);
  for (std::uint32_t i = 0; i < 30; ++i) {
    EXPECT_EQ(Image(population_->Members[i]), old[i]) << i;
  }
}

// On several threads a generation is one thread's: the same members,
// counts and generator state, with the choices read from the members'
// profile (the first two settings; at 700 the members are built in
// several pieces while they are planned, the last one short) or from the
// members; and a stop before the first birth keeps the old population and
// draws nothing. The NSGA-II loop alike.
TEST_F(GenerationalTest, OnThreadsAGenerationAndAStopAreOneThreads) {
  const std::vector<std::vector<std::string>> settings = {
      {"loop=generational", "selection=tournament-lexicographic",
       "crossover=0.7", "reproduction=0.3", "elitism=2"},
      {"loop=generational", "crossover=0.9", "reproduction=0.1", "700"},
      {"loop=generational", "crossover=0.6", "mutation=0.4", "offspring=2"},
      // Most crossovers fail their one try, each offspring kept or copied
      // on its own.
      {"loop=generational", "crossover=0.9", "mutation=0.1", "offspring=2",
       "crossover-tries=1", "copy-on-failure=failed", "max-length=15"},
      // Every offspring bred first, then measured on the threads, those
      // bred again taking their twins' fitness (NodesEvaluated counts
      // only those measured).
      {"loop=nsga2", "crossover=0.8", "mutation=0.1", "reproduction=0.1"},
  };
  struct After {
    std::vector<std::string> members;
    std::uint64_t individuals, nodes;
    std::uint32_t state1, state3;
    std::uint64_t afterStop;  // elites are counted before the stop
  };
  for (auto words : settings) {
    SCOPED_TRACE(words[1]);
    std::uint32_t size = 80;
    if (words.back() == "700") {
      size = 700;
      words.pop_back();
    }
    const auto breed = [&](unsigned threads) {
      SetThreads(threads);
      IndividualsEvaluated = NodesEvaluated = 0;
      gplseed(5);
      Make(size);
      for (int g = 0; g < 3; ++g) {
        EXPECT_TRUE(BreedGeneration(*population_, Settings(words)));
      }
      After after{{},         IndividualsEvaluated, NodesEvaluated,
                  RandState1, RandState3,           0};
      for (std::uint32_t i = 0; i < size; ++i) {
        after.members.push_back(Image(population_->Members[i]));
      }
      const GP* members = population_->Members;
      const volatile std::sig_atomic_t stop = 1;
      EXPECT_FALSE(BreedGeneration(*population_, Settings(words), &stop));
      EXPECT_EQ(population_->Members, members);
      EXPECT_EQ(RandState1, after.state1);
      EXPECT_EQ(RandState3, after.state3);
      after.afterStop = IndividualsEvaluated;
      SetThreads(1);
      return after;
    };
    const After one = breed(1);
    for (const unsigned threads : {2u, 8u}) {
      const After many = breed(threads);
      EXPECT_EQ(many.members, one.members) << threads << " threads";
      EXPECT_EQ(many.individuals, one.individuals);
      EXPECT_EQ(many.nodes, one.nodes);
      EXPECT_EQ(many.state1, one.state1);
      EXPECT_EQ(many.state3, one.state3);
      EXPECT_EQ(many.afterStop, one.afterStop);
    }
  }
}

// Steady-state with another scheme and operators keeps its sum of fitness
// and replaces, never grows.
TEST_F(GenerationalTest, SteadyStateWithOtherSchemesKeepsItsSums) {
  Make(50);
  // The three schemes run one after another on the same population. The tournament size matters
  // only to the first, and with 50 members overselection has no second group to draw from.
  for (const char* selection :
       {"tournament", "proportionate", "overselection"}) {
    SCOPED_TRACE(selection);
    ASSERT_TRUE(BreedGeneration(
        *population_,
        Settings({std::string("selection=") + selection, "tournament=7",
                  "crossover=0.5", "reproduction=0.25", "mutation=0.25"})));
    double sum = 0;
    for (std::uint32_t i = 0; i < 50; ++i) {
      const GP& member = population_->Members[i];
      EXPECT_EQ(member.Fitness, MeasureFitness(member, 400)) << i;
      sum += member.Fitness;
    }
    // An exact match after each scheme, so an error in keeping the sum up to date cannot build up
    // unnoticed over the passes.
    EXPECT_EQ(population_->SumFitness, sum);
  }
}

}  // namespace
