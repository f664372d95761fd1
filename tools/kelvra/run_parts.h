#ifndef GP_TOOLS_KELVRA_RUN_PARTS_H_
#define GP_TOOLS_KELVRA_RUN_PARTS_H_

// The parts that kelvra run (research_run) and its island run (island_run)
// share: the record they begin with, their files, the settings their
// checkpoints keep, and the words of their summaries and stop messages.

#include <cstdint>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/run.h"
#include "params/variables.h"
#include "tools/kelvra/problem_choice.h"
#include "tools/kelvra/record.h"
#include "tools/kelvra/run_command.h"

namespace kelvra {

// The problem in use, told the run's seed (a problem that draws its cases
// per run draws them from it); a problem that refuses ends the run with
// CommandError.
const ChosenProblem& ChosenForRun(std::uint64_t seed);

// The record of a run about to begin: what the settings, the problem and
// the parameters say, and the history NAME.csv.
RecordOfRun BeginRecord(const RunSettings& settings,
                        const ChosenProblem& chosen,
                        const GPVariables& parameters);

// Opens `path` for writing afresh, or for appending; throws CommandError
// when it cannot.
void OpenResultFile(std::ofstream& file, const std::string& path, bool append);

// The hits column (the last) of each row of the history at `path`, as the
// run wrote it; a row that ends otherwise ends the run with CommandError.
std::vector<std::uint64_t> HitsOfHistory(const std::string& path);

// The first of `rows` (from generation 0) that reaches the record's target,
// or, with `byHits`, whose best hits all `cases` by the record's BestHits.
std::optional<std::int64_t> TargetGenerationOf(
    const std::vector<GenerationStats>& rows, const RecordOfRun& record,
    bool byHits, std::uint64_t cases);

// True when a run of `settings` that has bred `generation` generations ends
// there for its target: it stops on the target, and `generation` is
// settings.StopAfterTarget generations after the first whose best reached
// it.
bool TargetStopDue(const RunSettings& settings,
                   const std::optional<std::int64_t>& targetGeneration,
                   std::int64_t generation);

// The settings a checkpoint keeps of the run of `settings` on `chosen`, the
// seconds it has taken so far and its shortest program of the best fitness.
std::vector<std::pair<std::string, std::string>> KeptSettings(
    const RunSettings& settings, const ChosenProblem& chosen, double seconds,
    const BestProgram& shortest);

// The shortest program of the best fitness as a checkpoint's setting
// "GENERATION PREFIX" gives it, against the best of each of `rows` up to
// `generation`; nothing when it is not one of those.
std::optional<BestProgram> ShortestOfSetting(
    const std::string& text, const std::vector<GenerationStats>& rows,
    std::int64_t generation);

// Fills in the measure of `program`, whose tree is `root`, on the test
// cases, where the problem has them, and its fit, where its values are
// real.
void MeasureProgram(const ChosenProblem& chosen, const Gene& root,
                    std::uint32_t evaluations, BestProgram& program);

// The part of the summary line on the target: when every case was a hit,
// or when the target was reached.
void SummarizeTarget(std::ostream& line, bool byHits,
                     const RecordOfRun& record);

// The message of a run that the signal `sig` stopped: where it stopped,
// what the history and the record `recordName` hold, and, when a
// checkpoint of generation `lastCheckpoint` is at `checkpointPath`, how to
// go on from it.
std::string StoppedMessage(int sig, const RecordOfRun& record,
                           const std::string& recordName,
                           std::int64_t lastCheckpoint,
                           const std::string& checkpointPath);

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_RUN_PARTS_H_
