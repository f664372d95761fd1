#include "app/run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <streambuf>
#include <string>
#include <utility>

#include "app/files.h"
#include "app/report.h"
#include "kernel/alloc.h"
#include "kernel/breeding.h"
#include "kernel/fatal.h"
#include "kernel/fitness.h"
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

// The ADFs the problem in use allows.
std::uint32_t AllowedADFs() {
  const Problem* problem = ActiveProblem();
  return problem != nullptr ? problem->MaxADFs : 0;
}

}  // namespace

Run::Run(const GPVariables& parameters, std::uint32_t seed, RunOutputs outputs,
         bool announce)
    : parameters_(parameters),
      seed_(seed),
      out_(std::move(outputs)),
      announce_(announce) {}

Run::~Run() { Release(); }

void Run::CreatePopulation() {
  if (announce_) Announce(out_.Console);
  const std::string problem = CheckParameters(parameters_, AllowedADFs());
  if (!problem.empty()) FatalError(problem);
  ResetProcessState();
  parameters_.Derive();
  gplseed(seed_);
  Initialise();
  problemSetUp_ = true;
  const BreedingSettings defaults;
  if (breeding_.MinCreation == defaults.MinCreation &&
      breeding_.MaxLength == 0 && breeding_.MaxDepth == 0 &&
      breeding_.Creation == defaults.Creation) {
    population_.reset(NewOrDie<Population>("RunGPS: Population", parameters_));
  } else if (breeding_.Creation != defaults.Creation) {
    population_.reset(NewOrDie<Population>("RunGPS: Population", parameters_,
                                           breeding_.MinCreation,
                                           breeding_.Creation));
  } else {
    population_.reset(NewOrDie<Population>(
        "RunGPS: Population", parameters_, breeding_.MinCreation,
        CreationLimits{breeding_.MaxLength, breeding_.MaxDepth}));
  }
}

void Run::Begin() {
  if (population_ == nullptr) CreatePopulation();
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
                (terminal == ERCMarker &&
                 ((value >= ERCBase && value - ERCBase < ERCRange) ||
                  IsRealConstant(value)));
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

// Gives `gp` the trees of `image`, which CheckIndividual accepted.
void Fill(GP& gp, const IndividualImage& image) {
  Gene* nodes = gp.Reserve(image.Length, "TreeFromImage");
  for (const TreeImage& tree : image.Trees) {
    TreeFromImage(tree, nodes);
    nodes += tree.size();
  }
  gp.Fitness = image.Fitness;
  gp.Length = image.Length;
  // Trees set by hand: crossover measures their depth.
  gp.DepthBound = GP::UnknownDepth;
}

IndividualImage ImageOfIndividual(const GP& gp) {
  IndividualImage image;
  for (std::uint32_t t = 0; t < gp.TreeCount; ++t) {
    image.Trees.push_back(ImageOf(gp.Tree(t)));
  }
  image.Fitness = gp.Fitness;
  image.Length = gp.Length;
  return image;
}

}  // namespace

std::string Run::Restore(const RunState& state) {
  std::string problem = CheckParameters(parameters_, AllowedADFs());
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
    Fill(population_->Members[i], state.Members[i]);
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

  RestoreGenerator(state.Generator);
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
  state.Generator = SaveGenerator();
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

IndividualImage Run::MemberImage(std::uint32_t index) const {
  return ImageOfIndividual(population_->Members[index]);
}

std::string Run::ReplaceMember(std::uint32_t index,
                               const IndividualImage& image) {
  const std::string problem = CheckIndividual(image, parameters_);
  if (!problem.empty()) return problem;
  Fill(population_->Members[index], image);
  population_->ComputeSumFitness();
  population_->ComputeSumLength();
  return "";
}

bool Run::Finished() const {
  // Generations is compared as the signed number the command line gave.
  return generation_ >= static_cast<std::int32_t>(parameters_.Generations);
}

bool Run::Breed(const volatile std::sig_atomic_t* stop) {
  const std::int64_t g = generation_ + 1;
  out_.Console << "Generation " << g << " ... " << std::flush;
  out_.Report << std::endl << "Generation : " << g << std::endl;
  if (!BreedGeneration(*population_, breeding_, stop)) return false;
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
  CheckWrites();
}

void Run::End() {
  std::ostream& report = out_.Report;
  report << std::endl
         << std::endl
         << "Genetic Programming System Completed" << std::endl;
  report << std::endl << "The Best GP of all was: " << std::endl << *bestOfRun_;
  report << "Fitness               : " << NumberText(bestOfRun_->Fitness)
         << std::endl;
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
  const bool report = out_.Report.fail();
  const bool bestTrees = out_.BestTrees.fail();
  if (!report && !bestTrees) return;
  const std::string reportName = "'" + Printable(out_.ReportName) + "'";
  const std::string bestTreesName = "'" + Printable(out_.BestTreesName) + "'";
  const std::string failed =
      report && bestTrees
          ? "the result files " + reportName + " and " + bestTreesName
          : "the result file " + (report ? reportName : bestTreesName);
  // The run stops here, so neither file gets the rest of the run.
  FatalError("RunGPS: writing " + failed + " failed after generation " +
             std::to_string(generation_) + "; the run ends here, and " +
             reportName + " and " + bestTreesName + " are incomplete");
}

void Run::Release() {
  bestOfRun_.reset();
  population_.reset();
  if (problemSetUp_) Finalise();
  problemSetUp_ = false;
}

namespace {

// A result file written through its own descriptor, which holds the
// advisory lock for as long as the file is open. Writes go out at every
// flush (every line end); a failed write sets the stream's badbit.
class ResultFile : private std::streambuf {
 public:
  explicit ResultFile(std::string name)
      : name_(std::move(name)), stream_(this) {}
  ~ResultFile() override {
    if (fd_ >= 0) {
      sync();
      close(fd_);
    }
  }
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;

  const std::string& Name() const { return name_; }
  std::ostream& Stream() { return stream_; }
  int Descriptor() const { return fd_; }
  bool Created() const { return created_; }

  // Opens the file for writing without emptying it, creating it when it
  // does not exist. Returns 0, or the errno of the failure.
  int Open() {
    // O_NONBLOCK: opening a named pipe must not wait for a reader.
    constexpr int Flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC;
    fd_ = open(name_.c_str(), Flags);
    if (fd_ < 0 && errno == ENOENT) {
      fd_ = open(name_.c_str(), Flags | O_CREAT, 0666);
      created_ = fd_ >= 0;
    }
    return fd_ < 0 ? errno : 0;
  }

 private:
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
    buffer_[0] = traits_type::to_char_type(c);
    setp(buffer_, buffer_ + sizeof buffer_);
    pbump(1);
    return c;
  }

  int sync() override {
    const char* from = pbase();
    while (from < pptr()) {
      const ssize_t n =
          write(fd_, from, static_cast<std::size_t>(pptr() - from));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        setp(buffer_, buffer_ + sizeof buffer_);
        return -1;
      }
      from += n;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return 0;
  }

  std::string name_;
  std::ostream stream_;
  int fd_ = -1;
  bool created_ = false;
  char buffer_[4096];
};

// Ends the run with `message`, first removing the result files that this
// run created, so that a refused run leaves the folder as it found it.
[[noreturn]] void Refuse(const std::string& message, ResultFile* const* files,
                         std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (files[i]->Created()) unlink(files[i]->Name().c_str());
  }
  FatalError(message);
}

// Opens both result files, checks them and empties them; see RunGPS.
void OpenResultFiles(ResultFile& report, ResultFile& bestTrees) {
  ResultFile* const files[] = {&report, &bestTrees};
  constexpr std::size_t Count = 2;
  struct stat status[Count];
  for (std::size_t i = 0; i < Count; ++i) {
    const std::string name = "'" + Printable(files[i]->Name()) + "'";
    const int error = files[i]->Open();
    if (error != 0) {
      Refuse("RunGPS: cannot open the result file " + name + " for writing (" +
                 std::strerror(error) + ")",
             files, i);
    }
    if (fstat(files[i]->Descriptor(), &status[i]) != 0 ||
        !S_ISREG(status[i].st_mode)) {
      Refuse("RunGPS: the result file " + name +
                 " is not a regular file; choose another output name",
             files, i + 1);
    }
  }
  const std::string reportName = "'" + Printable(report.Name()) + "'";
  const std::string bestTreesName = "'" + Printable(bestTrees.Name()) + "'";
  if (SameFile(status[0], status[1])) {
    Refuse("RunGPS: the result files " + reportName + " and " + bestTreesName +
               " are one and the same file (linked); choose another output "
               "name",
           files, Count);
  }
  struct stat ini;
  if (stat(ParameterFileName, &ini) == 0) {
    for (std::size_t i = 0; i < Count; ++i) {
      if (SameFile(status[i], ini)) {
        Refuse("RunGPS: the result file '" + Printable(files[i]->Name()) +
                   "' is the parameter file gp.ini itself (linked); choose "
                   "another output name",
               files, Count);
      }
    }
  }
  for (std::size_t i = 0; i < Count; ++i) {
    if (flock(files[i]->Descriptor(), LOCK_EX | LOCK_NB) != 0 &&
        errno == EWOULDBLOCK) {
      Refuse("RunGPS: another run is writing the result file '" +
                 Printable(files[i]->Name()) +
                 "'; wait for it to end, or choose another output name",
             files, Count);
    }
  }
  for (std::size_t i = 0; i < Count; ++i) {
    if (ftruncate(files[i]->Descriptor(), 0) != 0) {
      Refuse("RunGPS: cannot empty the result file '" +
                 Printable(files[i]->Name()) + "' (" + std::strerror(errno) +
                 ")",
             files, Count);
    }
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
  ResultFile report(std::string(name) + ".dat");
  ResultFile bestTrees(std::string(name) + "b.dat");
  Run run(parameters, seed,
          RunOutputs{std::cout, report.Stream(), bestTrees.Stream(),
                     report.Name(), bestTrees.Name()},
          /*announce=*/false);
  // The files are opened only once the population exists: a run refused
  // during creation leaves them as they were.
  run.CreatePopulation();
  OpenResultFiles(report, bestTrees);
  run.Begin();
  while (!run.Finished()) run.Breed();
  run.End();
}
