#ifndef GP_TOOLS_KELVRA_ISLAND_RUN_H_
#define GP_TOOLS_KELVRA_ISLAND_RUN_H_

// The island run of `kelvra run --islands K --migrate ...`: K populations
// of the given size, each a run of its own seed, bred generation by
// generation together and exchanging members every few generations, on one
// process or on several over an IslandLink. The files depend on the seed
// and the settings alone, not on the number of processes or threads.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/checkpoint.h"
#include "app/files.h"
#include "app/run.h"
#include "params/variables.h"
#include "tools/kelvra/island_link.h"
#include "tools/kelvra/problem_choice.h"
#include "tools/kelvra/record.h"
#include "tools/kelvra/run_command.h"
#include "tools/kelvra/stop_signals.h"

namespace kelvra {

enum class MigrationTopology { Ring, Random };
enum class MigrantChoice { Best, Random };
enum class MigrantPlace { Worst, Random };

// The settings of --islands and --migrate.
struct IslandSettings {
  std::uint32_t Islands = 0;
  std::int64_t Every = 0;   // migrate after every Every-th generation
  std::uint32_t Count = 0;  // members each island sends
  MigrationTopology Topology = MigrationTopology::Ring;
  MigrantChoice Select = MigrantChoice::Best;
  MigrantPlace Replace = MigrantPlace::Worst;
};

// Reads --migrate's "every=G,count=M[,topology=ring|random]
// [,select=best|random][,replace=worst|random]" into `settings`. Returns an
// empty string, or what is wrong, naming the key.
std::string ParseMigration(const std::string& text, IslandSettings& settings);

// The text ParseMigration reads back as `settings`, every key given.
std::string MigrationText(const IslandSettings& settings);

// The seed of island `island` of a run of seed `seed`: seed + 7919 *
// island, modulo 2^32. Island 0 is seeded as the run itself. The draws of
// migration come from a stream of their own, seeded as island K would be.
std::uint32_t IslandSeed(std::uint32_t seed, std::uint32_t island);

// The first line of an island run's checkpoint.
extern const char* const IslandCheckpointTag;

// An island run's checkpoint as read: the checkpoint of island 0, which
// holds the run's settings and the marks of all its files, then one of
// every other island.
struct IslandCheckpoint {
  std::vector<Checkpoint> Islands;
};

// Whether `text` begins as an island run's checkpoint does.
bool IsIslandCheckpoint(const std::string& text);

// Reads an island run's checkpoint; an empty string, or what is wrong.
std::string DecodeIslandCheckpoint(const std::string& text,
                                   IslandCheckpoint& checkpoint);

// A run to take up from an island checkpoint.
struct IslandResumePoint {
  std::string Path;
  IslandCheckpoint Saved;
};

// The settings of the island run that `saved` was written under, for a
// continuation to `generations` generations (the run's own). Throws
// CommandError, naming `path`, when it was not written by kelvra run.
RunSettings SettingsOfIslandCheckpoint(const std::string& path,
                                       const IslandCheckpoint& saved,
                                       std::int32_t generations,
                                       IslandSettings& islands);

// The island run in steps, as ResearchRun's (research_run.h):
//
//   IslandRun run(settings, islands, parameters, link);  // or (..., &resume)
//   run.Open();
//   while (run.Step()) {}
//   run.Finish();
//
// Island i writes NAME-i.dat and NAME-ib.dat as a run of gp of seed
// IslandSeed(seed, i) would until the first migration, and its history
// NAME-i.csv; the run writes the history of all islands together NAME.csv,
// the record NAME.json and the checkpoint NAME.ckpt. Island i is bred by
// the process of rank i mod the link's size; rank 0 writes every file, the
// other ranks none.
class IslandRun {
 public:
  IslandRun(const RunSettings& settings, const IslandSettings& islands,
            const GPVariables& parameters, IslandLink& link,
            IslandResumePoint* resume = nullptr);
  ~IslandRun();
  IslandRun(const IslandRun&) = delete;
  IslandRun& operator=(const IslandRun&) = delete;

  void Open();
  bool Step();
  void Finish();
  std::string Summary() const;
  const RecordOfRun& Record() const { return record_; }
  // Whether a signal stopped the run (on any of its processes).
  bool Stopped() const { return stopped_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Island;
  struct Files;

  bool Writes() const { return link_.Rank() == 0; }
  bool Mine(std::uint32_t island) const;
  void Enter(Island& island);
  void Leave(Island& island);
  std::string GenerationPacket(Island& island, bool stopped);
  void AfterGeneration(bool stopped);
  void Migrate();
  void WriteCheckpoint(bool last);
  double Elapsed() const;

  RunSettings settings_;
  IslandSettings islandSettings_;
  GPVariables parameters_;
  IslandLink& link_;
  IslandResumePoint* resume_;
  Clock::time_point start_;
  const ChosenProblem& chosen_;
  bool byHits_;
  std::uint64_t cases_;
  StopOnSignals stopOnSignals_;
  std::vector<std::unique_ptr<Island>> islands_;  // this rank's only
  std::vector<std::unique_ptr<Files>> files_;     // rank 0's, every island
  GeneratorState migration_;
  std::int64_t generation_ = 0;
  // The best of the run so far among the islands, for the record's files.
  std::uint32_t bestIsland_ = 0;
  GenerationStats lastRow_;  // of the whole run, the generation reached
  RecordOfRun record_;
  std::string recordName_;
  std::string checkpointName_;
  std::string folder_;
  std::ofstream history_;
  std::vector<ResultFileMark> marks_;
  OutputLocks locks_;
  double earlierSeconds_ = 0;
  std::int64_t lastCheckpoint_ = -1;
  bool stopped_ = false;
};

// Carries out the island run and writes its summary on standard output.
// On rank 0 returns 0 or throws as Finish does; on the other ranks, which
// write nothing, returns the exit status: 0, or 128 + the signal's number
// when a signal stopped the run.
int ExecuteIslandRun(const RunSettings& settings, const IslandSettings& islands,
                     const GPVariables& parameters, IslandLink& link,
                     IslandResumePoint* resume = nullptr);

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_ISLAND_RUN_H_
