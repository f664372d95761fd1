// The run of kelvra run as a library: the choice of parameters, the settings
// a checkpoint keeps, and the run in its steps with its history and record.

#include "tools/kelvra/research_run.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

#include "app/files.h"
#include "kernel/fitness.h"
#include "kernel/individual.h"
#include "kernel/nsga2.h"
#include "kernel/population.h"
#include "kernel/problem.h"
#include "kernel/registry.h"
#include "kernel/version.h"
#include "tools/kelvra/besttrees.h"
#include "tools/kelvra/errors.h"
#include "tools/kelvra/formats.h"
#include "tools/kelvra/formula.h"
#include "tools/kelvra/problem_choice.h"
#include "tools/kelvra/record.h"
#include "tools/kelvra/run_command.h"
#include "tools/kelvra/run_parts.h"
#include "tools/kelvra/stop_signals.h"

namespace kelvra {

bool Reaches(double fitness, double target) {
  return !IsBetter(TheProblem().Order, target, fitness);
}

namespace {

// Reads the seven values of the parameter file `path` into `parameters`.
// False when there is no file of that name.
bool ReadParameters(const std::string& path, GPVariables& parameters) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 && errno == ENOENT) return false;
  std::string text;
  if (const std::string failure = ReadRegularFile(path, text);
      !failure.empty()) {
    throw CommandError("the parameter file: " + failure);
  }
  std::istringstream in(text);
  std::string problem = ParseParameters(in, parameters);
  if (problem.empty() && in.bad()) {
    problem =
        "gp.ini: reading failed (" + std::string(std::strerror(errno)) + ")";
  }
  if (!problem.empty()) {
    // The messages name gp.ini; a file of another name is named instead.
    const std::string ini = "gp.ini";
    if (path != ini && problem.compare(0, ini.size(), ini) == 0) {
      problem = path + problem.substr(ini.size());
    }
    throw CommandError(problem);
  }
  return true;
}

std::string KeyList() {
  std::string list;
  for (const ParameterField& key : ParameterFields) {
    if (!list.empty()) list += ", ";
    list += key.Name;
  }
  return list;
}

// Applies one "KEY=VALUE" of --set; returns the key.
const ParameterField* ApplySetting(const std::string& setting,
                                   GPVariables& parameters) {
  const std::size_t equals = setting.find('=');
  if (equals == std::string::npos) {
    throw UsageError("--set '" + setting + "': expected KEY=VALUE, with KEY " +
                     "one of " + KeyList());
  }
  const std::string name = setting.substr(0, equals);
  const std::string text = setting.substr(equals + 1);
  const ParameterField* key = FindParameterKey(name);
  if (key == nullptr) {
    throw UsageError("--set '" + setting + "': no key '" + name +
                     "'; the keys are " + KeyList());
  }
  const std::optional<std::uint64_t> value = ParseWhole(text, 0, 4294967295u);
  if (!value) {
    throw UsageError("--set '" + setting + "': " + name +
                     " must be a whole number from 0 to 4294967295, found '" +
                     text + "'");
  }
  parameters.*key->Field = static_cast<std::uint32_t>(*value);
  return key;
}

}  // namespace

// True when `path` names the file ./gp.ini names.
bool IsParameterFileHere(const std::string& path) {
  struct stat given, here;
  return stat(path.c_str(), &given) == 0 &&
         stat(ParameterFileName, &here) == 0 && SameFile(given, here);
}

// Where the values of a run came from, when not from ./gp.ini: the file of
// --ini, or the built-in defaults (and a gp.ini one folder up, which is
// easily taken to be read).
// Whether the problem in use works on data of one's own: one that cannot
// be set up with its defaults alone (the data problem without its CSV
// file). Its folder is one of data, where no gp.ini is meant.
bool OnOwnData() {
  const ChosenProblem* chosen = CurrentChoice();
  if (chosen == nullptr) return false;
  std::string error;
  return SetUpProblem(chosen->Name, {}, error) == nullptr;
}

std::string ParameterNotice(const std::string& iniPath) {
  if (!iniPath.empty()) return "parameters from '" + iniPath + "'";
  std::string notice =
      "parameters: the built-in defaults, as there is no gp.ini in this "
      "folder";
  const std::string above = std::string("../") + ParameterFileName;
  struct stat status;
  if (stat(above.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
    return notice + "; " + above + " is not read unless given as --ini " +
           above;
  }
  if (OnOwnData()) return "";
  return notice + "; --ini FILE names a parameter file";
}

GPVariables ResolveParameters(std::int32_t populationSize,
                              std::int32_t generations,
                              const std::string& iniPath,
                              const std::vector<std::string>& sets,
                              std::string* notice, bool localFile) {
  GPVariables parameters =
      GPVariables::WithDefaults(populationSize, generations);
  std::string source = "the built-in defaults";
  bool fromHere = false;
  if (!iniPath.empty()) {
    if (!ReadParameters(iniPath, parameters)) {
      throw CommandError("--ini: there is no parameter file '" + iniPath + "'");
    }
    source = iniPath;
    fromHere = IsParameterFileHere(iniPath);
  } else if (localFile && ReadParameters(ParameterFileName, parameters)) {
    source = ParameterFileName;
    fromHere = true;
  }
  std::set<const ParameterField*> overridden;
  for (const std::string& setting : sets) {
    overridden.insert(ApplySetting(setting, parameters));
  }
  if (notice != nullptr) {
    const bool allSet = overridden.size() == std::size(ParameterFields);
    *notice = fromHere || allSet ? "" : ParameterNotice(iniPath);
  }
  parameters.Derive();
  Problem* active = ActiveProblem();
  std::string problem =
      CheckParameters(parameters, active != nullptr ? active->MaxADFs : 0);
  if (problem.empty() && active != nullptr && active->MaxADFs > 0) {
    const std::string adfs = active->UseADFs(parameters.ADFs);
    if (!adfs.empty()) throw CommandError("--problem-set " + adfs);
  }
  if (!problem.empty()) {
    // The messages name gp.ini; they are about the values from `source`
    // and --set.
    const std::string ini = "gp.ini: ";
    if (problem.compare(0, ini.size(), ini) == 0) {
      problem = problem.substr(ini.size());
    }
    throw CommandError(
        (sets.empty() ? source : "parameters from " + source + " and --set") +
        ": " + problem);
  }
  return parameters;
}

namespace {

using Clock = std::chrono::steady_clock;

// "4.2 s", "3 min 07 s", "2 h 05 min".
std::string DurationInUnits(double seconds) {
  char text[48];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  } else if (seconds < 3600) {
    const long s = std::lround(seconds);
    std::snprintf(text, sizeof text, "%ld min %02ld s", s / 60, s % 60);
  } else {
    const long m = std::lround(seconds / 60);
    std::snprintf(text, sizeof text, "%ld h %02ld min", m / 60, m % 60);
  }
  return text;
}

}  // namespace

// The progress line on standard error: drawn in place at most ten times a
// second, and cleared when the run ends or fails.
class ResearchRun::ProgressLine {
 public:
  ProgressLine(bool enabled, Clock::time_point start)
      : enabled_(enabled), start_(start) {}
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Update(std::int64_t generation, std::int64_t generations,
              double bestFitness) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    if (shown_ && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
    lastDrawn_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    std::ostringstream line;
    line << "\rgeneration " << generation << " of " << generations
         << ", best fitness " << NumberText(bestFitness) << ", "
         << DurationInUnits(elapsed) << " elapsed";
    if (generation > 0 && generation < generations) {
      const double left = elapsed / static_cast<double>(generation) *
                          static_cast<double>(generations - generation);
      line << ", about " << DurationInUnits(left) << " left";
    }
    line << "\033[K";
    std::cerr << line.str() << std::flush;
    shown_ = true;
  }

  void Clear() {
    if (!shown_) return;
    std::cerr << "\r\033[K" << std::flush;
    shown_ = false;
  }

 private:
  bool enabled_;
  Clock::time_point start_;
  Clock::time_point lastDrawn_;
  bool shown_ = false;
};

namespace {

// True when the header of the history at `path` has the fit's columns.
bool HistoryHasFit(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string header;
  std::getline(in, header);
  if (!header.empty() && header.back() == '\r') header.pop_back();
  return LayoutOfHistory(header).Fit;
}

// The shortest program of the best fitness as the checkpoint `path` kept it
// for `run`; a checkpoint of an earlier version, which kept none, starts
// from the best of the run.
BestProgram ShortestOfCheckpoint(const std::string& path,
                                 const Checkpoint& saved, const Run& run) {
  const std::string* text = saved.Setting(ShortestSetting);
  if (text == nullptr) {
    return DescribeProgram(run.BestOfRun(), run.BestOfRunGeneration());
  }
  std::optional<BestProgram> shortest =
      ShortestOfSetting(*text, run.History(), run.Generation());
  if (!shortest) {
    throw CommandError(path + ": the checkpoint's setting '" + ShortestSetting +
                       "' is not a generation's best "
                       "program: '" +
                       *text + "'");
  }
  return *shortest;
}

}  // namespace

RunSettings SettingsOfCheckpoint(const std::string& path,
                                 const Checkpoint& saved,
                                 std::int32_t generations) {
  const auto setting = [&](const char* key) {
    const std::string* value = saved.Setting(key);
    if (value == nullptr) {
      throw CommandError(path + ": the checkpoint has no setting '" + key +
                         "'; it was not written by kelvra run");
    }
    return *value;
  };
  const auto whole = [&](const char* key, std::uint64_t high) {
    const std::string text = setting(key);
    const std::optional<std::uint64_t> value = ParseWhole(text, 0, high);
    if (!value) {
      throw CommandError(path + ": the checkpoint's setting '" + key +
                         "' is '" + text + "', not a number up to " +
                         std::to_string(high));
    }
    return *value;
  };
  // Each setting is given once; only the problem's parameters take a line
  // each under one key.
  std::set<std::string> given;
  for (const auto& [key, value] : saved.Settings) {
    if (key != ProblemSetSetting && !given.insert(key).second) {
      throw CommandError(path + ": the checkpoint's setting '" + key +
                         "' is given twice");
    }
  }
  RunSettings settings;
  settings.Population =
      static_cast<std::int32_t>(saved.Run.Parameters.PopulationSize);
  settings.Generations = generations;
  settings.Name = setting(NameSetting);
  settings.Seed = saved.Run.Seed;
  const std::string target = setting(TargetSetting);
  const char* end = target.data() + target.size();
  const std::from_chars_result read =
      std::from_chars(target.data(), end, settings.Target);
  if (read.ec != std::errc() || read.ptr != end ||
      !std::isfinite(settings.Target)) {
    throw CommandError(path + ": the checkpoint's target '" + target +
                       "' is not a number");
  }
  settings.StopOnTarget = whole(StopOnTargetSetting, 1) == 1;
  if (saved.Setting(StopAfterTargetSetting) != nullptr) {
    settings.StopAfterTarget = static_cast<std::int64_t>(
        whole(StopAfterTargetSetting, LargestRunCount));
    if (!settings.StopOnTarget || settings.StopAfterTarget == 0) {
      throw CommandError(path + ": the checkpoint's setting '" +
                         StopAfterTargetSetting +
                         "' is given for a run that does not stop on its "
                         "target, or is 0");
    }
  }
  settings.CheckpointEvery =
      static_cast<std::int64_t>(whole(CheckpointEverySetting, LargestRunCount));
  // A checkpoint of a program that wrote no problem is of the built-in one.
  if (const std::string* problem = saved.Setting(ProblemSetting)) {
    settings.Problem.Name = *problem;
  }
  for (const auto& [key, value] : saved.Settings) {
    if (key == ProblemSetSetting) settings.Problem.Sets.push_back(value);
  }
  setting(WallSecondsSetting);
  if (const std::string* breed = saved.Setting(BreedSetting)) {
    std::vector<std::string> words;
    std::istringstream in(*breed);
    for (std::string word; in >> word;) words.push_back(word);
    try {
      settings.Breeding =
          ResolveBreeding(saved.Run.Parameters.PopulationSize, words);
    } catch (const UsageError& e) {
      throw CommandError(path + ": the checkpoint's breeding settings are " +
                         "not valid: " + e.what());
    }
  }
  for (const char* role : {ReportRole, BestTreesRole, HistoryRole}) {
    if (const_cast<Checkpoint&>(saved).File(role) == nullptr) {
      throw CommandError(path + ": the checkpoint records no " +
                         std::string(role) +
                         " file; it was not written by "
                         "kelvra run");
    }
  }
  // The run's files are named after its name; a checkpoint whose name and
  // file lines disagree would split the run between two names.
  const std::pair<const char*, std::string> named[] = {
      {ReportRole, settings.Name + ".dat"},
      {BestTreesRole, settings.Name + "b.dat"},
      {HistoryRole, settings.Name + ".csv"}};
  for (const auto& [role, expected] : named) {
    const std::string& recorded =
        const_cast<Checkpoint&>(saved).File(role)->Name;
    if (recorded != expected) {
      throw CommandError(path + ": the checkpoint's name '" + settings.Name +
                         "' calls for the " + role + " file '" + expected +
                         "', but it records '" + recorded + "'");
    }
  }
  return settings;
}

ResearchRun::ResearchRun(const RunSettings& settings,
                         const GPVariables& parameters, ResumePoint* resume)
    : settings_(settings),
      resume_(resume),
      start_(Clock::now()),
      chosen_(ChosenForRun(settings.Seed)),
      byHits_(chosen_.Instance->SuccessByHits),
      fitColumns_(HistoryGivesFit(*chosen_.Instance)),
      cases_(chosen_.Instance->CaseCount()),
      console_(nullptr),
      stopOnSignals_(StopOnSignals::Second::EndsTheProcess),
      parameters_(parameters),
      run_(parameters, settings.Seed,
           RunOutputs{console_, report_, bestTrees_, settings.Name + ".dat",
                      settings.Name + "b.dat"}) {
  record_ = BeginRecord(settings_, chosen_, parameters);
  record_.ReportFile = settings_.Name + ".dat";
  record_.BestTreesFile = settings_.Name + "b.dat";
  recordName_ = settings_.Name + ".json";
  checkpointName_ = settings_.Name + ".ckpt";
  // A resumed run's files lie beside its checkpoint, wherever it is run
  // from; the record names them as the run first did.
  const auto place = [&](const std::string& name) {
    if (resume_ != nullptr) return ResultFilePath(resume_->Path, name);
    return settings_.Folder.empty() ? name : settings_.Folder + "/" + name;
  };
  reportPath_ = place(record_.ReportFile);
  bestTreesPath_ = place(record_.BestTreesFile);
  historyPath_ = place(record_.HistoryFile);
  recordFile_ = place(recordName_);
  checkpointPath_ = resume_ == nullptr ? place(checkpointName_) : resume_->Path;
  run_.SetBreeding(settings_.Breeding);
  marks_ = {{ReportRole, record_.ReportFile, 0, 0},
            {BestTreesRole, record_.BestTreesFile, 0, 0},
            {HistoryRole, record_.HistoryFile, 0, 0}};
}

ResearchRun::~ResearchRun() = default;

void ResearchRun::OnGeneration(GenerationHook hook) {
  hooks_.push_back(std::move(hook));
}

void ResearchRun::Open() {
  // Every output is checked against the inputs and the other outputs before
  // any of them changes, then locked (as gp locks its result files) before
  // it is emptied or cut back, so that no two runs write one file.
  FileSet files;
  for (const InputFile& input : settings_.Inputs) files.Input(input);
  for (const InputFile& input : ProblemInputs(chosen_)) files.Input(input);
  if (resume_ != nullptr) files.Input(resume_->Path, "read as the checkpoint");
  for (const std::string* output :
       {&reportPath_, &bestTreesPath_, &historyPath_, &recordFile_})
    files.Output(*output);
  if (resume_ == nullptr && settings_.CheckpointEvery > 0)
    files.Output(checkpointPath_);
  // A checkpoint is written whole under a temporary name first.
  if (settings_.CheckpointEvery > 0) files.Output(checkpointPath_ + ".tmp");
  if (const std::string failure = files.Check(); !failure.empty())
    throw CommandError(failure);
  const auto lockOutputs = [&]() {
    for (const std::string* output :
         {&reportPath_, &bestTreesPath_, &historyPath_}) {
      if (const std::string failure = locks_.Lock(*output); !failure.empty()) {
        locks_.Abandon();
        throw CommandError(failure);
      }
    }
  };
  if (resume_ != nullptr) {
    Checkpoint& saved = resume_->Saved;
    const std::string refusal = run_.Restore(saved.Run);
    if (!refusal.empty()) {
      throw CommandError(resume_->Path +
                         ": the saved run cannot be taken up: " + refusal);
    }
    record_.Shortest = ShortestOfCheckpoint(resume_->Path, saved, run_);
    relisted_ = saved.Run.Parameters.Generations !=
                static_cast<std::uint32_t>(settings_.Generations);
    lockOutputs();
    const std::string failure =
        PrepareResultFiles(saved, resume_->Path,
                           static_cast<std::uint32_t>(settings_.Generations));
    if (!failure.empty()) throw CommandError(failure);
    marks_ = saved.Files;
    earlierSeconds_ =
        std::strtod(saved.Setting(WallSecondsSetting)->c_str(), nullptr);
    OpenResultFile(report_, reportPath_, true);
    OpenResultFile(bestTrees_, bestTreesPath_, true);
    OpenResultFile(history_, historyPath_, true);
    if (byHits_) record_.BestHits = HitsOfHistory(historyPath_);
    // A history begun by a version that gave no fit goes on without it.
    fitColumns_ = fitColumns_ && HistoryHasFit(historyPath_);
    record_.TargetGeneration =
        TargetGenerationOf(run_.History(), record_, byHits_, cases_);
  } else {
    // A run refused while its population is created leaves the files of an
    // earlier run of the same name as they were.
    run_.CreatePopulation();
    // Said once the run is sure to begin, after every refusal.
    if (!settings_.Notice.empty()) {
      std::cerr << ProgramName() << ": " << settings_.Notice << std::endl;
    }
    lockOutputs();
    // A checkpoint of an earlier run of this name no longer matches the
    // files about to be rewritten; it goes first, so that none is left to
    // resume from until this run writes its own.
    if (settings_.CheckpointEvery > 0 &&
        std::remove(checkpointPath_.c_str()) != 0 && errno != ENOENT) {
      throw CommandError("cannot remove the old checkpoint '" +
                         checkpointPath_ + "' (" + std::strerror(errno) + ")");
    }
    OpenResultFile(report_, reportPath_, false);
    OpenResultFile(bestTrees_, bestTreesPath_, false);
    OpenResultFile(history_, historyPath_, false);
    history_ << HistoryHeader
             << (settings_.Breeding.Loop == BreedingLoop::Nsga2
                     ? FrontHistoryColumns
                     : "");
    if (fitColumns_) {
      history_ << FitHistoryColumns;
      if (chosen_.Instance->TestCaseCount() > 0) {
        history_ << TestFitHistoryColumns;
      }
    }
    if (byHits_) {
      history_ << "," << HitsColumn;
      record_.BestHits.emplace();
    }
    history_ << std::endl;
  }
  WriteRunRecord(recordFile_, record_);

  progress_ = std::make_unique<ProgressLine>(settings_.Progress, start_);
  checkpoints_ = std::make_unique<CheckpointWriter>(
      checkpointPath_, settings_.CheckpointEvery, marks_);
  lastCheckpoint_ = resume_ == nullptr ? -1 : resume_->Saved.Run.Generation;

  if (resume_ == nullptr) {
    run_.Begin();
    AfterGeneration();
  } else if (relisted_) {
    // The checkpoint on disk is brought in line with the report's new
    // listing at once.
    WriteCheckpoint(true);
  }
}

double ResearchRun::Elapsed() const {
  return earlierSeconds_ +
         std::chrono::duration<double>(Clock::now() - start_).count();
}

void ResearchRun::WriteCheckpoint(bool last) {
  if (settings_.CheckpointEvery <= 0) return;
  const std::vector<std::pair<std::string, std::string>> kept =
      KeptSettings(settings_, chosen_, Elapsed(), *record_.Shortest);
  // The checkpoint measures the files on disk.
  for (std::ofstream* file : {&report_, &bestTrees_, &history_}) file->flush();
  std::string failure;
  if (checkpoints_->AfterGeneration(run_, last, kept, failure)) {
    lastCheckpoint_ = run_.Generation();
  } else if (!failure.empty()) {
    throw CommandError("cannot write the checkpoint: " + failure);
  }
}

void ResearchRun::AfterGeneration() {
  const GenerationStats& stats = run_.Stats();
  history_ << HistoryLine(stats);
  if (settings_.Breeding.Loop == BreedingLoop::Nsga2) {
    const PopulationFront front = FirstFront(run_.Members());
    history_ << "," << front.Members.size() << ","
             << ShortestNumber(front.Hypervolume);
  }
  if (fitColumns_) {
    const Gene& best = *run_.Members().Best().Tree(0);
    for (const bool test : {false, true}) {
      if (const std::optional<FitQuality> fit = ProgramQuality(best, test)) {
        history_ << "," << NumberText(fit->R2) << "," << NumberText(fit->Rmse)
                 << "," << NumberText(fit->Nmse);
      }
    }
  }
  bool reached = Reaches(stats.BestFitness, settings_.Target);
  if (byHits_) {
    const std::uint64_t hits =
        chosen_.Instance
            ->Explain(*run_.Members().Best().Tree(0), parameters_.Evaluations)
            .Hits;
    history_ << "," << hits;
    record_.BestHits->push_back(hits);
    reached = hits == cases_;
  }
  history_ << std::endl;
  if (history_.fail()) {
    throw CommandError("writing '" + record_.HistoryFile + "' failed");
  }
  if (!record_.TargetGeneration && reached) {
    record_.TargetGeneration = stats.Generation;
  }
  if (ReplacesShortest(record_.Shortest, TheProblem().Order, stats.BestFitness,
                       stats.BestLength)) {
    record_.Shortest = DescribeProgram(run_.Members().Best(), stats.Generation);
  }
  WriteCheckpoint(
      run_.Finished() ||
      TargetStopDue(settings_, record_.TargetGeneration, run_.Generation()));
  for (const GenerationHook& hook : hooks_) hook(run_);
  progress_->Update(stats.Generation, settings_.Generations,
                    stats.BestOfRunFitness);
}

bool ResearchRun::Step() {
  if (stopped_ || run_.Finished()) return false;
  if (TargetStopDue(settings_, record_.TargetGeneration, run_.Generation()))
    return false;
  if (StopSignal != 0 || !run_.Breed(&StopSignal)) {
    stopped_ = true;
    return false;
  }
  AfterGeneration();
  return true;
}

void ResearchRun::Finish() {
  const GenerationStats& stats = run_.Stats();
  record_.GenerationsRun = run_.Generation();
  record_.Best = DescribeProgram(run_.BestOfRun(), run_.BestOfRunGeneration());
  MeasureProgram(chosen_, *run_.BestOfRun().Tree(0), parameters_.Evaluations,
                 *record_.Best);
  // The shortest is read back from its prefix only when there is a measure
  // to take of it.
  if (chosen_.Instance->TestCaseCount() > 0 ||
      ActiveProblem()->Type == ValueType::Real) {
    MeasureProgram(
        chosen_,
        *ParsePrefix(record_.Shortest->Prefix, Primitives::OfProblem()),
        parameters_.Evaluations, *record_.Shortest);
  }
  if (settings_.Breeding.Loop == BreedingLoop::Nsga2) {
    record_.Front.emplace();
    for (const std::uint32_t m : FirstFront(run_.Members()).Members) {
      const GP& member = run_.Members().Members[m];
      BestProgram described = DescribeProgram(member, run_.Generation());
      MeasureProgram(chosen_, *member.Tree(0), parameters_.Evaluations,
                     described);
      record_.Front->push_back(
          {described, FormulasAreReal()
                          ? FormulaForm(*member.Tree(0), FormulaStyle::Readable)
                          : std::string()});
    }
  }
  record_.Evaluations = stats.Evaluations;
  record_.NodeCaseEvaluations = stats.NodeCaseEvaluations;
  if (stopped_) {
    run_.Abandon();
  } else {
    run_.End();
  }
  record_.Finished = !stopped_;
  record_.WallSeconds = Elapsed();
  WriteRunRecord(recordFile_, record_);
  progress_->Clear();

  if (stopped_) {
    const int sig = StopSignal;
    throw CommandError(StoppedMessage(sig, record_, recordName_,
                                      lastCheckpoint_, checkpointPath_),
                       128 + sig);
  }
}

std::string ResearchRun::Summary() const {
  std::ostringstream line;
  line << "best fitness " << NumberText(record_.Best->Fitness) << ", length "
       << record_.Best->Length << " (generation " << record_.Best->Generation
       << "); ";
  SummarizeTarget(line, byHits_, record_);
  if (record_.Best->Training && ScalingProblem() != nullptr) {
    line << "; R^2 " << NumberText(record_.Best->Training->R2);
    if (record_.Best->Test) {
      line << ", test R^2 " << NumberText(record_.Best->Test->R2);
    }
  }
  line << "; seed " << settings_.Seed << "; files " << record_.ReportFile
       << ", " << record_.BestTreesFile << ", " << record_.HistoryFile << ", "
       << recordName_;
  if (settings_.CheckpointEvery > 0) line << ", " << checkpointName_;
  return line.str();
}

int ExecuteRun(const RunSettings& settings, const GPVariables& parameters,
               const std::vector<GenerationHook>& hooks, ResumePoint* resume) {
  ResearchRun run(settings, parameters, resume);
  for (const GenerationHook& hook : hooks) run.OnGeneration(hook);
  run.Open();
  while (run.Step()) {
  }
  run.Finish();
  std::cout << run.Summary() << std::endl;
  return 0;
}

}  // namespace kelvra
