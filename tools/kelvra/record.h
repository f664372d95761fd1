#ifndef GP_TOOLS_KELVRA_RECORD_H_
#define GP_TOOLS_KELVRA_RECORD_H_

// The two machine-readable files of `kelvra run`: the history NAME.csv, one
// row per generation, and the run record NAME.json.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "kernel/breeding.h"
#include "kernel/fitness.h"
#include "params/variables.h"
#include "tools/kelvra/formats.h"

struct GP;

namespace kelvra {

// The seven values of `parameters` in ParameterFields order.
std::array<std::uint32_t, 7> ParameterValues(const GPVariables& parameters);

// The key of that name, or null.
const ParameterField* FindParameterKey(const std::string& name);

// The header row of NAME.csv (its columns, in order), without its line end.
inline const char* const HistoryHeader =
    "generation,evaluations,best_fitness,best_length,average_fitness,"
    "average_length,best_of_run_fitness,best_of_run_length";

// The column a run whose problem succeeds by hits adds to the header: the
// hits of the generation's best, after the others.
inline const char* const HitsColumn = "best_hits";

// The columns loop=nsga2 adds to each row of NAME.csv, after the others:
// the size of the population's first front and its hypervolume
// (FirstFront, kernel/nsga2.h). Histories of other runs have none.
inline const char* const FrontHistoryColumns = ",front_size,front_hypervolume";

// The columns a real-valued run adds that scales its outputs or fits a
// measure other than the sum of errors (mse, rmse, nmse, r2), after the
// others and the front's and before the hits: R^2, RMSE and NMSE of the
// generation's best on the training cases (FitQuality), and the same on the
// test cases where the problem has them. Histories of other runs have none.
inline const char* const FitHistoryColumns = ",best_r2,best_rmse,best_nmse";
inline const char* const TestFitHistoryColumns =
    ",best_test_r2,best_test_rmse,best_test_nmse";

// What the rows of a history under `header` hold: Columns values (8, 2 more
// for loop=nsga2's front, 3 or 6 more for the best's fit, 1 more, last, for
// the hits of a problem that succeeds by them), Columns 0 for a header no
// run writes.
struct HistoryLayout {
  std::size_t Columns = 0;
  bool Front = false;
  bool Fit = false;
  bool TestFit = false;
  bool Hits = false;
};
inline HistoryLayout LayoutOfHistory(std::string_view header) {
  HistoryLayout layout;
  const auto take = [&header](std::string_view part) {
    if (header.substr(0, part.size()) != part) return false;
    header.remove_prefix(part.size());
    return true;
  };
  if (!take(HistoryHeader)) return layout;
  layout.Front = take(FrontHistoryColumns);
  layout.Fit = take(FitHistoryColumns);
  layout.TestFit = layout.Fit && take(TestFitHistoryColumns);
  layout.Hits = take(std::string(",") + HitsColumn);
  if (!header.empty()) return layout;
  layout.Columns = 8 + (layout.Front ? 2 : 0) + (layout.Fit ? 3 : 0) +
                   (layout.TestFit ? 3 : 0) + (layout.Hits ? 1 : 0);
  return layout;
}

// The shortest decimal text that reads back as exactly `value` in single
// precision: 269.33334 for the average the report prints as 269.333, 269 for
// 269.0.
std::string FullPrecision(float value);

// The value of `text` when it is a plain decimal number (digits only, leading
// zeros allowed, at most 40 characters) from `low` to `high`; else nothing.
std::optional<std::uint64_t> ParseWhole(std::string_view text,
                                        std::uint64_t low, std::uint64_t high);

// The shortest decimal text that reads back as exactly `value`: 1000 for
// 1000.0, 999.5 for 999.5.
std::string ShortestNumber(double value);

// A number as the JSON files write it: a whole one (below 2^53) as an
// integer, any other finite one as a double, and infinity or not-a-number
// as its text ("inf", "nan"), which JSON has no number for.
nlohmann::ordered_json NumberJson(double value);

// One row of NAME.csv, without its line end: generation, evaluations so far,
// the generation's best fitness and length, the average fitness and length
// (FullPrecision), the best of the run's fitness and length.
std::string HistoryLine(const GenerationStats& stats);

// The best program of a run as the record shows it.
struct BestProgram {
  double Fitness = 0;
  std::uint32_t Length = 0;
  std::uint32_t Depth = 0;      // argument steps to its deepest node
  std::int64_t Generation = 0;  // the generation it was found in
  std::string Prefix;           // as the report prints it, without line end
  std::string Infix;            // InfixForm
  // The measure on the problem's test cases, where it has them.
  std::optional<double> TestFitness;
  // With a problem that scales its outputs: the scaled output is Scale.A +
  // Scale.B * the program's.
  std::optional<LinearScale> Scale;
  // For a real-valued case problem: R^2, RMSE and NMSE on the training and
  // the test cases (FitQuality).
  std::optional<FitQuality> Training;
  std::optional<FitQuality> Test;
};

// Fills in Scale, Training and Test of `program`, whose tree is `root`,
// from the active problem.
void DescribeFit(const Gene& root, BestProgram& program);

// Describes `gp` (first tree only, as the report does).
// REQUIRES: the problem is set up (its node printer installed) and
// gp holds its trees.
BestProgram DescribeProgram(const GP& gp, std::int64_t generation);

// True when a generation's best of `fitness` and `length` takes the place of
// `shortest` as the shortest program of the best fitness: a better fitness
// in `order`, or the same fitness in fewer nodes (the earliest generation
// keeps a tie).
bool ReplacesShortest(const std::optional<BestProgram>& shortest,
                      FitnessOrder order, double fitness, std::uint32_t length);

// One island of an island run as the record shows it.
struct IslandOfRun {
  std::uint32_t Seed = 0;
  std::optional<BestProgram> Best;  // its best of the run
  std::string ReportFile;
  std::string BestTreesFile;
  std::string HistoryFile;
};

// The islands of an island run: their number, the migration as --migrate
// gives it (every key), and each island.
struct IslandsOfRun {
  std::uint32_t Count = 0;
  std::string Migration;
  std::vector<IslandOfRun> Members;
};

// Everything NAME.json holds.
struct RecordOfRun {
  std::string Version;
  nlohmann::ordered_json Problem;  // ProblemJson
  std::uint32_t Seed = 0;
  std::int64_t Population = 0;
  std::int64_t Generations = 0;     // asked for
  std::int64_t GenerationsRun = 0;  // completed, after the initial population
  std::array<std::uint32_t, 7> Parameters{};  // in ParameterFields order
  BreedingSettings Breeding;  // written only when not the defaults
  // An island run's islands; written only for one. Population is then
  // each island's.
  std::optional<IslandsOfRun> Islands;
  double Target = 0;  // the fitness that counts as a success
  // --stop-after-target G; written only when not 0.
  std::int64_t StopAfterTarget = 0;
  std::optional<std::int64_t> TargetGeneration;
  // The hits of each generation's best, from generation 0: for a problem
  // that succeeds by hits only.
  std::optional<std::vector<std::uint64_t>> BestHits;
  std::optional<BestProgram> Best;  // none before the initial population
  // Of the generations' best programs of the best fitness, the shortest (the
  // earliest of equal length): the one a reader wants, where Best follows
  // the report's rule that a later best of equal fitness takes over.
  std::optional<BestProgram> Shortest;
  // loop=nsga2: the first front of the final population, by measure then
  // length, each member with its readable formula (FormulaForm; empty, and
  // not written, for a problem whose values are not real); written only
  // then.
  struct FrontMember {
    BestProgram Program;
    std::string Formula;
  };
  std::optional<std::vector<FrontMember>> Front;
  std::uint64_t Evaluations = 0;
  std::uint64_t NodeCaseEvaluations = 0;
  double WallSeconds = 0;
  bool Finished = false;
  std::string ReportFile;
  std::string BestTreesFile;
  std::string HistoryFile;
};

// The record as JSON, its members in the order docs/formats.md lists them. A
// whole-numbered target is written as an integer.
nlohmann::ordered_json RecordJson(const RecordOfRun& record);

// Writes RecordJson(record), indented, with a final line end, to `path`
// through a temporary file beside it that is renamed over it, so that the
// file is always one whole record. Throws CommandError when it cannot.
void WriteRunRecord(const std::string& path, const RecordOfRun& record);

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_RECORD_H_
