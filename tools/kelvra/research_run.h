#ifndef GP_TOOLS_KELVRA_RESEARCH_RUN_H_
#define GP_TOOLS_KELVRA_RESEARCH_RUN_H_

// The run of `kelvra run` as a library, free of any command line: the
// choice of parameters, the settings of a run and of its checkpoint, and
// the run itself in its steps (ResearchRun), which `kelvra run`, `kelvra
// resume`, the Python package and a program of one's own drive alike.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/checkpoint.h"
#include "app/files.h"
#include "app/run.h"
#include "params/variables.h"
#include "tools/kelvra/breeding_text.h"
#include "tools/kelvra/problem_choice.h"
#include "tools/kelvra/record.h"  // ParseWhole, RecordOfRun
#include "tools/kelvra/stop_signals.h"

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

// The run of the problem chosen last (UseChosenProblem), in steps:
//
//   ResearchRun run(settings, parameters);   // or (..., &resume)
//   run.Open();                  // checks, creates or takes up, generation 0
//   while (run.Step()) {}        // one generation each
//   run.Finish();                // the record; throws when stopped
//   std::cout << run.Summary() << std::endl;
//
// It writes NAME.dat and NAMEb.dat as gp does, the history NAME.csv, the
// record NAME.json and, with settings.CheckpointEvery, the checkpoint
// NAME.ckpt. SIGINT and SIGTERM, heard from construction to destruction,
// stop it at the next birth: Step then returns false, the files hold whole
// lines only, and Finish says in the record that the run did not finish and
// throws CommandError with the status 128 + the signal's number (naming the
// last checkpoint, when there is one, and how to resume from it). Every step
// throws CommandError when a file cannot be written.
//
// With `resume`, the run is taken up from the checkpoint instead (the files
// and the record then end as the uninterrupted run's): Open refuses a saved
// state this program cannot take up with CommandError before any file
// changes; then the result files are cut back to the recorded sizes (the
// report's listing rewritten for settings.Generations) and appended to.
// One ResearchRun at a time in a process: the kernel's state is the
// process's.
class ResearchRun {
 public:
  // Sets the run up; nothing is checked or written until Open. `resume`,
  // when given, must outlive the run.
  ResearchRun(const RunSettings& settings, const GPVariables& parameters,
              ResumePoint* resume = nullptr);
  ~ResearchRun();
  ResearchRun(const ResearchRun&) = delete;
  ResearchRun& operator=(const ResearchRun&) = delete;

  // `hook` is called for every generation the run records (a fresh run's
  // initial population, then each one Step breeds), once its history row
  // and checkpoint are written. Before Open.
  void OnGeneration(GenerationHook hook);

  // Checks every output against the inputs and the other outputs, creates
  // the initial population (or takes up the checkpoint), locks and opens
  // the files, writes the record; then a fresh run records generation 0.
  void Open();

  // Breeds one generation and records it. False, breeding nothing, once
  // the run has reached its last generation, its target with
  // settings.StopOnTarget, or a stop signal. After Open.
  bool Step();

  // Writes the checkpoint now if the interval calls for it, or at once
  // when `last` (nothing without settings.CheckpointEvery). Step calls it
  // after every generation. After Open.
  void WriteCheckpoint(bool last);

  // Measures the best programs on the test cases, ends the report and
  // writes the final record. Throws CommandError as above when a signal
  // stopped the run. After Open, once Step has returned false.
  void Finish();

  // The summary line of `kelvra run`, without its line end. After Finish.
  std::string Summary() const;

  // The kernel's run, for its generation, statistics and members.
  const Run& Kernel() const { return run_; }
  // The record as it stands.
  const RecordOfRun& Record() const { return record_; }

 private:
  using Clock = std::chrono::steady_clock;
  class ProgressLine;

  void AfterGeneration();
  double Elapsed() const;

  RunSettings settings_;
  ResumePoint* resume_;
  Clock::time_point start_;
  const ChosenProblem& chosen_;
  RecordOfRun record_;
  std::string recordName_;
  std::string checkpointName_;
  std::string reportPath_;
  std::string bestTreesPath_;
  std::string historyPath_;
  std::string recordFile_;
  std::string checkpointPath_;
  std::vector<GenerationHook> hooks_;
  // gp's console transcript is not shown; the progress line stands for it.
  std::ostream console_;
  std::ofstream report_;
  std::ofstream bestTrees_;
  std::ofstream history_;
  StopOnSignals stopOnSignals_;
  GPVariables parameters_;
  Run run_;
  double earlierSeconds_ = 0;
  bool relisted_ = false;
  std::vector<ResultFileMark> marks_;
  OutputLocks locks_;
  std::unique_ptr<ProgressLine> progress_;
  std::unique_ptr<CheckpointWriter> checkpoints_;
  std::int64_t lastCheckpoint_ = -1;
  bool stopped_ = false;
};

// Carries out the run with ResearchRun's steps, `hooks` after every
// generation, and writes the summary line on standard output; returns the
// exit status 0.
int ExecuteRun(const RunSettings& settings, const GPVariables& parameters,
               const std::vector<GenerationHook>& hooks = {},
               ResumePoint* resume = nullptr);

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_RESEARCH_RUN_H_
