#ifndef GP_TOOLS_KELVRA_FOLDER_STATS_H_
#define GP_TOOLS_KELVRA_FOLDER_STATS_H_

// The statistics of a folder of runs as `kelvra stats` reads it: every
// finished record under the folder, the others left out with a message,
// checked to be of one configuration (and of one problem, when asked).

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/kelvra/problem_choice.h"
#include "tools/kelvra/stats.h"

namespace kelvra {

// What the statistics of a folder are asked for.
struct FolderQuery {
  std::string Folder;
  // The fitness that counts as a success; none: each record's own target.
  std::optional<double> Target;
  double Z = 0.99;  // the wanted probability of at least one success
  // When given, the records must be of this problem.
  ProblemChoice Problem;
  // The files the caller is about to write: none may be an input, nor
  // another of them.
  std::vector<std::string> Outputs;
};

// The statistics of a folder, and what was left out of them.
struct FolderStatistics {
  BatchStatistics Stats;
  std::size_t Counted = 0;  // the finished records counted
  std::size_t LeftOut = 0;  // records left out, and runs with no record
  // The runs a batch's manifest lists (0 outside a batch folder).
  std::uint64_t Listed = 0;
  bool Batch = false;  // the folder holds a batch's manifest, batch.json
};

// Called with "leaving out PATH: WHY" for each record left out, in turn.
using LeftOutHook = std::function<void(const std::string& message)>;

// Reads the records under query.Folder and computes their statistics.
// Throws UsageError for a Z not between 0 and 1 or a target that is not
// finite, and CommandError when an output is an input or another output,
// when no finished record is left, when the records are of more than one
// configuration, or are not of query.Problem.
FolderStatistics StatisticsOfFolder(const FolderQuery& query,
                                    const LeftOutHook& leftOut);

// The readable table of `kelvra stats`, and below it the line that says how
// many records were left out, if any.
void PrintFolderStatistics(std::ostream& out, const FolderStatistics& stats);

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_FOLDER_STATS_H_
