#ifndef GP_TOOLS_KELVRA_BATCH_H_
#define GP_TOOLS_KELVRA_BATCH_H_

// A batch: R independent runs of one configuration with the seeds S, S+1,
// ..., each `kelvra run --seed s` into DIR/run-<s>/run, described by the
// manifest DIR/batch.json. The engines that carry the runs out (local
// processes, GNU parallel, a Slurm job array) share what is here: the
// configuration, its manifest, the command line of each run, and which runs
// have finished.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kernel/gplrand.h"
#include "kernel/problem.h"
#include "tools/kelvra/stats.h"

namespace kelvra {

// The largest seed; the seeds of a batch must also be distinct modulo
// SeedPeriod, the generator's period.
inline constexpr std::uint64_t LargestSeed = 4294967295u;

// The runs' checkpoint interval unless --checkpoint-every says otherwise:
// a run killed part way loses at most this many generations, and the
// checkpoints cost a small part of a run (every generation's, they cost
// most of a multiplexer-11 run's time).
inline constexpr std::uint64_t DefaultCheckpointEvery = 10;

// What makes two batches the same batch.
struct BatchConfiguration {
  std::uint64_t Population = 0;
  std::uint64_t Generations = 0;
  ParameterList Parameters;  // the seven gp.ini values, resolved
  BreedingSettings Breeding;
  // The problem, with every one of its parameters (file names absolute).
  std::string Problem;
  ProblemSettings ProblemParameters;
  double Target = 1000;
  bool StopOnTarget = false;
  // Each run's --stop-after-target G, with StopOnTarget; written only when
  // not 0, so that every other manifest reads as before.
  std::uint64_t StopAfterTarget = 0;
  std::uint64_t Runs = 0;
  std::uint64_t FirstSeed = 0;
  // Island runs: each run's --islands K (0: one population) and --migrate
  // as MigrationText writes it (empty when not given).
  std::uint32_t Islands = 0;
  std::string Migrate;
  // Each run's --checkpoint-every (0: none). It does not change a run's
  // results, so it is neither in the manifest nor part of what makes two
  // batches the same.
  std::uint64_t CheckpointEvery = DefaultCheckpointEvery;
};

// Throws UsageError unless the batch can have R seeds from FirstSeed that
// are valid seeds (at most LargestSeed) and distinct modulo SeedPeriod.
void CheckSeeds(const BatchConfiguration& batch);

// The seed of run `index` (0 ... Runs-1).
inline std::uint64_t SeedOf(const BatchConfiguration& batch,
                            std::uint64_t index) {
  return batch.FirstSeed + index;
}

// The manifest: the configuration, the seeds, the engine and the program's
// version, as JSON text.
std::string ManifestJson(const BatchConfiguration& batch,
                         const std::string& engine);

// Reads a manifest; `name` starts every message. Throws CommandError when
// the text is not a manifest kelvra batch writes.
BatchConfiguration ParseManifest(const std::string& name,
                                 const std::string& text);

// Empty when `a` and `b` are the same batch, else what differs, as
// "MaxCreation is 6 there, 8 here".
std::string BatchDifference(const BatchConfiguration& there,
                            const BatchConfiguration& here);

// The arguments after the program name of the run with `seed`, started in
// the batch folder: run --quiet --seed s --problem NAME --problem-set
// KEY=VALUE (every parameter of the problem but one left empty, as its
// default is) --set KEY=VALUE (all seven)
// [--breed KEY=VALUE (all seven, unless the defaults)] --target F
// [--stop-on-target] [--stop-after-target G (unless 0)]
// [--checkpoint-every N (unless 0)] POPULATION
// GENERATIONS run-s/run. The name is
// relative, so that the records name their files within the batch.
std::vector<std::string> RunArguments(const BatchConfiguration& batch,
                                      std::uint64_t seed);

// The folder of one run, its base name, and the log of its messages.
std::string RunFolder(const std::string& dir, std::uint64_t seed);
std::string RunName(const std::string& dir, std::uint64_t seed);
std::string RunLog(const std::string& dir, std::uint64_t seed);

// What a run's record says: nothing when it has none that can be read, or
// whether it finished and whether it reached the target.
struct RunState {
  bool Finished = false;
  bool Succeeded = false;
};
std::optional<RunState> ReadRunState(const std::string& dir,
                                     std::uint64_t seed);

// How a run's process ended, as its engine saw it: its exit status, or the
// signal that ended it.
struct RunEnd {
  int Status = 0;
  int Signal = 0;
};

// The ends GNU parallel's joblog `path` records, by seed (the job's command
// names logs/run-<seed>.log); none when it cannot be read.
std::map<std::uint64_t, RunEnd> JoblogEnds(const std::string& path);

// The message a run that did not finish left in its log: the last line
// that kelvra wrote as an error, else the last line. A run that left none
// is described by what the batch can see: how it ended (`end`, when the
// engine knows) and whether its log can be written at all, with the
// system's reason when not (a full disk, say).
std::string FailureMessage(const std::string& dir, std::uint64_t seed,
                           const std::optional<RunEnd>& end = std::nullopt);

// The word a shell reads as `text` alone: single-quoted where needed.
std::string ShellQuoted(const std::string& text);

// The Slurm batch script for the runs with the array indices `indices`
// (seed = FirstSeed + index), at most `jobs` at once, each run on `threads`
// threads (kelvra run --threads) and as many processors.
std::string SbatchScript(const BatchConfiguration& batch,
                         const std::string& dir, const std::string& program,
                         const std::vector<std::uint64_t>& indices,
                         std::uint64_t jobs, unsigned threads = 1);

// Array indices as Slurm writes them: runs of consecutive numbers as
// "first-last", joined by commas ("0-4,7,9-10").
std::string IndexRanges(const std::vector<std::uint64_t>& indices);

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_BATCH_H_
