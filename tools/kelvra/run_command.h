#ifndef GP_TOOLS_KELVRA_RUN_COMMAND_H_
#define GP_TOOLS_KELVRA_RUN_COMMAND_H_

// The parts of `kelvra run` that other commands and the tests build on: the
// checks of its command-line values, the choice of parameters, and the
// settings of the run itself, which ResearchRun (research_run.h) carries
// out with a hook after every generation.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/checkpoint.h"
#include "app/run.h"
#include "params/variables.h"
#include "tools/kelvra/breeding_text.h"
#include "tools/kelvra/problem_choice.h"
#include "tools/kelvra/record.h"  // ParseWhole

namespace kelvra {

// The parameters of a run of `populationSize` members over `generations`
// generations: from the file `iniPath` when it is not empty (it must exist),
// else from ./gp.ini when there is one and `localFile` is true, else the
// built-in defaults; then
// each "KEY=VALUE" of `sets` in turn, KEY one of the gp.ini key names. The
// result has passed CheckParameters and is derived. Throws UsageError for a
// malformed --set, and CommandError naming the file, the key and what is
// wrong for a file that cannot be read or values that cannot be run. Writes
// no file. `notice`, when given, is set to the line that tells the user
// where the values came from whenever that is not ./gp.ini (and --set does
// not give all seven), else to "".
GPVariables ResolveParameters(std::int32_t populationSize,
                              std::int32_t generations,
                              const std::string& iniPath,
                              const std::vector<std::string>& sets,
                              std::string* notice = nullptr,
                              bool localFile = true);

// Everything one `kelvra run` needs, checked.
struct RunSettings {
  std::int32_t Population = 0;
  std::int32_t Generations = 0;
  std::string Name;
  // The folder the files are written in, Name taken within it (the record
  // names them by Name alone); empty: the current folder.
  std::string Folder;
  std::uint32_t Seed = 0;
  double Target = 0;  // a generation's best reaching it is a success
  bool StopOnTarget = false;
  // With StopOnTarget: the generations bred after the first whose best
  // reaches the target before the run ends (--stop-after-target G; 0 is
  // --stop-on-target).
  std::int64_t StopAfterTarget = 0;
  bool Progress = false;  // draw the progress line on standard error
  // Write NAME.ckpt after every CheckpointEvery-th generation and the last;
  // 0: no checkpoints.
  std::int64_t CheckpointEvery = 0;
  // The problem a checkpoint names (SettingsOfCheckpoint); a run uses the
  // one chosen (UseChosenProblem) before ExecuteRun.
  ProblemChoice Problem;
  BreedingSettings Breeding;
  // The files the run reads besides the problem's (ProblemInputs): its
  // parameter file. None of them, and none of the problem's, may be an
  // output.
  std::vector<InputFile> Inputs;
  // Where the parameters came from when not from ./gp.ini (see
  // ResolveParameters), said on standard error once the run begins.
  std::string Notice;
};

// True when `fitness` is at least as good as `target` in the order of the
// problem in use: a generation whose best does so reaches the target.
bool Reaches(double fitness, double target);

// The settings a checkpoint keeps of the command that drives the run.
inline constexpr const char* NameSetting = "name";
inline constexpr const char* ProblemSetting = "problem";
inline constexpr const char* ProblemSetSetting = "problem-set";  // KEY=VALUE
inline constexpr const char* CheckpointEverySetting = "checkpoint-every";
inline constexpr const char* TargetSetting = "target";
inline constexpr const char* StopOnTargetSetting = "stop-on-target";
// Kept only when StopAfterTarget is not 0.
inline constexpr const char* StopAfterTargetSetting = "stop-after-target";
inline constexpr const char* WallSecondsSetting = "wall-seconds";
inline constexpr const char* ShortestSetting = "shortest";
// BreedingWords joined by blanks; kept only when not the defaults.
inline constexpr const char* BreedSetting = "breed";
inline constexpr const char* HistoryRole = "history";

// A run to take up from its checkpoint instead of beginning it.
struct ResumePoint {
  std::string Path;  // NAME.ckpt; the result files lie beside it
  Checkpoint Saved;  // read, and its result files checked (CheckResultFiles)
};

// The settings of `kelvra run` that `saved` was written under, for a
// continuation to `generations` generations. Throws CommandError, naming
// `path`, when the checkpoint was not written by kelvra run.
RunSettings SettingsOfCheckpoint(const std::string& path,
                                 const Checkpoint& saved,
                                 std::int32_t generations);

// Called after the initial population and after every generation, once the
// generation's history row is written.
using GenerationHook = std::function<void(Run& run)>;

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_RUN_COMMAND_H_
