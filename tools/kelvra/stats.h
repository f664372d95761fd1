#ifndef GP_TOOLS_KELVRA_STATS_H_
#define GP_TOOLS_KELVRA_STATS_H_

// The statistics of many independent runs of one configuration: the share
// that succeeded, Koza's computational effort (in individuals processed and
// in evaluations performed), and the spread of best fitness and length over
// the generations. Everything is computed in double precision from run
// records (NAME.json) and their histories (NAME.csv).

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/breeding.h"

namespace kelvra {

// The seven gp.ini values by key name, in the file's order.
using ParameterList = std::vector<std::pair<std::string, std::uint64_t>>;

// One row of a run's history (NAME.csv).
struct HistoryEntry {
  std::int64_t Generation = 0;
  std::uint64_t Evaluations = 0;
  double BestFitness = 0;
  double BestLength = 0;
  double AverageFitness = 0;
  double AverageLength = 0;
  double BestOfRunFitness = 0;
  double BestOfRunLength = 0;
};

// A run record and its history, as far as the statistics need them.
struct RecordedRun {
  std::string Path;  // the record's file, as it was named to the reader
  std::uint64_t Seed = 0;
  std::uint64_t Population = 0;   // of each island in an island run
  std::uint64_t Generations = 0;  // asked for
  std::uint64_t GenerationsRun = 0;
  // An island run's islands and its migration as the record gives them; 1
  // and "" for a run of one population.
  std::uint64_t Islands = 1;
  std::string Migration;
  ParameterList Parameters;
  BreedingSettings Breeding;  // the defaults when the record has none
  // The problem, as "name" or "name (KEY=VALUE, ...)", and whether its
  // fitness is better lower; a record that names none is of the built-in
  // problem.
  std::string Problem;
  bool LowerIsBetter = false;
  double Target = 0;
  std::optional<std::int64_t> TargetGeneration;
  // The record lists the hits of each generation's best: its problem
  // succeeds by hits, and TargetGeneration is the first whose best hits
  // every case.
  bool ByHits = false;
  bool Finished = false;
  std::vector<HistoryEntry> History;  // generations 0 ... GenerationsRun
  // The best program's R^2 on the test cases, where the record gives it
  // (best.test_r2, a real-valued problem's).
  std::optional<double> TestR2;
};

// Reads a run record from the text of NAME.json and NAME.csv; `name` (the
// record's path) starts every message. Throws CommandError naming the file,
// the line where it applies, and what is wrong, when either text is not what
// kelvra run writes or the two disagree.
RecordedRun ParseRunRecord(const std::string& name, const std::string& json,
                           const std::string& csv);

// Reads the record `jsonPath` and the history beside it (the same name with
// .csv in place of .json).
RecordedRun ReadRunRecord(const std::string& jsonPath);

// The run records under `dir` (a batch folder or any folder of records),
// searched to any depth and sorted by path: every *.json file that holds a
// run record. A batch manifest is not one.
std::vector<std::string> FindRunRecords(const std::string& dir);

// Throws CommandError when the records are not all of one configuration
// (the problem, population, generations, the seven parameters, the breeding
// settings, and, when `sameTarget`, the target), naming what differs and two
// records that differ in it: "mixed problems: mux6 in A but quartic-uint32
// in B", "breeding loop is generational in A but steady in B".
void CheckOneConfiguration(const std::vector<RecordedRun>& records,
                           bool sameTarget);

// The two-sided Wilson score interval for a proportion of `successes` in
// `trials`, at the normal quantile `quantile` (1.96 for 95 %).
struct Interval {
  double Low = 0;
  double High = 0;
};
inline constexpr double Quantile95 = 1.959963984540054;
Interval WilsonInterval(std::uint64_t successes, std::uint64_t trials,
                        double quantile = Quantile95);

// R(z), the independent runs needed to succeed at least once with
// probability z when one run succeeds with probability p:
// ceil(ln(1 - z) / ln(1 - p)), 1 when p is 1, none when p is 0. A ratio
// within rounding error of a whole number counts as that number, so that
// 9 of 10 gives 2 at z = 0.99, not 3.
std::optional<std::uint64_t> RunsNeeded(double probability, double z);

// The q-quantile (0 <= q <= 1) of `values` by linear interpolation between
// order statistics (type 7 of Hyndman and Fan: NumPy's and R's default).
// REQUIRES: `values` is not empty.
double QuantileOf(std::vector<double> values, double q);

// What stats computes for one generation i.
struct GenerationStatistics {
  std::int64_t Generation = 0;
  std::uint64_t Successes = 0;  // runs that succeeded by generation i
  double Probability = 0;       // P(M, i)
  Interval Bounds;              // its Wilson interval
  std::optional<std::uint64_t> RunsNeeded;  // R(z)
  std::uint64_t Individuals = 0;  // M * (i + 1), M of all islands together
  std::optional<std::uint64_t> Effort;  // I(M, i, z)
  double BestFitnessQ1 = 0, BestFitnessMedian = 0, BestFitnessQ3 = 0;
  double AverageLengthQ1 = 0, AverageLengthMedian = 0, AverageLengthQ3 = 0;
};

// Koza's computational effort E, where it is reached, and the interval that
// the Wilson bounds on P(M, i*) give for it.
struct Effort {
  std::uint64_t Individuals = 0;  // E
  std::int64_t Generation = 0;    // i*
  std::uint64_t RunsNeeded = 0;   // R(z) at i*
  std::uint64_t Low = 0;          // M (i* + 1) R(z) at P's upper bound
  std::uint64_t High = 0;         // ... at P's lower bound
};

// The effort in evaluations: the smallest e * R(z) over the evaluation
// counts e at which runs first succeeded, with P(e) the share of runs that
// succeeded within e evaluations.
struct EvaluationEffort {
  std::uint64_t Evaluations = 0;  // e * R(z)
  std::uint64_t PerRun = 0;       // e
  std::uint64_t RunsNeeded = 0;   // R(z) at e
};

struct BatchStatistics {
  // The configuration shared by the runs.
  std::string Problem;  // as RecordedRun has it
  bool LowerIsBetter = false;
  std::uint64_t Population = 0;
  std::uint64_t Islands = 1;  // of Population members each
  std::string Migration;
  std::uint64_t Generations = 0;
  ParameterList Parameters;
  BreedingSettings Breeding;
  double Target = 0;
  // Successes are counted by hits, the runs' own rule (no target given).
  bool ByHits = false;
  double Z = 0;

  std::uint64_t Runs = 0;
  std::uint64_t Successes = 0;
  double SuccessRate = 0;
  Interval SuccessBounds;
  std::optional<Effort> MinimumEffort;  // none without a success
  std::optional<EvaluationEffort> EvaluationsEffort;
  std::vector<GenerationStatistics> PerGeneration;  // 0 ... Generations
  // The quartiles of the best programs' test R^2, where every record gives
  // one.
  struct Spread {
    double Q1 = 0, Median = 0, Q3 = 0;
  };
  std::optional<Spread> TestR2;
};

// The statistics of `records`, which must be of one configuration and not
// empty. A run succeeds at the first generation whose best fitness reaches
// `target` when one is given, else at its record's target generation. A run
// that ended before the last generation (it stopped on reaching the target)
// keeps its last row's fitness and length for the generations after it.
BatchStatistics ComputeStatistics(const std::vector<RecordedRun>& records,
                                  std::optional<double> target, double z);

// The readable table: a summary (with the median and quartiles of the
// best programs' test R^2 where the records give it), then one row per
// generation, in
// right-aligned columns that widen to fit their longest cell and a blank
// (TableLines), so that no two cells run together.
void PrintStatistics(std::ostream& out, const BatchStatistics& stats);

// The per-generation table as CSV, with a header row; empty cells where a
// value does not exist.
void WriteStatisticsCsv(std::ostream& out, const BatchStatistics& stats);

// The summary as a JSON object (null where there is no success), with the
// configuration.
std::string StatisticsJson(const BatchStatistics& stats);

// The gnuplot script that draws P(M, i) with I(M, i, z) on a second axis,
// above the median best fitness with its quartile band. The data are inline,
// so the script stands alone; it sets no terminal or output.
std::string StatisticsPlotScript(const BatchStatistics& stats);

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_STATS_H_
