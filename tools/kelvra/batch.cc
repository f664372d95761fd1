#include "tools/kelvra/batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "kernel/registry.h"
#include "kernel/version.h"
#include "params/variables.h"
#include "tools/kelvra/breeding_text.h"
#include "tools/kelvra/errors.h"
#include "tools/kelvra/island_run.h"
#include "tools/kelvra/problem_choice.h"
#include "tools/kelvra/record.h"

namespace kelvra {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

const char* const ManifestKind = "kelvra batch";

[[noreturn]] void Refuse(const std::string& name, const std::string& what) {
  throw CommandError(name + ": " + what);
}

std::uint64_t Count(const std::string& name, const json& object,
                    const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned())
    Refuse(name, std::string("expected \"") + key + "\", a whole number");
  return it->get<std::uint64_t>();
}

}  // namespace

void CheckSeeds(const BatchConfiguration& batch) {
  if (batch.Runs == 0) throw UsageError("--runs must be at least 1");
  if (batch.Runs > SeedPeriod)
    throw UsageError(
        "a batch of " + std::to_string(batch.Runs) +
        " runs cannot have distinct seeds: the generator repeats every " +
        std::to_string(SeedPeriod) + " seeds, so at most " +
        std::to_string(SeedPeriod) + " runs differ");
  if (batch.FirstSeed > LargestSeed ||
      batch.Runs - 1 > LargestSeed - batch.FirstSeed)
    throw UsageError("the seeds " + std::to_string(batch.FirstSeed) + " to " +
                     std::to_string(batch.FirstSeed + batch.Runs - 1) +
                     " pass the largest seed, " + std::to_string(LargestSeed) +
                     "; choose a smaller --first-seed");
}

std::string ManifestJson(const BatchConfiguration& batch,
                         const std::string& engine) {
  ordered_json manifest;
  manifest["program"] = ManifestKind;
  manifest["version"] = KelvraVersion;
  manifest["population"] = batch.Population;
  manifest["generations"] = batch.Generations;
  ordered_json problem = ordered_json::object();
  for (const auto& [key, value] : batch.ProblemParameters) {
    problem[key] = value;
  }
  manifest["problem"] = {{"name", batch.Problem}, {"parameters", problem}};
  ordered_json parameters = ordered_json::object();
  for (const auto& [key, value] : batch.Parameters) parameters[key] = value;
  manifest["parameters"] = parameters;
  if (batch.Breeding != BreedingSettings{})
    manifest["breeding"] = BreedingJson(batch.Breeding);
  // Only island batches say so, so that every other manifest reads as
  // before.
  if (batch.Islands > 0) {
    manifest["islands"] = {{"count", batch.Islands},
                           {"migrate", batch.Migrate}};
  }
  manifest["target"] = batch.Target;
  manifest["stop_on_target"] = batch.StopOnTarget;
  if (batch.StopAfterTarget != 0)
    manifest["stop_after_target"] = batch.StopAfterTarget;
  manifest["runs"] = batch.Runs;
  manifest["first_seed"] = batch.FirstSeed;
  ordered_json seeds = ordered_json::array();
  for (std::uint64_t i = 0; i < batch.Runs; ++i)
    seeds.push_back(SeedOf(batch, i));
  manifest["seeds"] = seeds;
  manifest["engine"] = engine;
  return manifest.dump(2) + "\n";
}

BatchConfiguration ParseManifest(const std::string& name,
                                 const std::string& text) {
  const json manifest = json::parse(text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object())
    Refuse(name, "not a batch manifest (not a JSON object)");
  const auto kind = manifest.find("program");
  if (kind == manifest.end() || *kind != ManifestKind)
    Refuse(name, std::string("not a batch manifest (no \"program\": \"") +
                     ManifestKind + "\")");
  BatchConfiguration batch;
  batch.Population = Count(name, manifest, "population");
  batch.Generations = Count(name, manifest, "generations");
  batch.Runs = Count(name, manifest, "runs");
  batch.FirstSeed = Count(name, manifest, "first_seed");
  // A manifest of a program that named no problem is of the built-in one,
  // which has no parameters.
  const ProblemChoice problem = ChoiceFromJson(manifest, name);
  batch.Problem = problem.Name;
  for (const std::string& setting : problem.Sets) {
    const std::size_t equals = setting.find('=');
    batch.ProblemParameters[setting.substr(0, equals)] =
        setting.substr(equals + 1);
  }
  const auto parameters = manifest.find("parameters");
  if (parameters == manifest.end() || !parameters->is_object())
    Refuse(name, "expected \"parameters\", an object");
  for (const auto& [key, value] : parameters->items()) {
    if (!value.is_number_unsigned())
      Refuse(name, "parameter \"" + key + "\" must be a whole number");
    batch.Parameters.emplace_back(key, value.get<std::uint64_t>());
  }
  const auto breeding = manifest.find("breeding");
  if (breeding != manifest.end()) {
    const std::string problem =
        BreedingFromJson(*breeding,
                         static_cast<std::uint32_t>(std::min<std::uint64_t>(
                             batch.Population, LargestRunCount)),
                         batch.Breeding);
    if (!problem.empty()) Refuse(name, problem);
  }
  const auto islands = manifest.find("islands");
  if (islands != manifest.end()) {
    const auto count =
        islands->is_object() ? islands->find("count") : islands->end();
    const auto migrate =
        islands->is_object() ? islands->find("migrate") : islands->end();
    if (!islands->is_object() || count == islands->end() ||
        !count->is_number_unsigned() || *count == 0 ||
        *count > LargestIslands || migrate == islands->end() ||
        !migrate->is_string())
      Refuse(name,
             "\"islands\" must be an object of \"count\", a whole number "
             "from 1 to " +
                 std::to_string(LargestIslands) +
                 ", and \"migrate\", a string");
    batch.Islands = count->get<std::uint32_t>();
    batch.Migrate = migrate->get<std::string>();
  }
  const auto target = manifest.find("target");
  if (target == manifest.end() || !target->is_number())
    Refuse(name, "expected \"target\", a number");
  batch.Target = target->get<double>();
  const auto stop = manifest.find("stop_on_target");
  if (stop == manifest.end() || !stop->is_boolean())
    Refuse(name, "expected \"stop_on_target\", true or false");
  batch.StopOnTarget = stop->get<bool>();
  const auto after = manifest.find("stop_after_target");
  if (after != manifest.end()) {
    if (!batch.StopOnTarget || !after->is_number_unsigned() ||
        after->get<std::uint64_t>() < 1 ||
        after->get<std::uint64_t>() > LargestRunCount)
      Refuse(name,
             "expected \"stop_after_target\", only with "
             "\"stop_on_target\" true, a whole number from 1 to " +
                 std::to_string(LargestRunCount));
    batch.StopAfterTarget = after->get<std::uint64_t>();
  }
  return batch;
}

std::string BatchDifference(const BatchConfiguration& there,
                            const BatchConfiguration& here) {
  const auto say = [](const std::string& what, const std::string& a,
                      const std::string& b) {
    return what + " is " + a + " there, " + b + " here";
  };
  if (there.Problem != here.Problem)
    return say("the problem", there.Problem, here.Problem);
  for (const auto& [key, value] : here.ProblemParameters) {
    const auto old = there.ProblemParameters.find(key);
    const std::string was =
        old == there.ProblemParameters.end() ? "missing" : old->second;
    if (was != value) return say("the problem's " + key, was, value);
  }
  if (there.Population != here.Population)
    return say("the population", std::to_string(there.Population),
               std::to_string(here.Population));
  if (there.Generations != here.Generations)
    return say("the number of generations", std::to_string(there.Generations),
               std::to_string(here.Generations));
  for (const auto& [key, value] : here.Parameters) {
    std::string old = "missing";
    for (const auto& [thereKey, thereValue] : there.Parameters) {
      if (thereKey == key) old = std::to_string(thereValue);
    }
    if (old != std::to_string(value))
      return say(key, old, std::to_string(value));
  }
  if (there.Parameters.size() != here.Parameters.size())
    return "the parameters differ in number";
  if (const auto differs = BreedingDifference(there.Breeding, here.Breeding))
    return say("--breed " + differs->Key, differs->First, differs->Second);
  if (there.Islands != here.Islands)
    return say("--islands", std::to_string(there.Islands),
               std::to_string(here.Islands));
  if (there.Migrate != here.Migrate)
    return say("--migrate", there.Migrate.empty() ? "missing" : there.Migrate,
               here.Migrate.empty() ? "missing" : here.Migrate);
  if (there.Target != here.Target)
    return say("the target", ShortestNumber(there.Target),
               ShortestNumber(here.Target));
  if (there.StopOnTarget != here.StopOnTarget)
    return say("--stop-on-target", there.StopOnTarget ? "on" : "off",
               here.StopOnTarget ? "on" : "off");
  if (there.StopAfterTarget != here.StopAfterTarget)
    return say("--stop-after-target", std::to_string(there.StopAfterTarget),
               std::to_string(here.StopAfterTarget));
  if (there.Runs != here.Runs)
    return say("the number of runs", std::to_string(there.Runs),
               std::to_string(here.Runs));
  if (there.FirstSeed != here.FirstSeed)
    return say("the first seed", std::to_string(there.FirstSeed),
               std::to_string(here.FirstSeed));
  return "";
}

std::string RunFolder(const std::string& dir, std::uint64_t seed) {
  return dir + "/run-" + std::to_string(seed);
}

std::string RunName(const std::string& dir, std::uint64_t seed) {
  return RunFolder(dir, seed) + "/run";
}

std::string RunLog(const std::string& dir, std::uint64_t seed) {
  return dir + "/logs/run-" + std::to_string(seed) + ".log";
}

std::vector<std::string> RunArguments(const BatchConfiguration& batch,
                                      std::uint64_t seed) {
  std::vector<std::string> args = {"run", "--quiet", "--seed",
                                   std::to_string(seed)};
  if (!batch.Problem.empty()) {
    args.push_back("--problem");
    args.push_back(batch.Problem);
  }
  // --problem-set refuses an empty value: a parameter whose default is
  // empty is left out instead.
  ProblemSettings defaults;
  const std::unique_ptr<Problem> made =
      MakeProblem(batch.Problem.empty() ? DefaultProblemName() : batch.Problem);
  if (made != nullptr) defaults = made->DefaultSettings();
  for (const auto& [key, value] : batch.ProblemParameters) {
    if (value.empty() && defaults[key].empty()) continue;
    args.push_back("--problem-set");
    args.push_back(key + "=" + value);
  }
  for (const auto& [key, value] : batch.Parameters) {
    args.push_back("--set");
    args.push_back(key + "=" + std::to_string(value));
  }
  for (const std::string& word : BreedingWords(batch.Breeding)) {
    args.push_back("--breed");
    args.push_back(word);
  }
  if (batch.Islands > 0) {
    args.push_back("--islands");
    args.push_back(std::to_string(batch.Islands));
  }
  if (!batch.Migrate.empty()) {
    args.push_back("--migrate");
    args.push_back(batch.Migrate);
  }
  args.push_back("--target");
  args.push_back(ShortestNumber(batch.Target));
  if (batch.StopOnTarget) args.push_back("--stop-on-target");
  if (batch.StopAfterTarget != 0) {
    args.push_back("--stop-after-target");
    args.push_back(std::to_string(batch.StopAfterTarget));
  }
  // Checkpoints let an interrupted run go on where it stopped instead of
  // starting again.
  if (batch.CheckpointEvery > 0) {
    args.push_back("--checkpoint-every");
    args.push_back(std::to_string(batch.CheckpointEvery));
  }
  args.push_back(std::to_string(batch.Population));
  args.push_back(std::to_string(batch.Generations));
  args.push_back("run-" + std::to_string(seed) + "/run");
  return args;
}

std::optional<RunState> ReadRunState(const std::string& dir,
                                     std::uint64_t seed) {
  std::ifstream in(RunName(dir, seed) + ".json", std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  const json record = json::parse(text.str(), nullptr, false);
  if (record.is_discarded() || !record.is_object()) return std::nullopt;
  const auto recordedSeed = record.find("seed");
  if (recordedSeed == record.end() || *recordedSeed != seed)
    return std::nullopt;
  RunState state;
  const auto finished = record.find("finished");
  state.Finished = finished != record.end() && finished->is_boolean() &&
                   finished->get<bool>();
  const auto reached = record.find("target_generation");
  state.Succeeded = reached != record.end() && reached->is_number();
  return state;
}

std::map<std::uint64_t, RunEnd> JoblogEnds(const std::string& path) {
  // Tab-separated: Seq Host Starttime JobRuntime Send Receive Exitval
  // Signal Command, after a line of headers.
  std::map<std::uint64_t, RunEnd> ends;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field;
         fields.size() < 8 && std::getline(split, field, '\t');) {
      fields.push_back(field);
    }
    std::string command;
    std::getline(split, command);
    const std::string marker = "logs/run-";
    const std::size_t at = command.rfind(marker);
    if (fields.size() < 8 || at == std::string::npos) continue;
    try {
      const std::uint64_t seed =
          std::stoull(command.substr(at + marker.size()));
      const RunEnd end{std::stoi(fields[6]), std::stoi(fields[7])};
      ends[seed] = end;
    } catch (const std::exception&) {
      continue;
    }
  }
  return ends;
}

namespace {

// Empty when `path` can be written (tried with one byte, then cut back, or
// with a file made and removed); else why not.
std::string WriteFailure(const std::string& path) {
  bool made = false;
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    made = fd >= 0;
  }
  if (fd < 0) return std::strerror(errno);
  struct stat before = {};
  std::string failure;
  if (fstat(fd, &before) != 0) {
    failure = std::strerror(errno);
  } else if (write(fd, "\n", 1) != 1) {
    failure = std::strerror(errno);
  } else if (ftruncate(fd, before.st_size) != 0) {
    failure = std::strerror(errno);
  }
  close(fd);
  if (made) unlink(path.c_str());
  return failure;
}

}  // namespace

std::string FailureMessage(const std::string& dir, std::uint64_t seed,
                           const std::optional<RunEnd>& end) {
  const std::string log = RunLog(dir, seed);
  std::ifstream in(log);
  const bool exists = static_cast<bool>(in);
  std::string line, last, error;
  const std::string said = ProgramName() + ": ";
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    last = line;
    if (line.rfind(said, 0) == 0) error = line.substr(said.size());
  }
  if (!error.empty()) return error;
  if (!last.empty()) return last;
  std::string message = "it ";
  if (end && end->Signal != 0) {
    const char* name = strsignal(end->Signal);
    message += "was ended by signal " + std::to_string(end->Signal) +
               (name != nullptr ? std::string(" (") + name + ")" : "") +
               " and ";
  } else if (end) {
    message +=
        "ended with exit status " + std::to_string(end->Status) + " and ";
  }
  message += "left no message; its log '" + log + "' ";
  const std::string failure = WriteFailure(log);
  if (!failure.empty()) {
    return message + (exists ? "cannot be written (" : "cannot be made (") +
           failure + ")";
  }
  return message + (exists ? "is empty" : "is missing");
}

std::string ShellQuoted(const std::string& text) {
  const bool plain =
      !text.empty() && text.find_first_not_of(
                           "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVW"
                           "XYZ0123456789_-+=./:,@%") == std::string::npos;
  if (plain) return text;
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

std::string IndexRanges(const std::vector<std::uint64_t>& indices) {
  std::string text;
  for (std::size_t i = 0; i < indices.size();) {
    std::size_t j = i;
    while (j + 1 < indices.size() && indices[j + 1] == indices[j] + 1) ++j;
    if (!text.empty()) text += ",";
    text += std::to_string(indices[i]);
    if (j > i) text += "-" + std::to_string(indices[j]);
    i = j + 1;
  }
  return text;
}

std::string SbatchScript(const BatchConfiguration& batch,
                         const std::string& dir, const std::string& program,
                         const std::vector<std::uint64_t>& indices,
                         std::uint64_t jobs, unsigned threads) {
  std::ostringstream s;
  s << "#!/bin/bash\n"
    << "# kelvra batch: " << batch.Runs << " runs of population "
    << batch.Population << ", " << batch.Generations << " generations, seeds "
    << batch.FirstSeed << " to " << SeedOf(batch, batch.Runs - 1) << ".\n"
    << "# One run per array task; the task's index i gives the seed "
    << batch.FirstSeed << " + i.\n"
    << "# Submit with: sbatch " << ShellQuoted(dir + "/batch.sbatch") << "\n"
    << "#SBATCH --job-name=kelvra-batch\n"
    << "#SBATCH --array=" << IndexRanges(indices) << "%" << jobs << "\n"
    << "#SBATCH --ntasks=1\n"
    << "#SBATCH --cpus-per-task=" << threads << "\n"
    << "#SBATCH --chdir=" << dir << "\n"
    << "#SBATCH --output=" << dir << "/logs/slurm-%A_%a.out\n"
    << "set -u\n"
    << "seed=$((" << batch.FirstSeed << " + SLURM_ARRAY_TASK_ID))\n"
    << "mkdir -p run-$seed\n"
    << "exec " << ShellQuoted(program);
  std::vector<std::string> args = RunArguments(batch, 0);
  args.pop_back();  // the run's name, which holds the seed
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--seed") {
      s << " --seed \"$seed\"";
      ++i;
      continue;
    }
    s << " " << ShellQuoted(args[i]);
  }
  if (threads > 1) s << " --threads " << threads;
  s << " run-$seed/run > logs/run-$seed.log 2>&1\n";
  return s.str();
}

}  // namespace kelvra
