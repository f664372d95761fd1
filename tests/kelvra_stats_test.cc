// kelvra stats over hand-written run folders (run.json and run.csv as kelvra
// run writes them), compared with values computed by hand: the Wilson
// interval, R(z), I(M,i,z), the effort and its interval, the effort in
// evaluations, and the quartiles of the curves.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_util.h"
#include "tools/kelvra/commands.h"
#include "tools/kelvra/gnuplot.h"
#include "tools/kelvra/stats.h"
#include "tools/kelvra/text_table.h"

namespace {

namespace fs = std::filesystem;
using kelvra::BatchStatistics;
using kelvra::ComputeStatistics;
using kelvra::RecordedRun;

// One hand-made run: its best fitness reaches 1000 at `success` (if any) and
// is 500 + g before; `evaluations` at generation g is 500 + 480 g unless
// given; the average length is 10 + g.
struct RunFixture {
  std::uint32_t seed = 1;
  std::uint32_t population = 500;
  std::uint32_t generations = 10;
  std::optional<int> success;
  std::uint32_t maxCreation = 6;
  std::vector<double> best;  // per generation, overriding the rule above
  std::vector<std::string> bestText;  // per generation, written as given
  std::vector<double> length;         // per generation
  int generationsRun = -1;            // -1: all of them
  bool finished = true;
  std::optional<double> testR2;  // the best's test R^2
  bool lowerIsBetter = false;    // a regression problem's record, target 0.01
};

std::string RecordJson(const RunFixture& fixture, int generationsRun) {
  std::ostringstream s;
  s << "{\n  \"program\": \"kelvra\",\n  \"version\": \"0.2.0\",\n";
  if (fixture.lowerIsBetter)
    s << "  \"problem\": {\"name\": \"koza-1\", \"parameters\": "
         "{\"functions\": \"koza\"}, \"order\": \"lower\"},\n";
  s << "  \"seed\": " << fixture.seed
    << ",\n  \"population\": " << fixture.population
    << ",\n  \"generations\": " << fixture.generations
    << ",\n  \"generations_run\": " << generationsRun << ",\n"
    << "  \"parameters\": {\"CreationType\": 0, \"Evaluations\": 400, "
       "\"MaxFitness\": 100, \"MaxCreation\": "
    << fixture.maxCreation
    << ", \"MaxCrossover\": 17, \"ADFs\": 0, \"Mutation\": 0},\n"
    << "  \"target\": " << (fixture.lowerIsBetter ? "0.01" : "1000")
    << ",\n  \"target_generation\": "
    << (fixture.success ? std::to_string(*fixture.success) : "null") << ",\n"
    << "  \"best\": {\"fitness\": 1000, \"length\": 17, \"depth\": 6, "
       "\"generation\": 0, \"prefix\": \"( X )\", \"infix\": \"X\""
    << (fixture.testR2 ? ", \"test_r2\": " + std::to_string(*fixture.testR2)
                       : "")
    << "},\n"
    << "  \"evaluations\": 1000,\n  \"node_case_evaluations\": 100000,\n"
    << "  \"wall_seconds\": 0.5,\n  \"finished\": "
    << (fixture.finished ? "true" : "false") << ",\n"
    << "  \"files\": [\"run.dat\", \"runb.dat\", \"run.csv\"]\n}\n";
  return s.str();
}

std::string HistoryCsv(const RunFixture& fixture, int generationsRun) {
  std::ostringstream s;
  s << std::setprecision(17)
    << "generation,evaluations,best_fitness,best_length,average_fitness,"
       "average_length,best_of_run_fitness,best_of_run_length\n";
  for (int g = 0; g <= generationsRun; ++g) {
    double best = fixture.success && g >= *fixture.success ? 1000 : 500 + g;
    if (!fixture.best.empty()) best = fixture.best[static_cast<std::size_t>(g)];
    const double length = fixture.length.empty()
                              ? 10 + g
                              : fixture.length[static_cast<std::size_t>(g)];
    std::ostringstream bestText;
    bestText << std::setprecision(17) << best;
    if (!fixture.bestText.empty())
      bestText.str(fixture.bestText[static_cast<std::size_t>(g)]);
    s << g << ',' << 500 + 480 * g << ',' << bestText.str() << ",17,250.5,"
      << length << ',' << bestText.str() << ",17\n";
  }
  return s.str();
}

class StatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (fs::temp_directory_path() / "kelvra_stats_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes DIR/run-<seed>/run.json and run.csv.
  void Write(RunFixture fixture) {
    const int run = fixture.generationsRun < 0
                        ? static_cast<int>(fixture.generations)
                        : fixture.generationsRun;
    const std::string folder = dir_ + "/run-" + std::to_string(fixture.seed);
    fs::create_directories(folder);
    WriteFile(folder + "/run.json", RecordJson(fixture, run));
    WriteFile(folder + "/run.csv", HistoryCsv(fixture, run));
  }

  // Ten runs of population 500 whose first successes are at generations 3,
  // 5, 5 and 7.
  void WriteKozaExample() {
    const std::optional<int> successes[10] = {3, 5, 5, 7};
    for (std::uint32_t i = 0; i < 10; ++i) {
      RunFixture fixture;
      fixture.seed = 100 + i;
      fixture.success = successes[i];
      Write(fixture);
    }
  }

  std::vector<RecordedRun> Records() {
    std::vector<RecordedRun> records;
    for (const std::string& path : kelvra::FindRunRecords(dir_))
      records.push_back(kelvra::ReadRunRecord(path));
    return records;
  }

  BatchStatistics Stats(std::optional<double> target = std::nullopt) {
    const std::vector<RecordedRun> records = Records();
    kelvra::CheckOneConfiguration(records, !target);
    return ComputeStatistics(records, target, 0.99);
  }

  std::string dir_;
};

// Columns keep their minimum widths while every cell fits with a blank
// beside it, and widen to the longest cell and its blank otherwise; the
// outer edges need no blank, and a left-aligned last column no padding.
TEST(TextTableTest, ColumnsWidenToTheirLongestCellAndABlank) {
  using kelvra::Alignment;
  using kelvra::TableLines;
  using Lines = std::vector<std::string>;
  EXPECT_EQ(TableLines({{"a", "bb"}, {"ccc", "d"}}, {3, 3}, Alignment::Right),
            (Lines{"  a bb", "ccc  d"}));
  // "eeee" as wide as its column: it widens by the blank before it.
  EXPECT_EQ(
      TableLines({{"a", "bb"}, {"ccc", "eeee"}}, {3, 4}, Alignment::Right),
      (Lines{"  a   bb", "ccc eeee"}));
  // A first column longer than its minimum needs no blank before it.
  EXPECT_EQ(TableLines({{"x", "1"}, {"12345", "2"}}, {3, 2}, Alignment::Right),
            (Lines{"    x 1", "12345 2"}));
  EXPECT_EQ(TableLines({{"N", "T", "SUMMARY"}, {"long-name", "r", "s"}}, {4, 3},
                       Alignment::Left),
            (Lines{"N         T  SUMMARY", "long-name r  s"}));
  // Columns beyond the minimums given start at width 0.
  EXPECT_EQ(TableLines({{"a", "b", "c"}}, {}, Alignment::Right),
            (Lines{"a b c"}));
}

TEST(RunsNeededTest, MatchesHandComputedRatiosAndExactIntegers) {
  struct Case {
    double p, z;
    std::optional<std::uint64_t> runs;
  };
  const Case cases[] = {
      {0.3, 0.99, 13},   // ln 0.01 / ln 0.7 = 12.91
      {0.1, 0.99, 44},   // 43.71
      {0.4, 0.99, 10},   // 9.015
      {0.9, 0.99, 2},    // exactly 2: must not round up to 3
      {0.99, 0.99, 1},   // exactly 1
      {0.5, 0.75, 2},    // ln 0.25 / ln 0.5, exactly 2
      {0.5, 0.875, 3},   // exactly 3
      {1.0, 0.99, 1},    // P = 1
      {0.999, 0.99, 1},  // ratio below 1
      {0.0, 0.99, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kelvra::RunsNeeded(c.p, c.z), c.runs) << c.p << " " << c.z;
  }
}

TEST(WilsonIntervalTest, MatchesHandComputedBounds) {
  struct Case {
    std::uint64_t s, n;
    double low, high;
  };
  const Case cases[] = {{3, 10, 0.107791, 0.603222},
                        {4, 10, 0.168180, 0.687326},
                        {10, 10, 0.722467, 1.0},
                        {0, 5, 0.0, 0.434482},
                        {99, 100, 0.945514, 0.998233}};
  for (const Case& c : cases) {
    const kelvra::Interval bounds = kelvra::WilsonInterval(c.s, c.n);
    EXPECT_NEAR(bounds.Low, c.low, 5e-7) << c.s << "/" << c.n;
    EXPECT_NEAR(bounds.High, c.high, 5e-7) << c.s << "/" << c.n;
  }
}

TEST(QuantileTest, InterpolatesBetweenOrderStatistics) {
  const std::vector<double> values = {1000, 100, 400, 200};
  EXPECT_DOUBLE_EQ(kelvra::QuantileOf(values, 0.25), 175);
  EXPECT_DOUBLE_EQ(kelvra::QuantileOf(values, 0.5), 300);
  EXPECT_DOUBLE_EQ(kelvra::QuantileOf(values, 0.75), 550);
  EXPECT_DOUBLE_EQ(kelvra::QuantileOf({7}, 0.25), 7);
}

TEST_F(StatsTest, KozaExampleGivesTheHandComputedEffort) {
  WriteKozaExample();
  const BatchStatistics stats = Stats();
  EXPECT_EQ(stats.Runs, 10u);
  EXPECT_EQ(stats.Successes, 4u);
  EXPECT_DOUBLE_EQ(stats.SuccessRate, 0.4);
  EXPECT_NEAR(stats.SuccessBounds.Low, 0.168180, 5e-7);
  EXPECT_NEAR(stats.SuccessBounds.High, 0.687326, 5e-7);

  ASSERT_EQ(stats.PerGeneration.size(), 11u);
  const auto& g5 = stats.PerGeneration[5];
  EXPECT_EQ(g5.Successes, 3u);
  EXPECT_DOUBLE_EQ(g5.Probability, 0.3);
  EXPECT_NEAR(g5.Bounds.Low, 0.1078, 5e-5);
  EXPECT_NEAR(g5.Bounds.High, 0.6032, 5e-5);
  EXPECT_EQ(g5.RunsNeeded, 13u);
  EXPECT_EQ(g5.Individuals, 3000u);
  EXPECT_EQ(g5.Effort, 39000u);

  // I(M,i,z) by hand for the other generations.
  const std::optional<std::uint64_t> effort[11] = {
      std::nullopt, std::nullopt, std::nullopt, 88000, 110000, 39000,
      45500,        40000,        45000,        50000, 55000};
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(stats.PerGeneration[i].Effort, effort[i]) << i;

  ASSERT_TRUE(stats.MinimumEffort);
  EXPECT_EQ(stats.MinimumEffort->Individuals, 39000u);
  EXPECT_EQ(stats.MinimumEffort->Generation, 5);
  EXPECT_EQ(stats.MinimumEffort->RunsNeeded, 13u);
  EXPECT_EQ(stats.MinimumEffort->Low, 15000u);
  EXPECT_EQ(stats.MinimumEffort->High, 123000u);

  // First successes after 1,940, 2,900, 2,900 and 3,860 evaluations:
  // 1940 * 44 = 85,360; 2900 * 13 = 37,700; 3860 * 10 = 38,600.
  ASSERT_TRUE(stats.EvaluationsEffort);
  EXPECT_EQ(stats.EvaluationsEffort->Evaluations, 37700u);
  EXPECT_EQ(stats.EvaluationsEffort->PerRun, 2900u);
  EXPECT_EQ(stats.EvaluationsEffort->RunsNeeded, 13u);
}

TEST_F(StatsTest, CsvAndJsonHoldTheHandComputedTable) {
  WriteKozaExample();
  const BatchStatistics stats = Stats();
  std::ostringstream csv;
  kelvra::WriteStatisticsCsv(csv, stats);
  const std::vector<std::string> lines = SplitLines(csv.str());
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0],
            "generation,successes,success_probability,success_low,"
            "success_high,runs_needed,individuals,effort,best_fitness_q1,"
            "best_fitness_median,best_fitness_q3,average_length_median");
  // Generation 0: no success, so no R and no I; best fitness 500 in every
  // run, average length 10.
  EXPECT_EQ(lines[1], "0,0,0,0,0.2775327998628892,,500,,500,500,500,10");
  // Generation 5: best fitness 505 in seven runs and 1000 in three, so
  // q1 = median = 505, q3 = 505 + 0.75 (1000 - 505) = 876.25.
  EXPECT_EQ(lines[6].substr(0, 6), "5,3,0.");
  EXPECT_NE(lines[6].find(",13,3000,39000,505,505,876.25,15"),
            std::string::npos)
      << lines[6];

  const std::string json = kelvra::StatisticsJson(stats);
  for (const char* field :
       {"\"runs\": 10", "\"successes\": 4", "\"success_rate\": 0.4",
        "\"effort\": 39000", "\"effort_generation\": 5",
        "\"effort_runs_needed\": 13", "\"effort_low\": 15000",
        "\"effort_high\": 123000", "\"effort_evaluations\": 37700",
        "\"population\": 500", "\"MaxCreation\": 6"}) {
    EXPECT_NE(json.find(field), std::string::npos) << field << "\n" << json;
  }
}

TEST_F(StatsTest, NoSuccessIsNeverAnEffortOfZero) {
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    RunFixture fixture;
    fixture.seed = seed;
    Write(fixture);
  }
  const BatchStatistics stats = Stats();
  EXPECT_EQ(stats.Successes, 0u);
  EXPECT_FALSE(stats.MinimumEffort);
  EXPECT_FALSE(stats.EvaluationsEffort);
  EXPECT_NEAR(stats.SuccessBounds.High, 0.434482, 5e-7);
  std::ostringstream table, csv;
  kelvra::PrintStatistics(table, stats);
  EXPECT_NE(table.str().find("Effort: no success"), std::string::npos);
  kelvra::WriteStatisticsCsv(csv, stats);
  for (const std::string& line : SplitLines(csv.str())) {
    if (line[0] == 'g') continue;
    EXPECT_NE(line.find(",,"), std::string::npos) << line;  // no R
  }
  const std::string json = kelvra::StatisticsJson(stats);
  for (const char* field :
       {"\"effort\": null", "\"effort_generation\": null",
        "\"effort_low\": null", "\"effort_high\": null",
        "\"effort_evaluations\": null", "\"success_rate\": 0.0"}) {
    EXPECT_NE(json.find(field), std::string::npos) << field << "\n" << json;
  }
}

TEST_F(StatsTest, AllSucceedingAtGenerationZero) {
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    RunFixture fixture;
    fixture.seed = seed;
    fixture.population = 100;
    fixture.generations = 3;
    fixture.success = 0;
    Write(fixture);
  }
  const BatchStatistics stats = Stats();
  // P(M,0) = 1: R = 1 and E = M; Wilson's lower bound 0.722467 gives
  // R = ceil(ln 0.01 / ln 0.277533) = 4.
  ASSERT_TRUE(stats.MinimumEffort);
  EXPECT_EQ(stats.MinimumEffort->Individuals, 100u);
  EXPECT_EQ(stats.MinimumEffort->Generation, 0);
  EXPECT_EQ(stats.MinimumEffort->RunsNeeded, 1u);
  EXPECT_EQ(stats.MinimumEffort->Low, 100u);
  EXPECT_EQ(stats.MinimumEffort->High, 400u);
  EXPECT_EQ(stats.EvaluationsEffort->Evaluations, 500u);
  EXPECT_EQ(stats.PerGeneration[3].Effort, 400u);
}

TEST_F(StatsTest, NinetyNineOfAHundredAndNineOfTen) {
  for (std::uint32_t seed = 1; seed <= 100; ++seed) {
    RunFixture fixture;
    fixture.seed = seed;
    fixture.population = 50;
    fixture.generations = 4;
    if (seed != 100) fixture.success = 2;
    Write(fixture);
  }
  BatchStatistics stats = Stats();
  // P(M,2) = 0.99 at z = 0.99: R = 1 exactly, E = 50 * 3 * 1 = 150; the
  // lower bound 0.945514 needs R = 2.
  ASSERT_TRUE(stats.MinimumEffort);
  EXPECT_EQ(stats.MinimumEffort->Individuals, 150u);
  EXPECT_EQ(stats.MinimumEffort->Generation, 2);
  EXPECT_EQ(stats.MinimumEffort->RunsNeeded, 1u);
  EXPECT_EQ(stats.MinimumEffort->Low, 150u);
  EXPECT_EQ(stats.MinimumEffort->High, 300u);

  fs::remove_all(dir_);
  fs::create_directories(dir_);
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    RunFixture fixture;
    fixture.seed = seed;
    fixture.population = 50;
    fixture.generations = 4;
    if (seed != 10) fixture.success = 1;
    Write(fixture);
  }
  stats = Stats();
  // P(M,1) = 0.9: R = 2, not 3; I = 50 * 2 * 2 = 200.
  EXPECT_EQ(stats.PerGeneration[1].RunsNeeded, 2u);
  EXPECT_EQ(stats.MinimumEffort->Individuals, 200u);
}

TEST_F(StatsTest, QuartilesOverRunsAndRunsThatStoppedOnTarget) {
  const double best[4][3] = {
      {100, 150, 200}, {200, 300, 400}, {400, 500, 600}, {1000, 1000, 0}};
  for (std::uint32_t r = 0; r < 4; ++r) {
    RunFixture fixture;
    fixture.seed = r + 1;
    fixture.generations = 2;
    fixture.best.assign(best[r], best[r] + 3);
    fixture.length = {10.0 * (r + 1), 20.0 * (r + 1), 30.0 * (r + 1)};
    if (r == 3) {
      // Stopped on reaching the target at generation 1: its last row counts
      // for generation 2.
      fixture.success = 0;
      fixture.generationsRun = 1;
    }
    Write(fixture);
  }
  const BatchStatistics stats = Stats();
  const auto& g0 = stats.PerGeneration[0];
  EXPECT_DOUBLE_EQ(g0.BestFitnessQ1, 175);
  EXPECT_DOUBLE_EQ(g0.BestFitnessMedian, 300);
  EXPECT_DOUBLE_EQ(g0.BestFitnessQ3, 550);
  EXPECT_DOUBLE_EQ(g0.AverageLengthMedian, 25);
  const auto& g2 = stats.PerGeneration[2];  // 200, 400, 600, 1000
  EXPECT_DOUBLE_EQ(g2.BestFitnessQ1, 350);
  EXPECT_DOUBLE_EQ(g2.BestFitnessMedian, 500);
  EXPECT_DOUBLE_EQ(g2.BestFitnessQ3, 700);
  EXPECT_DOUBLE_EQ(g2.AverageLengthMedian, 70);  // 30, 60, 90 and 80
}

// The best programs' test R^2 of 0.5, 0.75, 0.25 and 1: quartiles 0.4375,
// 0.625 and 0.8125; missing from one record, none.
TEST_F(StatsTest, TestRSquaredQuartilesWhereEveryRecordHasOne) {
  const double r2[] = {0.5, 0.75, 0.25, 1};
  for (std::uint32_t r = 0; r < 4; ++r) {
    RunFixture fixture;
    fixture.seed = r + 1;
    fixture.testR2 = r2[r];
    Write(fixture);
  }
  BatchStatistics stats = Stats();
  ASSERT_TRUE(stats.TestR2);
  EXPECT_DOUBLE_EQ(stats.TestR2->Q1, 0.4375);
  EXPECT_DOUBLE_EQ(stats.TestR2->Median, 0.625);
  EXPECT_DOUBLE_EQ(stats.TestR2->Q3, 0.8125);
  std::ostringstream text;
  kelvra::PrintStatistics(text, stats);
  EXPECT_NE(text.str().find("Test R^2 of the best: median 0.625 (quartiles "
                            "0.4375 to 0.8125)\n"),
            std::string::npos)
      << text.str();
  EXPECT_NE(kelvra::StatisticsJson(stats).find("\"test_r2_median\": 0.625"),
            std::string::npos);
  RunFixture without;
  without.seed = 9;
  Write(without);
  EXPECT_FALSE(Stats().TestR2);
}

TEST_F(StatsTest, TargetOptionCountsSuccessesFromTheHistory) {
  WriteKozaExample();
  // Best fitness 500 + g before success: 505 first at generation 5 in every
  // run that has not succeeded earlier, so all ten succeed by 5.
  const BatchStatistics stats = Stats(505.0);
  EXPECT_EQ(stats.PerGeneration[4].Successes, 1u);
  EXPECT_EQ(stats.PerGeneration[5].Successes, 10u);
  EXPECT_DOUBLE_EQ(stats.Target, 505);
  EXPECT_EQ(stats.MinimumEffort->Individuals, 3000u);
}

// Where lower is better (every regression problem), a generation succeeds
// when its best fitness is at most the target: three runs of best
// fitnesses falling by generation, the target at, between, above and below
// them, the first successes found by hand.
TEST_F(StatsTest, TargetOptionWhereLowerIsBetterCountsFitnessesAtMostIt) {
  const std::vector<double> runs[] = {
      {4, 2, 1, 1}, {5, 3, 3, 0.5}, {3, 3, 3, 3}};
  for (std::uint32_t r = 0; r < 3; ++r) {
    RunFixture fixture;
    fixture.seed = r + 1;
    fixture.generations = 3;
    fixture.best = runs[r];
    fixture.lowerIsBetter = true;
    Write(fixture);
  }
  struct Case {
    double target;
    std::vector<std::uint64_t> successes;  // by generation 0, 1, 2, 3
  };
  const Case cases[] = {
      // Runs 2 and 3 reach 3 exactly, run 1 goes below it in generation 1.
      {3, {1, 3, 3, 3}},
      // Run 1 reaches 1 exactly in generation 2, run 2 passes it in 3.
      {1, {0, 0, 1, 2}},
      {2.5, {0, 1, 1, 2}},
      {0.5, {0, 0, 0, 1}},   // run 2's last best, exactly
      {6, {3, 3, 3, 3}},     // above every fitness: all at generation 0
      {0.25, {0, 0, 0, 0}},  // below every fitness: none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("target " + std::to_string(c.target));
    const BatchStatistics stats = Stats(c.target);
    EXPECT_TRUE(stats.LowerIsBetter);
    ASSERT_EQ(stats.PerGeneration.size(), 4u);
    for (std::size_t g = 0; g < 4; ++g)
      EXPECT_EQ(stats.PerGeneration[g].Successes, c.successes[g]) << g;
    EXPECT_EQ(stats.Successes, c.successes[3]);
  }
  // Target 1: P(500,3) = 2/3, R = ceil(ln 0.01 / ln(1/3)) = ceil(4.19) = 5,
  // I = 500 * 4 * 5 = 10,000; generation 2 has P = 1/3, R = ceil(11.36) =
  // 12, I = 500 * 3 * 12 = 18,000.
  const BatchStatistics stats = Stats(1.0);
  ASSERT_TRUE(stats.MinimumEffort);
  EXPECT_EQ(stats.MinimumEffort->Individuals, 10000u);
  EXPECT_EQ(stats.MinimumEffort->Generation, 3);
  EXPECT_EQ(stats.PerGeneration[2].Effort, 18000u);
}

// Where every cell fits, the table is laid out at the widths it has always
// had: the header and the row of generation 5 of the Koza example, with the
// values computed by hand above, blank by blank.
TEST_F(StatsTest, TextTableKeepsItsWidthsWhereEveryCellFits) {
  WriteKozaExample();
  std::ostringstream text;
  kelvra::PrintStatistics(text, Stats());
  const std::vector<std::string> lines = SplitLines(text.str());
  ASSERT_EQ(lines.size(), 17u) << text.str();  // 4, a blank, header, 0-10
  EXPECT_EQ(lines[5],
            "  gen  succ   P(M,i)      95% interval    R(z)    I(M,i,z)"
            "   best q1    median        q3    length");
  EXPECT_EQ(lines[11],
            "    5     3   0.3000  [0.1078, 0.6032]      13       39000"
            "       505       505    876.25     15.00");
  EXPECT_EQ(lines[6],
            "    0     0   0.0000  [0.0000, 0.2775]       -           -"
            "       500       500       500     10.00");
  CheckStatsTable(text.str());
}

// Real-valued measures in their shortest form are longer than the columns
// sized for the built-in problem, and so is an effort of twelve digits and
// an average length of ten before the point: each column widens to its
// longest cell and a blank, so that every row still reads as ten cells
// under the header, each value whole. Five runs, so that the quartiles are
// the second, third and fourth of the sorted best values exactly.
TEST_F(StatsTest, TextTableWidensColumnsToTheirLongestCell) {
  const std::vector<std::string> best[5] = {
      {"1.2345678901234566e+25", "2.5", "1"},
      {"0.0123456789012345", "-1.2345678901234568e-300", "2"},
      {"-7.250000000000001", "9.876543210987654e+200", "3"},
      {"3.3333333333333335", "0.30000000000000004", "4"},
      {"123456.78901234567", "-42.00000000000001", "5"}};
  const std::vector<double> length[5] = {{10, 11, 12},
                                         {20, 21, 22},
                                         {1234567890.25, 31, 32},
                                         {2e9, 41, 42},
                                         {3e9, 51, 52}};
  for (std::uint32_t r = 0; r < 5; ++r) {
    RunFixture fixture;
    fixture.seed = r + 1;
    fixture.population = 2147483647;
    fixture.generations = 2;
    fixture.bestText = best[r];
    fixture.length = length[r];
    if (r == 4) fixture.success = 1;  // the record's own target generation
    Write(fixture);
  }
  std::ostringstream text;
  kelvra::PrintStatistics(text, Stats());
  const std::vector<std::vector<TableCell>> table = CheckStatsTable(text.str());
  ASSERT_EQ(table.size(), 4u) << text.str();  // the header, generations 0-2
  // The texts of a row's cells from the `from`-th on.
  const auto cells = [&](std::size_t row, std::size_t from = 0) {
    std::vector<std::string> texts;
    for (std::size_t c = from; c < table[row].size(); ++c)
      texts.push_back(table[row][c].text);
    return texts;
  };
  // Generation 0, sorted: -7.250000000000001, 0.0123456789012345,
  // 3.3333333333333335, 123456.78901234567, 1.2345678901234566e+25; the
  // lengths 10, 20, 1234567890.25, 2e9 and 3e9.
  EXPECT_EQ(cells(1), (std::vector<std::string>{
                          "0", "0", "0.0000", "[0.0000, 0.4345]", "-", "-",
                          "0.0123456789012345", "3.3333333333333335",
                          "123456.78901234567", "1234567890.25"}));
  // Generation 1: one run of five succeeded, R = ceil(ln 0.01 / ln 0.8) =
  // ceil(20.64) = 21 and I = 2147483647 * 2 * 21; sorted,
  // -42.00000000000001, -1.2345678901234568e-300, 0.30000000000000004,
  // 2.5, 9.876543210987654e+200.
  EXPECT_EQ(cells(2)[4], "21");
  EXPECT_EQ(cells(2)[5], "90194313174");
  EXPECT_EQ(cells(2, 6),
            (std::vector<std::string>{"-1.2345678901234568e-300",
                                      "0.30000000000000004", "2.5", "31.00"}));
  // Generation 2: I = 2147483647 * 3 * 21 = 135291469761, twelve digits, as
  // wide as the column was and so run into the R before it.
  EXPECT_EQ(cells(3, 4), (std::vector<std::string>{"21", "135291469761", "2",
                                                   "3", "4", "32.00"}));
  // Each widened column is its longest cell and one blank, no more: I
  // 12 + 1, best q1 24 + 1, median 19 + 1, q3 18 + 1, length 13 + 1.
  const std::vector<std::string> lines = SplitLines(text.str());
  EXPECT_EQ(lines[5],
            "  gen  succ   P(M,i)      95% interval    R(z)" +
                std::string(5, ' ') + "I(M,i,z)" + std::string(18, ' ') +
                "best q1" + std::string(14, ' ') + "median" +
                std::string(17, ' ') + "q3" + std::string(8, ' ') + "length");
  const std::string tail = std::string(19, ' ') + "3" + std::string(18, ' ') +
                           "4" + std::string(9, ' ') + "32.00";
  ASSERT_GE(lines[8].size(), tail.size());
  EXPECT_EQ(lines[8].substr(lines[8].size() - tail.size()), tail);
}

TEST_F(StatsTest, MixedConfigurationsNameTheParameter) {
  RunFixture a, b;
  a.seed = 1;
  b.seed = 2;
  b.maxCreation = 8;
  Write(a);
  Write(b);
  try {
    Stats();
    FAIL() << "mixed configurations accepted";
  } catch (const kelvra::CommandError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("MaxCreation is 6"), std::string::npos) << message;
    EXPECT_NE(message.find("but 8"), std::string::npos) << message;
  }
  b.maxCreation = 6;
  b.population = 200;
  Write(b);
  EXPECT_THROW(
      {
        try {
          Stats();
        } catch (const kelvra::CommandError& e) {
          EXPECT_NE(std::string(e.what()).find("population is 500"),
                    std::string::npos);
          throw;
        }
      },
      kelvra::CommandError);
}

TEST(RunRecordTest, DamagedRecordsAreRefusedWithTheirLine) {
  RunFixture fixture;
  fixture.generations = 2;
  const std::string json = RecordJson(fixture, 2);
  const std::string csv = HistoryCsv(fixture, 2);
  std::string negativeSeed = json;
  negativeSeed.replace(json.find("\"seed\": 1"), 9, "\"seed\": -1");
  // A number beyond a double: the parser throws out_of_range, not a
  // parse error.
  std::string hugeNumber = json;
  hugeNumber.replace(json.find("\"seed\": 1"), 9, "\"seed\": 1e400");
  struct Case {
    std::string json, csv, message;
  };
  const Case cases[] = {
      {json.substr(0, 40), csv, "r.json:3: not valid JSON"},
      {json, csv.substr(0, csv.rfind("\n2,") + 1), "expected 3 generations"},
      {json, "gen,evals\n", "r.csv:1: expected the header"},
      {json, csv + "3,1,2,3,4,5,6\n", "r.csv:5: expected 8"},
      {json, csv + "4,1,2,3,4,5,6,7\n", "r.csv:5: expected generation 3"},
      {json, csv + "3,1,x,3,4,5,6,7\n", "r.csv:5: expected numbers"},
      {"[1, 2]", csv, "r.json: expected a JSON object"},
      {negativeSeed, csv, "\"seed\" must be a whole number"},
      {hugeNumber, csv, "r.json: not valid JSON: a number is too large"},
  };
  for (const Case& c : cases) {
    try {
      kelvra::ParseRunRecord("r.json", c.json, c.csv);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const kelvra::CommandError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << e.what();
    }
  }
}

TEST_F(StatsTest, PlotDrawsBothChartsWithGnuplot) {
  WriteKozaExample();
  const std::string svg = dir_ + "/stats.svg";
  kelvra::RenderWithGnuplot(kelvra::StatisticsPlotScript(Stats()), svg, 900,
                            900);
  const std::string text = ReadFile(svg);
  EXPECT_NE(text.find("<svg"), std::string::npos);
  for (const char* title : {"P(M,i)", "I(M,i,z)", "E = 39,000 at generation 5",
                            "quartiles", "median"}) {
    EXPECT_NE(text.find(title), std::string::npos) << title;
  }
  const std::string png = dir_ + "/stats.png";
  kelvra::RenderWithGnuplot(kelvra::StatisticsPlotScript(Stats()), png, 600,
                            600);
  EXPECT_EQ(ReadFile(png).substr(1, 3), "PNG");
  EXPECT_THROW(kelvra::RenderWithGnuplot("plot x", dir_ + "/a.gif", 10, 10),
               kelvra::UsageError);
}

}  // namespace
