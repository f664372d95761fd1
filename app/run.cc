#include "app/run.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>

#include "app/report.h"
#include "kernel/alloc.h"
#include "kernel/fatal.h"
#include "kernel/gplrand.h"
#include "kernel/individual.h"
#include "kernel/population.h"
#include "kernel/problem.h"
#include "kernel/state.h"
#include "params/variables.h"

namespace {

void Announce(std::ostream& console) {
  console << "Kelvra...Initialising system" << std::endl << std::endl;
}

}  // namespace

Run::Run(const GPVariables& parameters, std::uint32_t seed, RunOutputs outputs,
         bool announce)
    : parameters_(parameters),
      seed_(seed),
      out_(std::move(outputs)),
      announce_(announce) {}

Run::~Run() { Release(); }

void Run::Begin() {
  if (announce_) Announce(out_.Console);
  const std::string problem = CheckParameters(parameters_);
  if (!problem.empty()) FatalError(problem);
  ResetProcessState();
  parameters_.Derive();
  gplseed(seed_);
  Initialise();
  problemSetUp_ = true;

  population_.reset(NewOrDie<Population>("RunGPS: Population", parameters_));
  out_.Report << std::endl << *population_;
  out_.Console << std::endl << *population_;
  out_.Console << std::endl << "Creation Completed" << std::endl;
  bestOfRun_.reset(NewOrDie<GP>("RunGPS: BestOfGeneration"));
  population_->Evaluate();
  out_.Console << "Evaluation Completed" << std::endl << std::endl;

  out_.Report << std::endl
              << std::endl
              << "Initial random population" << std::endl;
  generation_ = 0;
  history_.clear();
  Report();
}

bool Run::Finished() const {
  // Generations is compared as the signed number the command line gave.
  return generation_ >= static_cast<std::int32_t>(parameters_.Generations);
}

bool Run::Breed(const volatile std::sig_atomic_t* stop) {
  const std::int64_t g = generation_ + 1;
  out_.Console << "Generation " << g << " ... " << std::flush;
  out_.Report << std::endl << "Generation : " << g << std::endl;
  if (!population_->Generate(stop)) return false;
  population_->Mutate();
  generation_ = g;
  Report();
  out_.Console << "completed." << std::endl;
  return true;
}

void Run::Report() {
  const GenerationSummary summary = CreateGenerationReport(
      out_.Report, out_.BestTrees, *population_, *bestOfRun_);
  if (summary.Adopted) bestOfRunGeneration_ = generation_;
  GenerationStats stats;
  stats.Generation = generation_;
  stats.BestFitness = summary.BestFitness;
  stats.BestLength = summary.BestLength;
  stats.AverageFitness = summary.AverageFitness;
  stats.AverageLength = summary.AverageLength;
  stats.Evaluations = IndividualsEvaluated;
  stats.NodeCaseEvaluations = NodesEvaluated * FitnessCaseCount();
  stats.BestOfRunFitness = bestOfRun_->Fitness;
  stats.BestOfRunLength = bestOfRun_->Length;
  history_.push_back(stats);
}

void Run::End() {
  std::ostream& report = out_.Report;
  report << std::endl
         << std::endl
         << "Genetic Programming System Completed" << std::endl;
  report << std::endl << "The Best GP of all was: " << std::endl << *bestOfRun_;
  report << "Fitness               : " << bestOfRun_->Fitness << std::endl;
  report << "Structural Complexity : " << bestOfRun_->Length << std::endl;
  out_.BestTrees << "# ";
  bestOfRun_->Save(out_.BestTrees);
  CheckWrites();

  out_.Console << std::endl
               << "Genetic Programming System Completed. Results in "
               << out_.ReportName << " and " << out_.BestTreesName << std::endl;
  out_.Console << std::endl << KernelBanner << std::endl;
  Release();
}

void Run::Abandon() { Release(); }

void Run::CheckWrites() const {
  const std::pair<const std::ostream*, const std::string*> files[] = {
      {&out_.Report, &out_.ReportName}, {&out_.BestTrees, &out_.BestTreesName}};
  for (const auto& file : files) {
    if (file.first->fail()) {
      FatalError("RunGPS: writing the result file '" + *file.second +
                 "' failed; its contents are incomplete");
    }
  }
}

void Run::Release() {
  bestOfRun_.reset();
  population_.reset();
  if (problemSetUp_) Finalise();
  problemSetUp_ = false;
}

namespace {

// Creates or empties `path` for writing; ends the run when it cannot.
void OpenResultFile(std::ofstream& file, const std::string& path) {
  file.open(path);
  if (!file.is_open()) {
    FatalError("RunGPS: cannot open the result file '" + path +
               "' for writing (" + std::strerror(errno) + ")");
  }
}

}  // namespace

void RunGPS(std::int32_t populationSize, std::int32_t generations,
            const char* name) {
  RunGPSWithSeed(populationSize, generations, name,
                 static_cast<std::uint32_t>(std::time(nullptr)));
}

void RunGPSWithSeed(std::int32_t populationSize, std::int32_t generations,
                    const char* name, std::uint32_t seed) {
  Announce(std::cout);
  GPVariables parameters =
      GPVariables::WithDefaults(populationSize, generations);
  // A missing gp.ini is written and the run stops before any result file is
  // created, so the results of an earlier run of the same name survive.
  if (!ReadParameterFile(ParameterFileName, parameters)) {
    WriteDefaultParameterFile();
  }
  const std::string reportName = std::string(name) + ".dat";
  const std::string bestTreesName = std::string(name) + "b.dat";
  std::ofstream report;
  std::ofstream bestTrees;
  OpenResultFile(report, reportName);
  OpenResultFile(bestTrees, bestTreesName);
  Run run(parameters, seed,
          RunOutputs{std::cout, report, bestTrees, reportName, bestTreesName},
          /*announce=*/false);
  run.Begin();
  while (!run.Finished()) run.Breed();
  run.End();
}
