// The parts that kelvra run and its island run share.

#include "tools/kelvra/run_parts.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "kernel/individual.h"
#include "kernel/problem.h"
#include "kernel/version.h"
#include "tools/kelvra/besttrees.h"
#include "tools/kelvra/breeding_text.h"
#include "tools/kelvra/errors.h"
#include "tools/kelvra/formats.h"

namespace kelvra {

namespace {

const char* SignalName(int sig) {
  return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "a signal";
}

// "12.345": the seconds a checkpoint carries over to the next session.
std::string SecondsText(double seconds) {
  // Three decimals keep the wall time to the millisecond, and snprintf ends the text within the
  // buffer whatever its length.
  char text[48];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

}  // namespace

// Takes the problem chosen last and hands it the run's seed. The choice is dereferenced unchecked,
// so a problem must have been chosen before this is called.
const ChosenProblem& ChosenForRun(std::uint64_t seed) {
  const ChosenProblem& chosen = *CurrentChoice();
  // An empty text means the problem accepts the seed; any other text is its reason for refusing
  // and ends the run.
  if (const std::string refusal = chosen.Instance->UseRunSeed(seed);
      !refusal.empty())
    throw CommandError(chosen.Name + ": " + refusal);
  return chosen;
}

RecordOfRun BeginRecord(const RunSettings& settings,
                        const ChosenProblem& chosen,
                        const GPVariables& parameters) {
  RecordOfRun record;
  record.Version = KelvraVersion;
  record.Problem = ProblemJson(chosen);
  record.Seed = settings.Seed;
  record.Population = settings.Population;
  record.Generations = settings.Generations;
  record.Parameters = ParameterValues(parameters);
  record.Breeding = settings.Breeding;
  record.Target = settings.Target;
  // Left unset without StopOnTarget, so that a run that never stops early differs in the record
  // from one that stops at the target itself, whose value is 0.
  if (settings.StopOnTarget) record.StopAfterTarget = settings.StopAfterTarget;
  record.HistoryFile = settings.Name + ".csv";
  return record;
}

void OpenResultFile(std::ofstream& file, const std::string& path, bool append) {
  // Appending keeps the rows that a resumed run goes on from; truncating empties whatever an
  // earlier run left under the name.
  file.open(path, append ? std::ios::app : std::ios::trunc);
  if (!file.is_open()) {
    throw CommandError("cannot open '" + path + "' for " +
                       (append ? "appending" : "writing") + " (" +
                       std::strerror(errno) + ")");
  }
}

// Reads the last column of each history row. Row 0 of the result is generation 0, which is how
// TargetGenerationOf indexes the list. A file with no rows gives an empty list, while a blank line
// counts as a malformed row.
std::vector<std::uint64_t> HitsOfHistory(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint64_t> hits;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    const std::size_t comma = line.rfind(',');
    const std::optional<std::uint64_t> value =
        comma == std::string::npos
            ? std::nullopt
            : ParseWhole(line.substr(comma + 1), 0, UINT64_MAX);
    if (!value) {
      // Rows are counted from 1 with the header as row 1, so a failure before any value is stored
      // names row 2.
      throw CommandError(path + ": row " + std::to_string(hits.size() + 2) +
                         " does not end in the best's hits");
    }
    hits.push_back(*value);
  }
  return hits;
}

// Finds the first row that succeeds, in the order of `rows`. With `byHits`, record.BestHits must
// be set and hold an entry for each row's generation. With 64 cases and best hits of 60, 64, 64
// for generations 0 to 2, the result is 1.
std::optional<std::int64_t> TargetGenerationOf(
    const std::vector<GenerationStats>& rows, const RecordOfRun& record,
    bool byHits, std::uint64_t cases) {
  for (const GenerationStats& row : rows) {
    const bool reached = byHits ? record.BestHits->at(static_cast<std::size_t>(
                                      row.Generation)) == cases
                                : Reaches(row.BestFitness, record.Target);
    if (reached) return row.Generation;
  }
  return std::nullopt;
}

// With the target first reached in generation 12 and StopAfterTarget 5, this turns true at
// generation 17 and stays true after it; with 0 it is true from generation 12 on.
bool TargetStopDue(const RunSettings& settings,
                   const std::optional<std::int64_t>& targetGeneration,
                   std::int64_t generation) {
  return settings.StopOnTarget && targetGeneration &&
         generation >= *targetGeneration + settings.StopAfterTarget;
}

std::vector<std::pair<std::string, std::string>> KeptSettings(
    const RunSettings& settings, const ChosenProblem& chosen, double seconds,
    const BestProgram& shortest) {
  std::vector<std::pair<std::string, std::string>> kept = {
      {NameSetting, settings.Name}, {ProblemSetting, chosen.Name}};
  // The same key is repeated once for each problem setting, so the result is a list of pairs whose
  // keys need not be unique.
  for (const auto& [key, value] : chosen.Settings) {
    kept.emplace_back(ProblemSetSetting, key + "=" + value);
  }
  kept.insert(
      kept.end(),
      {{CheckpointEverySetting, std::to_string(settings.CheckpointEvery)},
       {TargetSetting, ShortestNumber(settings.Target)},
       {StopOnTargetSetting, settings.StopOnTarget ? "1" : "0"}});
  if (settings.StopOnTarget && settings.StopAfterTarget != 0) {
    kept.emplace_back(StopAfterTargetSetting,
                      std::to_string(settings.StopAfterTarget));
  }
  // The shortest program is kept as its generation, one blank and its prefix form, which
  // ShortestOfSetting splits again at the first blank.
  kept.insert(kept.end(),
              {{WallSecondsSetting, SecondsText(seconds)},
               {ShortestSetting,
                std::to_string(shortest.Generation) + " " + shortest.Prefix}});
  std::string breed;
  for (const std::string& word : BreedingWords(settings.Breeding)) {
    breed += (breed.empty() ? "" : " ") + word;
  }
  if (!breed.empty()) kept.emplace_back(BreedSetting, breed);
  return kept;
}

// Rebuilds the program that KeptSettings wrote. Text that does not parse or does not match its row
// gives nullopt instead of an exception. `rows` must hold generations 0 to `generation` in order,
// as it is indexed without a check.
std::optional<BestProgram> ShortestOfSetting(
    const std::string& text, const std::vector<GenerationStats>& rows,
    std::int64_t generation) {
  const std::size_t blank = text.find(' ');
  // The upper bound keeps the index into `rows` within the generations saved. Without a blank,
  // substr takes the whole text, and the test below then leaves the tree empty.
  const std::optional<std::uint64_t> g = ParseWhole(
      text.substr(0, blank), 0, static_cast<std::uint64_t>(generation));
  OwnedTree tree;
  if (g && blank != std::string::npos) {
    try {
      tree = ParsePrefix(text.substr(blank + 1), Primitives::OfProblem());
    } catch (const ProgramError&) {
    }
  }
  if (!tree) return std::nullopt;
  const GenerationStats& row = rows[static_cast<std::size_t>(*g)];
  // The tree must have the length its generation's row gives for the best; otherwise the fitness
  // taken from that row would be credited to a different program.
  if (TreeLength(*tree) != row.BestLength) return std::nullopt;
  BestProgram shortest;
  shortest.Fitness = row.BestFitness;
  shortest.Length = row.BestLength;
  shortest.Depth = TreeDepth(*tree);
  shortest.Generation = static_cast<std::int64_t>(*g);
  shortest.Prefix = PrefixForm(*tree);
  shortest.Infix = InfixForm(*tree);
  return shortest;
}

void MeasureProgram(const ChosenProblem& chosen, const Gene& root,
                    std::uint32_t evaluations, BestProgram& program) {
  // Without test cases TestFitness keeps the value it came with.
  if (chosen.Instance->TestCaseCount() > 0) {
    program.TestFitness = chosen.Instance->MeasureTest(root, evaluations);
  }
  if (ActiveProblem()->Type == ValueType::Real) DescribeFit(root, program);
}

// Adds its words to the line being built and writes no line end.
void SummarizeTarget(std::ostream& line, bool byHits,
                     const RecordOfRun& record) {
  if (byHits && record.TargetGeneration) {
    line << "every case a hit in generation " << *record.TargetGeneration;
  } else if (byHits) {
    line << "no best hits every case";
  } else if (record.TargetGeneration) {
    line << "target " << ShortestNumber(record.Target)
         << " reached in generation " << *record.TargetGeneration;
  } else {
    line << "target " << ShortestNumber(record.Target) << " not reached";
  }
}

std::string StoppedMessage(int sig, const RecordOfRun& record,
                           const std::string& recordName,
                           std::int64_t lastCheckpoint,
                           const std::string& checkpointPath) {
  // The generation named is the one being bred when the signal came: with GenerationsRun 41, the
  // run stopped in generation 42 and the files hold 0 to 41.
  std::string message =
      std::string("stopped by ") + SignalName(sig) + " in generation " +
      std::to_string(record.GenerationsRun + 1) + " (seed " +
      std::to_string(record.Seed) + "); " + record.HistoryFile + " and " +
      recordName + " hold generations 0 to " +
      std::to_string(record.GenerationsRun);
  // A negative number means no checkpoint was written; 0 is a real one, of the initial population.
  if (lastCheckpoint >= 0) {
    message += "; " + checkpointPath + " holds generation " +
               std::to_string(lastCheckpoint) + ": go on with 'kelvra resume " +
               checkpointPath + "'";
  }
  return message;
}

}  // namespace kelvra
