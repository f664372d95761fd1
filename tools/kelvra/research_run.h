#ifndef GP_TOOLS_KELVRA_RESEARCH_RUN_H_
#define GP_TOOLS_KELVRA_RESEARCH_RUN_H_

// The run of `kelvra run` as a library, free of any command line: the run
// in its steps, which `kelvra run`, `kelvra resume`, the Python package and
// a program of one's own drive alike, over the settings and parameters of
// run_command.h.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/checkpoint.h"
#include "app/files.h"
#include "app/run.h"
#include "params/variables.h"
#include "tools/kelvra/problem_choice.h"
#include "tools/kelvra/record.h"
#include "tools/kelvra/run_command.h"
#include "tools/kelvra/stop_signals.h"

namespace kelvra {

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
  // A problem that succeeds by hits: the history has a column of the hits
  // of each generation's best, the record their list, and a generation
  // succeeds when its best hits every case.
  bool byHits_;
  // A regression run that scales its outputs or fits a measure of squares:
  // the history gives the fit of each generation's best (HistoryGivesFit),
  // unless it is one taken up that has no such columns.
  bool fitColumns_;
  std::uint64_t cases_;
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
