#ifndef GP_APP_RUN_H_
#define GP_APP_RUN_H_

#include <csignal>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "kernel/breeding.h"
#include "params/variables.h"

struct GP;
class Population;

// Where a run writes: the console transcript, the report and the best-trees
// file. The names are those of the two files, shown in the closing console
// line and in the message when a write fails.
struct RunOutputs {
  std::ostream& Console;
  std::ostream& Report;
  std::ostream& BestTrees;
  std::string ReportName;
  std::string BestTreesName;
};

// One run, built from explicit inputs and carried out in steps:
//
//   Run run(parameters, seed, outputs);
//   run.Begin();
//   while (!run.Finished()) run.Breed();
//   run.End();
//
// gives, byte for byte, the console transcript, the report and the
// best-trees file of gp with these parameters when started in clock second
// `seed`. Only one Run may be under way at a time in a process, since the
// kernel's state is process-wide; one run may follow another, each with the
// results it would have alone. Every failure ends the process through
// FatalError, among them parameters that CheckParameters refuses and a write
// that failed (reported once the report of the generation in which it
// failed is written, instead of breeding on).
class Run {
 public:
  // No side effects: nothing is written or reset until Begin. With
  // `announce` false, Begin leaves out the console's first two lines, for a
  // caller that wrote them itself before the run could be built.
  Run(const GPVariables& parameters, std::uint32_t seed, RunOutputs outputs,
      bool announce = true);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Resets the process state, seeds the generator, sets up the problem and
  // creates the population; writes nothing but the console's first two
  // lines (when announcing). Begin does this itself when it has not been
  // done; a caller may do it first so as to open its result files only once
  // the population exists, so that a run refused during creation (too few
  // distinct programs, no memory) leaves earlier result files whole.
  void CreatePopulation();

  // Creates the population unless CreatePopulation did, evaluates it, and
  // writes the listing and the report on the initial population.
  void Begin();

  // Instead of Begin: resets the process state, seeds nothing, sets up the
  // problem and takes up `state` as the run reached it (generator, members,
  // sums, best of run, history and counters), writing nothing. The run then
  // goes on as the run `state` was captured from would have, to this Run's
  // Generations. Returns an empty string, or why `state` cannot be taken up:
  // parameters other than this Run's (Generations aside) or than
  // CheckParameters allows, a generation beyond this Run's Generations, or a
  // member or best of run that this problem cannot have made (a node outside
  // its primitive sets, a function node with the wrong argument count, a
  // tree deeper than MaxCrossover, a length or a fitness that is not the
  // trees'); the run is then released.
  std::string Restore(const RunState& state);

  // The state after the generation reached, for Restore.
  // REQUIRES: Begin or Restore has run, and no Breed was stopped since.
  RunState Capture() const;

  // True when every generation asked for has been bred.
  bool Finished() const;

  // How Breed breeds: the kernel's steady-state loop unless set otherwise.
  // Set before Begin or Restore; the checkpoint does not hold it.
  // REQUIRES: CheckBreedingSettings accepts `settings` for the population.
  void SetBreeding(const BreedingSettings& settings) { breeding_ = settings; }
  const BreedingSettings& Breeding() const { return breeding_; }

  // Breeds the next generation (BreedGeneration by the breeding settings,
  // then the mutation pass) and writes its report. After every report (the
  // initial one in Begin included) both result streams are checked: when a
  // write failed, the run ends at once through FatalError, naming the file that
  // failed and both files as incomplete. When `stop` is given and becomes
  // non-zero, the generation ends at the next birth instead, nothing more is
  // written and false is returned; the run can then only be ended with Abandon.
  // REQUIRES: Begin has run and Finished() is false.
  bool Breed(const volatile std::sig_atomic_t* stop = nullptr);

  // Writes the closing report and the best of the run, checks both files,
  // writes the console's closing lines, and releases the population and the
  // problem. Usually called once Finished(); a caller may also end a run
  // early this way, after any generation, for files that are complete for
  // the generations run. REQUIRES: Begin has run and no Breed returned
  // false.
  void End();

  // Releases the population and the problem without writing anything more.
  // The destructor does the same for a run that was neither ended nor
  // abandoned.
  void Abandon();

  // The generation reached: 0 after Begin, g after the g-th Breed. Counted in
  // 64 bits, so that the last of 2147483647 generations is followed by no
  // overflow.
  std::int64_t Generation() const { return generation_; }

  // A test seam: goes on as if generations up to `generation` had been bred
  // (without breeding or reporting them), so that a test can reach the end
  // of a long run, such as the last of 2147483647 generations, in a few
  // steps. REQUIRES: Begin has run and Generation() <= generation.
  void SkipToGenerationForTesting(std::int64_t generation) {
    generation_ = generation;
  }

  // The statistics of the generation reached, and of every one before it.
  const GenerationStats& Stats() const { return history_.back(); }
  const std::vector<GenerationStats>& History() const { return history_; }

  // The best individual of the run so far, and the generation it comes from.
  const GP& BestOfRun() const { return *bestOfRun_; }
  std::int64_t BestOfRunGeneration() const { return bestOfRunGeneration_; }

  // Member `index` as plain data, and its replacement by `image`, a member
  // of another run of the same problem and parameters (a migrant between
  // islands); the population's sums follow. ReplaceMember returns an empty
  // string, or why `image` cannot be a member, changing nothing.
  // REQUIRES: Begin or Restore has run; index < PopulationSize.
  IndividualImage MemberImage(std::uint32_t index) const;
  std::string ReplaceMember(std::uint32_t index, const IndividualImage& image);

  const GPVariables& Parameters() const { return parameters_; }
  std::uint32_t Seed() const { return seed_; }
  Population& Members() { return *population_; }

 private:
  void Report();
  void CheckWrites() const;
  void Release();

  GPVariables parameters_;
  BreedingSettings breeding_;
  std::uint32_t seed_;
  RunOutputs out_;
  bool announce_;
  std::unique_ptr<Population> population_;
  std::unique_ptr<GP> bestOfRun_;
  std::int64_t generation_ = 0;
  std::int64_t bestOfRunGeneration_ = 0;
  std::vector<GenerationStats> history_;
  bool problemSetUp_ = false;
};

// Carries out one complete run as gp does: reads gp.ini (when there is none,
// writes the default file and ends through FatalError, before any result
// file is created), creates the population, then opens `name`.dat and
// `name`b.dat and runs with the generator seeded from the calendar clock in
// whole seconds. Both result files are opened without emptying them and
// checked before either is emptied: each must be a regular file (or absent)
// that can be written, the two must not be one file, neither may be gp.ini,
// and no other run may be writing either (an advisory lock on each, held
// for the whole run). A refusal leaves every earlier file as it was and
// removes the files it created.
void RunGPS(std::int32_t populationSize, std::int32_t generations,
            const char* name);

// RunGPS with the generator seeded from `seed`: the same seed, parameters
// and gp.ini give the same files, byte for byte.
void RunGPSWithSeed(std::int32_t populationSize, std::int32_t generations,
                    const char* name, std::uint32_t seed);

#endif  // GP_APP_RUN_H_
