#include "app/run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>

#include "app/report.h"
#include "kernel/alloc.h"
#include "kernel/fatal.h"
#include "kernel/gene.h"
#include "kernel/gplrand.h"
#include "kernel/individual.h"
#include "kernel/population.h"
#include "kernel/primitives.h"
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

namespace {

bool SameParameters(const GPVariables& a, const GPVariables& b) {
  return a.PopulationSize == b.PopulationSize && a.ADFs == b.ADFs &&
         a.CreationType == b.CreationType && a.Evaluations == b.Evaluations &&
         a.MaxFitness == b.MaxFitness && a.MaxCreation == b.MaxCreation &&
         a.MaxCrossover == b.MaxCrossover && a.Mutation == b.Mutation;
}

// Why tree `t` of an individual cannot come from this problem's sets, or an
// empty string.
std::string CheckTree(const TreeImage& tree, std::uint32_t t,
                      std::uint32_t maxDepth) {
  if (tree.empty()) return "a tree is missing";
  const ImageShape shape = ShapeOfImage(tree);
  if (!shape.WellFormed) return "a tree is not well formed";
  if (shape.Depth > maxDepth) {
    return "a tree of depth " + std::to_string(shape.Depth) +
           " is deeper than MaxCrossover (" + std::to_string(maxDepth) + ")";
  }
  const FS& functions = *FunctionSets[t];
  const TS& terminals = *TerminalSets[t];
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const std::uint32_t value = tree[i].Value;
    bool known = false;
    if (shape.Arguments[i] > 0) {
      for (std::uint32_t f = 0; f < functions.Count; ++f) {
        const FSEntry& entry = functions.Entries[f];
        known = known || (entry.Function == value &&
                          entry.Arguments ==
                              static_cast<std::int32_t>(shape.Arguments[i]));
      }
    } else {
      for (std::uint32_t k = 0; k < terminals.Count; ++k) {
        const std::uint32_t terminal = terminals.Terminals[k];
        known = known || (terminal != ERCMarker && terminal == value) ||
                (terminal == ERCMarker && value >= ERCBase &&
                 value - ERCBase < ERCRange);
      }
    }
    if (!known) {
      return "node value " + std::to_string(value) + " with " +
             std::to_string(shape.Arguments[i]) +
             " arguments is not one of this problem's primitives";
    }
  }
  return "";
}

std::string CheckIndividual(const IndividualImage& image,
                            const GPVariables& parameters) {
  if (image.Trees.size() != TreesPerGP) return "the tree count is wrong";
  std::uint64_t nodes = 0;
  for (std::uint32_t t = 0; t < TreesPerGP; ++t) {
    const std::string problem =
        CheckTree(image.Trees[t], t, parameters.MaxCrossover);
    if (!problem.empty()) return problem;
    nodes += image.Trees[t].size();
  }
  if (nodes != image.Length) return "a length is not that of the trees";
  return "";
}

// Gives `gp`, which has a Trees array, the trees of `image`.
void Fill(GP& gp, const IndividualImage& image) {
  for (std::uint32_t t = 0; t < gp.TreeCount; ++t) {
    delete gp.Trees[t];
    gp.Trees[t] = TreeFromImage(image.Trees[t]);
  }
  gp.Fitness = image.Fitness;
  gp.Length = image.Length;
}

IndividualImage ImageOfIndividual(const GP& gp) {
  IndividualImage image;
  for (std::uint32_t t = 0; t < gp.TreeCount; ++t) {
    image.Trees.push_back(ImageOf(gp.Trees[t]));
  }
  image.Fitness = gp.Fitness;
  image.Length = gp.Length;
  return image;
}

}  // namespace

std::string Run::Restore(const RunState& state) {
  std::string problem = CheckParameters(parameters_);
  if (!problem.empty()) return problem;
  if (!SameParameters(parameters_, state.Parameters)) {
    return "the run's parameters are not those of the saved state";
  }
  if (state.Generation >
      std::max<std::int64_t>(
          0, static_cast<std::int32_t>(parameters_.Generations))) {
    return "the saved state is past the run's last generation";
  }
  if (state.Members.size() != parameters_.PopulationSize ||
      state.History.size() != static_cast<std::size_t>(state.Generation) + 1 ||
      state.BestOfRunGeneration > state.Generation) {
    return "the saved state is incomplete";
  }
  ResetProcessState();
  parameters_.Derive();
  Initialise();
  problemSetUp_ = true;
  problem = CheckIndividual(state.BestOfRun, parameters_);
  for (std::size_t i = 0; problem.empty() && i < state.Members.size(); ++i) {
    problem = CheckIndividual(state.Members[i], parameters_);
    if (!problem.empty())
      problem = "member " + std::to_string(i) + ": " + problem;
  }
  if (!problem.empty()) {
    Release();
    return problem;
  }

  population_.reset(NewOrDie<Population>("RunGPS: Population", parameters_,
                                         Population::Unfilled{}));
  bestOfRun_.reset(NewOrDie<GP>("RunGPS: BestOfGeneration"));
  for (std::uint32_t i = 0; i < parameters_.PopulationSize; ++i) {
    GP& member = population_->Members[i];
    member.Trees = NewArrayOrDie<Gene*>(TreesPerGP, "GP::Create");
    member.TreeCount = TreesPerGP;
    Fill(member, state.Members[i]);
  }
  Fill(*bestOfRun_, state.BestOfRun);
  // A fitness that is not the trees' would make the run go another way.
  const auto measured = [this](const GP& gp) {
    return MeasureFitness(gp, parameters_.Evaluations) == gp.Fitness;
  };
  if (!measured(*bestOfRun_)) problem = "the best of run's fitness is wrong";
  for (std::uint32_t i = 0; problem.empty() && i < parameters_.PopulationSize;
       ++i) {
    if (!measured(population_->Members[i])) {
      problem = "member " + std::to_string(i) + ": its fitness is wrong";
    }
  }
  if (!problem.empty()) {
    Release();
    return problem;
  }
  population_->SumFitness = state.SumFitness;
  population_->SumLength = state.SumLength;

  RandState1 = state.Generator.State1;
  RandState2 = state.Generator.State2;
  RandState3 = state.Generator.State3;
  for (std::size_t j = 0; j < 97; ++j)
    RandTable[j + 1] = state.Generator.Table[j];
  IndividualsEvaluated = state.IndividualsEvaluated;
  NodesEvaluated = state.NodesEvaluated;
  seed_ = state.Seed;
  generation_ = state.Generation;
  bestOfRunGeneration_ = state.BestOfRunGeneration;
  history_ = state.History;
  return "";
}

RunState Run::Capture() const {
  RunState state(parameters_);
  state.Seed = seed_;
  state.Generator.State1 = RandState1;
  state.Generator.State2 = RandState2;
  state.Generator.State3 = RandState3;
  for (std::size_t j = 0; j < 97; ++j)
    state.Generator.Table[j] = RandTable[j + 1];
  state.Generation = generation_;
  for (std::uint32_t i = 0; i < parameters_.PopulationSize; ++i) {
    state.Members.push_back(ImageOfIndividual(population_->Members[i]));
  }
  state.SumFitness = population_->SumFitness;
  state.SumLength = population_->SumLength;
  state.BestOfRun = ImageOfIndividual(*bestOfRun_);
  state.BestOfRunGeneration = bestOfRunGeneration_;
  state.History = history_;
  state.IndividualsEvaluated = IndividualsEvaluated;
  state.NodesEvaluated = NodesEvaluated;
  return state;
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
