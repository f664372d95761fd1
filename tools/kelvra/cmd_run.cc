// kelvra run: the run of gp with a chosen seed, its history and its record.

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
#include "kernel/population.h"
#include "kernel/problem.h"
#include "kernel/version.h"
#include "tools/kelvra/besttrees.h"
#include "tools/kelvra/commands.h"
#include "tools/kelvra/formats.h"
#include "tools/kelvra/problem_choice.h"
#include "tools/kelvra/record.h"
#include "tools/kelvra/run_command.h"

namespace kelvra {

bool Reaches(double fitness, double target) {
  return !IsBetter(TheProblem().Order, target, fitness);
}

std::optional<std::uint64_t> ParseWhole(const std::string& text,
                                        std::uint64_t low, std::uint64_t high) {
  if (text.empty() || text.size() > 40) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (high - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (value < low) return std::nullopt;
  return value;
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

// The signal that asked the run to stop, 0 while none did.
volatile std::sig_atomic_t StopSignal = 0;

extern "C" void AskToStop(int sig) { StopSignal = sig; }

// Routes SIGINT and SIGTERM to StopSignal while it lives. A second signal of
// the same kind finds the default action back and ends the process at once.
class StopOnSignals {
 public:
  StopOnSignals() {
    StopSignal = 0;
    struct sigaction action = {};
    action.sa_handler = AskToStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
  }
  ~StopOnSignals() {
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
  }
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  struct sigaction previousInt_ = {};
  struct sigaction previousTerm_ = {};
};

// "4.2 s", "3 min 07 s", "2 h 05 min".
std::string Duration(double seconds) {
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

// The progress line on standard error: drawn in place at most ten times a
// second, and cleared when the run ends or fails.
class ProgressLine {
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
         << Duration(elapsed) << " elapsed";
    if (generation > 0 && generation < generations) {
      const double left = elapsed / static_cast<double>(generation) *
                          static_cast<double>(generations - generation);
      line << ", about " << Duration(left) << " left";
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

void OpenForWriting(std::ofstream& file, const std::string& path) {
  file.open(path);
  if (!file.is_open()) {
    throw CommandError("cannot open '" + path + "' for writing (" +
                       std::strerror(errno) + ")");
  }
}

const char* SignalName(int sig) {
  return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "a signal";
}

void OpenForAppending(std::ofstream& file, const std::string& path) {
  file.open(path, std::ios::app);
  if (!file.is_open()) {
    throw CommandError("cannot open '" + path + "' for appending (" +
                       std::strerror(errno) + ")");
  }
}

// The shortest text that reads back as exactly `value`.
std::string ExactText(double value) {
  char text[64];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

// The checkpoint setting that carries the shortest program of the best
// fitness to the next session: "GENERATION PREFIX".
std::string ShortestSettingValue(const BestProgram& shortest) {
  return std::to_string(shortest.Generation) + " " + shortest.Prefix;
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
  const std::size_t blank = text->find(' ');
  const std::optional<std::uint64_t> generation = ParseWhole(
      text->substr(0, blank), 0, static_cast<std::uint64_t>(run.Generation()));
  OwnedTree tree;
  if (generation && blank != std::string::npos) {
    try {
      tree = ParsePrefix(text->substr(blank + 1), Primitives::OfProblem());
    } catch (const ProgramError&) {
    }
  }
  const GenerationStats* stats =
      generation ? &run.History()[static_cast<std::size_t>(*generation)]
                 : nullptr;
  if (!tree || TreeLength(*tree) != stats->BestLength) {
    throw CommandError(path + ": the checkpoint's setting '" + ShortestSetting +
                       "' is not a generation's best "
                       "program: '" +
                       *text + "'");
  }
  BestProgram shortest;
  shortest.Fitness = stats->BestFitness;
  shortest.Length = stats->BestLength;
  shortest.Depth = TreeDepth(*tree);
  shortest.Generation = static_cast<std::int64_t>(*generation);
  shortest.Prefix = PrefixForm(*tree);
  shortest.Infix = InfixForm(*tree);
  return shortest;
}

// "12.345": the seconds a checkpoint carries over to the next session.
std::string SecondsText(double seconds) {
  char text[48];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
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
  settings.CheckpointEvery =
      static_cast<std::int64_t>(whole(CheckpointEverySetting, 2147483647));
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

int ExecuteRun(const RunSettings& settings, const GPVariables& parameters,
               const std::vector<GenerationHook>& hooks, ResumePoint* resume) {
  const Clock::time_point start = Clock::now();
  const ChosenProblem& chosen = *CurrentChoice();
  RecordOfRun record;
  record.Version = KelvraVersion;
  record.Problem = ProblemJson(chosen);
  record.Seed = settings.Seed;
  record.Population = settings.Population;
  record.Generations = settings.Generations;
  record.Parameters = ParameterValues(parameters);
  record.Breeding = settings.Breeding;
  record.Target = settings.Target;
  record.ReportFile = settings.Name + ".dat";
  record.BestTreesFile = settings.Name + "b.dat";
  record.HistoryFile = settings.Name + ".csv";
  const std::string recordName = settings.Name + ".json";
  const std::string checkpointName = settings.Name + ".ckpt";
  // A resumed run's files lie beside its checkpoint, wherever it is run
  // from; the record names them as the run first did.
  const auto place = [&](const std::string& name) {
    if (resume != nullptr) return ResultFilePath(resume->Path, name);
    return settings.Folder.empty() ? name : settings.Folder + "/" + name;
  };
  const std::string reportPath = place(record.ReportFile);
  const std::string bestTreesPath = place(record.BestTreesFile);
  const std::string historyPath = place(record.HistoryFile);
  const std::string recordFile = place(recordName);
  const std::string checkpointPath =
      resume == nullptr ? place(checkpointName) : resume->Path;

  // gp's console transcript is not shown; the progress line stands for it.
  std::ostream console(nullptr);
  std::ofstream report;
  std::ofstream bestTrees;
  std::ofstream history;
  StopOnSignals stopOnSignals;
  Run run(parameters, settings.Seed,
          RunOutputs{console, report, bestTrees, record.ReportFile,
                     record.BestTreesFile});
  run.SetBreeding(settings.Breeding);
  double earlierSeconds = 0;
  bool relisted = false;
  std::vector<ResultFileMark> marks = {
      {ReportRole, record.ReportFile, 0, 0},
      {BestTreesRole, record.BestTreesFile, 0, 0},
      {HistoryRole, record.HistoryFile, 0, 0}};
  // Every output is checked against the inputs and the other outputs before
  // any of them changes, then locked (as gp locks its result files) before
  // it is emptied or cut back, so that no two runs write one file.
  FileSet files;
  for (const std::string& input : settings.Inputs) files.Input(input);
  if (resume != nullptr) files.Input(resume->Path);
  for (const std::string* output :
       {&reportPath, &bestTreesPath, &historyPath, &recordFile})
    files.Output(*output);
  if (resume == nullptr && settings.CheckpointEvery > 0)
    files.Output(checkpointPath);
  if (const std::string failure = files.Check(); !failure.empty())
    throw CommandError(failure);
  OutputLocks locks;
  const auto lockOutputs = [&]() {
    for (const std::string* output :
         {&reportPath, &bestTreesPath, &historyPath}) {
      if (const std::string failure = locks.Lock(*output); !failure.empty()) {
        locks.Abandon();
        throw CommandError(failure);
      }
    }
  };
  if (resume != nullptr) {
    Checkpoint& saved = resume->Saved;
    const std::string refusal = run.Restore(saved.Run);
    if (!refusal.empty()) {
      throw CommandError(resume->Path +
                         ": the saved run cannot be taken up: " + refusal);
    }
    record.Shortest = ShortestOfCheckpoint(resume->Path, saved, run);
    relisted = saved.Run.Parameters.Generations !=
               static_cast<std::uint32_t>(settings.Generations);
    lockOutputs();
    const std::string failure = PrepareResultFiles(
        saved, resume->Path, static_cast<std::uint32_t>(settings.Generations));
    if (!failure.empty()) throw CommandError(failure);
    marks = saved.Files;
    earlierSeconds =
        std::strtod(saved.Setting(WallSecondsSetting)->c_str(), nullptr);
    OpenForAppending(report, reportPath);
    OpenForAppending(bestTrees, bestTreesPath);
    OpenForAppending(history, historyPath);
    for (const GenerationStats& stats : run.History()) {
      if (!record.TargetGeneration &&
          Reaches(stats.BestFitness, settings.Target)) {
        record.TargetGeneration = stats.Generation;
      }
    }
  } else {
    // A run refused while its population is created leaves the files of an
    // earlier run of the same name as they were.
    run.CreatePopulation();
    // Said once the run is sure to begin, after every refusal.
    if (!settings.Notice.empty()) {
      std::cerr << "kelvra: " << settings.Notice << std::endl;
    }
    lockOutputs();
    // A checkpoint of an earlier run of this name no longer matches the
    // files about to be rewritten; it goes first, so that none is left to
    // resume from until this run writes its own.
    if (settings.CheckpointEvery > 0 &&
        std::remove(checkpointPath.c_str()) != 0 && errno != ENOENT) {
      throw CommandError("cannot remove the old checkpoint '" + checkpointPath +
                         "' (" + std::strerror(errno) + ")");
    }
    OpenForWriting(report, reportPath);
    OpenForWriting(bestTrees, bestTreesPath);
    OpenForWriting(history, historyPath);
    history << HistoryHeader << std::endl;
  }
  WriteRunRecord(recordFile, record);

  ProgressLine progress(settings.Progress, start);
  CheckpointWriter checkpoints(checkpointPath, settings.CheckpointEvery, marks);
  std::int64_t lastCheckpoint =
      resume == nullptr ? -1 : resume->Saved.Run.Generation;
  const auto elapsed = [&]() {
    return earlierSeconds +
           std::chrono::duration<double>(Clock::now() - start).count();
  };
  const auto writeCheckpoint = [&](bool last) {
    if (settings.CheckpointEvery <= 0) return;
    std::vector<std::pair<std::string, std::string>> kept = {
        {NameSetting, settings.Name}, {ProblemSetting, chosen.Name}};
    for (const auto& [key, value] : chosen.Settings) {
      kept.emplace_back(ProblemSetSetting, key + "=" + value);
    }
    kept.insert(
        kept.end(),
        {{CheckpointEverySetting, std::to_string(settings.CheckpointEvery)},
         {TargetSetting, ExactText(settings.Target)},
         {StopOnTargetSetting, settings.StopOnTarget ? "1" : "0"},
         {WallSecondsSetting, SecondsText(elapsed())},
         {ShortestSetting, ShortestSettingValue(*record.Shortest)}});
    std::string breed;
    for (const std::string& word : BreedingWords(settings.Breeding)) {
      breed += (breed.empty() ? "" : " ") + word;
    }
    if (!breed.empty()) kept.emplace_back(BreedSetting, breed);
    // The checkpoint measures the files on disk.
    for (std::ofstream* file : {&report, &bestTrees, &history}) file->flush();
    std::string failure;
    if (checkpoints.AfterGeneration(run, last, kept, failure)) {
      lastCheckpoint = run.Generation();
    } else if (!failure.empty()) {
      throw CommandError("cannot write the checkpoint: " + failure);
    }
  };

  const auto afterGeneration = [&]() {
    const GenerationStats& stats = run.Stats();
    history << HistoryLine(stats) << std::endl;
    if (history.fail()) {
      throw CommandError("writing '" + record.HistoryFile + "' failed");
    }
    if (!record.TargetGeneration &&
        Reaches(stats.BestFitness, settings.Target)) {
      record.TargetGeneration = stats.Generation;
    }
    if (ReplacesShortest(record.Shortest, TheProblem().Order, stats.BestFitness,
                         stats.BestLength)) {
      record.Shortest = DescribeProgram(run.Members().Best(), stats.Generation);
    }
    writeCheckpoint(run.Finished() ||
                    (settings.StopOnTarget && record.TargetGeneration));
    for (const GenerationHook& hook : hooks) hook(run);
    progress.Update(stats.Generation, settings.Generations,
                    stats.BestOfRunFitness);
  };

  if (resume == nullptr) {
    run.Begin();
    afterGeneration();
  } else if (relisted) {
    // The checkpoint on disk is brought in line with the report's new
    // listing at once.
    writeCheckpoint(true);
  }
  bool stopped = false;
  while (!run.Finished()) {
    if (settings.StopOnTarget && record.TargetGeneration) break;
    if (StopSignal != 0 || !run.Breed(&StopSignal)) {
      stopped = true;
      break;
    }
    afterGeneration();
  }

  const GenerationStats& stats = run.Stats();
  record.GenerationsRun = run.Generation();
  record.Best = DescribeProgram(run.BestOfRun(), run.BestOfRunGeneration());
  if (chosen.Instance->TestCaseCount() > 0) {
    record.Best->TestFitness = chosen.Instance->MeasureTest(
        *run.BestOfRun().Tree(0), parameters.Evaluations);
    const OwnedTree shortest =
        ParsePrefix(record.Shortest->Prefix, Primitives::OfProblem());
    record.Shortest->TestFitness =
        chosen.Instance->MeasureTest(*shortest, parameters.Evaluations);
  }
  record.Evaluations = stats.Evaluations;
  record.NodeCaseEvaluations = stats.NodeCaseEvaluations;
  if (stopped) {
    run.Abandon();
  } else {
    run.End();
  }
  record.Finished = !stopped;
  record.WallSeconds = elapsed();
  WriteRunRecord(recordFile, record);
  progress.Clear();

  if (stopped) {
    const int sig = StopSignal;
    std::string message =
        std::string("stopped by ") + SignalName(sig) + " in generation " +
        std::to_string(record.GenerationsRun + 1) + " (seed " +
        std::to_string(settings.Seed) + "); " + record.HistoryFile + " and " +
        recordName + " hold generations 0 to " +
        std::to_string(record.GenerationsRun);
    if (lastCheckpoint >= 0) {
      message += "; " + checkpointPath + " holds generation " +
                 std::to_string(lastCheckpoint) +
                 ": go on with 'kelvra resume " + checkpointPath + "'";
    }
    throw CommandError(message, 128 + sig);
  }

  std::cout << "best fitness " << NumberText(record.Best->Fitness)
            << ", length " << record.Best->Length << " (generation "
            << record.Best->Generation << "); target "
            << ShortestNumber(record.Target);
  if (record.TargetGeneration) {
    std::cout << " reached in generation " << *record.TargetGeneration;
  } else {
    std::cout << " not reached";
  }
  std::cout << "; seed " << settings.Seed << "; files " << record.ReportFile
            << ", " << record.BestTreesFile << ", " << record.HistoryFile
            << ", " << recordName;
  if (settings.CheckpointEvery > 0) std::cout << ", " << checkpointName;
  std::cout << std::endl;
  return 0;
}

namespace {

// The command line of `kelvra run` as given.
struct RunCommandLine {
  std::string Population;
  std::string Generations;
  std::string Name;
  std::string Seed;
  std::string Ini;
  std::vector<std::string> Sets;
  std::vector<std::string> Breeds;
  std::string Target;
  std::string CheckpointEvery;
  bool StopOnTarget = false;
  bool Quiet = false;
  ProblemChoice Problem;
};

std::uint64_t WholeOrUsage(const std::string& what, const std::string& text,
                           std::uint64_t low, std::uint64_t high) {
  const std::optional<std::uint64_t> value = ParseWhole(text, low, high);
  if (!value) {
    throw UsageError(what + " '" + text + "' is not a whole number from " +
                     std::to_string(low) + " to " + std::to_string(high));
  }
  return *value;
}

void RunFromCommandLine(const RunCommandLine& line) {
  RunSettings settings;
  settings.Population = static_cast<std::int32_t>(
      WholeOrUsage("POPULATION", line.Population, 1, 2147483647));
  settings.Generations = static_cast<std::int32_t>(
      WholeOrUsage("GENERATIONS", line.Generations, 0, 2147483647));
  if (line.Name.empty()) throw UsageError("NAME is empty");
  // The folder of the files must exist; kelvra makes none.
  const std::size_t slash = line.Name.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string folder = line.Name.substr(0, slash);
    struct stat status;
    if (stat(folder.c_str(), &status) != 0 && errno == ENOENT) {
      throw CommandError("no such folder '" + folder + "' for the files of '" +
                         line.Name + "'");
    }
  }
  settings.Name = line.Name;
  settings.Seed = line.Seed.empty()
                      ? static_cast<std::uint32_t>(std::time(nullptr))
                      : static_cast<std::uint32_t>(
                            WholeOrUsage("--seed", line.Seed, 0, 4294967295u));
  UseChosenProblem(line.Problem);
  settings.Target = SuccessFitness();
  if (!line.Target.empty()) {
    const char* end = line.Target.data() + line.Target.size();
    const std::from_chars_result read =
        std::from_chars(line.Target.data(), end, settings.Target);
    if (read.ec != std::errc() || read.ptr != end ||
        !std::isfinite(settings.Target)) {
      throw UsageError("--target '" + line.Target + "' is not a number");
    }
  }
  settings.StopOnTarget = line.StopOnTarget;
  settings.Progress = !line.Quiet && isatty(STDERR_FILENO) == 1;
  if (!line.CheckpointEvery.empty()) {
    settings.CheckpointEvery = static_cast<std::int64_t>(WholeOrUsage(
        "--checkpoint-every", line.CheckpointEvery, 1, 2147483647));
    // The checkpoint holds the name on one line of its own.
    if (line.Name.find_first_of("\r\n") != std::string::npos) {
      throw UsageError(
          "NAME holds a line end, which a checkpoint cannot "
          "record");
    }
  }
  const GPVariables parameters =
      ResolveParameters(settings.Population, settings.Generations, line.Ini,
                        line.Sets, &settings.Notice);
  settings.Breeding = ResolveBreeding(
      static_cast<std::uint32_t>(settings.Population), line.Breeds);
  settings.Inputs.push_back(line.Ini.empty() ? ParameterFileName : line.Ini);
  // A closed pipe on standard output must not end the run before its files
  // are complete.
  std::signal(SIGPIPE, SIG_IGN);
  ExecuteRun(settings, parameters);
}

}  // namespace

CLI::App* AddRunCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "run",
      "Carry out the run of 'gp POPULATION GENERATIONS NAME' with a known "
      "seed, and record it");
  auto line = std::make_shared<RunCommandLine>();
  command
      ->add_option("POPULATION", line->Population,
                   "Members of the population (1 to 2147483647)")
      ->required()
      ->type_name("");
  command
      ->add_option("GENERATIONS", line->Generations,
                   "Generations to breed after the initial population "
                   "(0 to 2147483647)")
      ->required()
      ->type_name("");
  command
      ->add_option("NAME", line->Name,
                   "Output name: writes NAME.dat and NAMEb.dat as gp does, "
                   "the history NAME.csv and the record NAME.json")
      ->required()
      ->type_name("");
  command
      ->add_option("--seed", line->Seed,
                   "Seed the generator with S (0 to 4294967295): the run of "
                   "gp started in clock second S. Seeds are taken modulo "
                   "the generator's period 259200, so seeds 259200 apart "
                   "give the same run. Default: the clock, as gp")
      ->type_name("S");
  command
      ->add_option("--ini", line->Ini,
                   "Read the parameters from FILE (default: ./gp.ini when "
                   "there is one, else the built-in defaults; no gp.ini is "
                   "ever written)")
      ->type_name("FILE");
  command
      ->add_option("--set", line->Sets,
                   "Override one parameter; KEY is one of CreationType, "
                   "Evaluations, MaxFitness, MaxCreation, MaxCrossover, "
                   "ADFs, Mutation. Repeatable")
      ->type_name("KEY=VALUE")
      ->expected(1)
      ->take_all();
  command
      ->add_option("--breed", line->Breeds,
                   "Set how the population is bred; KEY is one of loop "
                   "(steady, generational), selection (tournament, "
                   "proportionate, overselection), tournament (K), crossover, "
                   "reproduction, mutation (rates summing to 1), elitism (N). "
                   "Repeatable; see docs/breeding.md")
      ->type_name("KEY=VALUE")
      ->expected(1)
      ->take_all();
  command
      ->add_option("--target", line->Target,
                   "The fitness that counts as a success: a run reaches it "
                   "with a best at least as good, in the problem's order "
                   "(default: the problem's own success, 1000 for the "
                   "built-in problem)")
      ->type_name("F");
  command
      ->add_option("--checkpoint-every", line->CheckpointEvery,
                   "Write the checkpoint NAME.ckpt after the initial "
                   "population, after every N-th generation and after the "
                   "last, so that 'kelvra resume NAME.ckpt' can go on from "
                   "it after a stop")
      ->type_name("N");
  AddProblemOptions(command, line->Problem);
  command->add_flag("--stop-on-target", line->StopOnTarget,
                    "End the run after the first generation whose best "
                    "reaches the target");
  command->add_flag("-q,--quiet", line->Quiet, "Draw no progress line");
  command->footer(
      "Writes the summary line on standard output, messages on standard "
      "error. SIGINT or SIGTERM stops the run at the next birth (exit status "
      "130 or 143; the record says finished: false); with checkpoints, the "
      "last whole checkpoint is kept and the message says how to resume.");
  command->callback([line]() { RunFromCommandLine(*line); });
  return command;
}

}  // namespace kelvra
