#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/checkpoint.h"
#include "app/entry.h"
#include "app/files.h"
#include "kernel/parallel.h"
#include "params/variables.h"
#include "tools/kelvra/batch.h"
#include "tools/kelvra/commands.h"
#include "tools/kelvra/island_run.h"
#include "tools/kelvra/problem_choice.h"
#include "tools/kelvra/record.h"
#include "tools/kelvra/run_command.h"
#include "tools/kelvra/stop_signals.h"
#include "tools/kelvra/threads_option.h"

namespace kelvra {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct BatchOptions {
  std::string population;
  std::string generations;
  std::string dir;
  std::uint64_t runs = 0;
  std::optional<std::uint64_t> firstSeed;
  std::string engine = "local";
  std::optional<std::uint64_t> jobs;
  std::string threads = "1";
  std::string hosts;
  bool wait = false;
  bool dryRun = false;
  std::string ini;
  std::vector<std::string> sets;
  std::vector<std::string> breeds;
  std::optional<double> target;  // default: the problem's success
  ProblemChoice problem;
  bool stopOnTarget = false;
  std::string stopAfterTarget;
  bool quiet = false;
  std::uint64_t checkpointEvery = DefaultCheckpointEvery;
  std::string islands;
  std::string migrate;
};

std::string ReadText(const std::string& path) { return ReadInput(path); }

// The seven parameters a run of this batch uses, resolved as kelvra run
// resolves them (--ini, else ./gp.ini, else the defaults; then every --set),
// with `notice` as ResolveParameters sets it.
ParameterList BatchParameters(const BatchOptions& options,
                              std::string& notice) {
  const GPVariables parameters =
      ResolveParameters(ParseDecimal(options.population.c_str()),
                        ParseDecimal(options.generations.c_str()), options.ini,
                        options.sets, &notice);
  ParameterList list;
  for (const ParameterField& key : ParameterFields)
    list.emplace_back(key.Name, parameters.*key.Field);
  return list;
}

std::string SelfPath() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) throw CommandError("cannot find the kelvra program itself");
  return self.string();
}

void WriteAtomically(const std::string& path, const std::string& text) {
  if (const std::string failure = WriteFileAtomically(path, text);
      !failure.empty())
    throw CommandError(failure);
}

// Starts `program` with `args`, standard input from /dev/null and standard
// output and error into `log` (when not empty), in folder `workdir`.
pid_t Start(const std::string& program, const std::vector<std::string>& args,
            const std::string& log, const std::string& workdir,
            int inputFd = -1) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) throw CommandError("cannot start a process: fork failed");
  if (child != 0) return child;
  // A child ends with the batch, even one killed with SIGKILL: it is sent
  // SIGTERM, and a run stops at its next birth with whole lines.
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(126);
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  const int in = inputFd >= 0 ? inputFd : open("/dev/null", O_RDONLY);
  if (in >= 0) dup2(in, 0);
  if (!log.empty()) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) _exit(126);
    dup2(out, 1);
    dup2(out, 2);
  }
  if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(126);
  execvp(argv[0], argv.data());
  std::fprintf(stderr, "%s: cannot start %s: %s\n", ProgramName().c_str(),
               argv[0], std::strerror(errno));
  _exit(127);
}

int WaitFor(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
    if (StopSignal) kill(child, StopSignal);
  }
  return status;
}

// "3:07", "1:05:07": the time a batch has left, as a clock shows it.
std::string DurationOnClock(double seconds) {
  const long total = std::lround(seconds);
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600,
                  total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

// Runs `program` with `args` and returns its exit status and what it wrote
// on standard output (standard error is dropped); nothing when it cannot
// be started.
std::optional<std::pair<int, std::string>> Capture(
    const std::string& program, const std::vector<std::string>& args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(fds[1], 1);
    dup2(null, 2);
    close(fds[0]);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string output;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  const int status = WaitFor(child);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return std::nullopt;
  return std::make_pair(WEXITSTATUS(status), output);
}

class Batch {
 public:
  explicit Batch(const BatchOptions& options) : options_(options) {}
  ~Batch() {
    if (folderLock_ >= 0) close(folderLock_);
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
  int Carry();

 private:
  void Prepare();
  void CheckFiles(const ChosenProblem& chosen) const;
  void RefuseWhileQueued();
  void RunLocal(const std::vector<std::uint64_t>& pending);
  std::vector<std::string> LocalArguments(std::uint64_t seed) const;
  // `arguments` with --threads before the last, for runs on several.
  std::vector<std::string> WithThreads(
      std::vector<std::string> arguments) const;
  void RunParallel(const std::vector<std::uint64_t>& pending);
  bool RunSlurm(const std::vector<std::uint64_t>& pending);
  int Report();
  void Progress(std::size_t done, std::size_t started, Clock::time_point t0,
                std::size_t total);

  const BatchOptions& options_;
  BatchConfiguration batch_;
  std::string dir_;  // absolute
  std::string program_;
  bool terminal_ = false;
  int folderLock_ = -1;  // the lock on dir_
  // How the runs of this session ended, where the engine tells.
  std::map<std::uint64_t, RunEnd> ends_;
  unsigned threads_ = 1;  // each run's
};

void Batch::Prepare() {
  if (const std::string problem = CheckArguments(options_.population.c_str(),
                                                 options_.generations.c_str());
      !problem.empty())
    throw UsageError(problem);
  if (options_.engine != "local" && options_.engine != "parallel" &&
      options_.engine != "slurm")
    throw UsageError("--engine must be local, parallel or slurm");
  if (!options_.hosts.empty() && options_.engine != "parallel")
    throw UsageError("--hosts needs --engine parallel");
  if ((options_.wait || options_.dryRun) && options_.engine != "slurm")
    throw UsageError("--wait and --dry-run need --engine slurm");
  if (options_.jobs && *options_.jobs == 0)
    throw UsageError("--jobs must be at least 1");
  threads_ = ThreadsOrUsage("--threads", options_.threads);
  if (options_.engine == "local" && options_.jobs &&
      *options_.jobs * threads_ > AvailableCores())
    throw UsageError("--jobs " + std::to_string(*options_.jobs) +
                     " times --threads " + std::to_string(threads_) +
                     " is above the " + std::to_string(AvailableCores()) +
                     " processors this batch may run on");
  std::error_code error;
  batch_.Population = std::stoull(options_.population);
  batch_.Generations = std::stoull(options_.generations);
  // The problem first: it says how many ADFs the parameters may ask for.
  const ChosenProblem& chosen = UseChosenProblem(options_.problem);
  std::string notice;
  batch_.Parameters = BatchParameters(options_, notice);
  batch_.Breeding = ResolveBreeding(
      static_cast<std::uint32_t>(batch_.Population), options_.breeds);
  const IslandSettings islands =
      IslandOptions(options_.islands, options_.migrate, batch_.Population,
                    batch_.Breeding.Loop);
  batch_.Islands = islands.Islands;
  if (!options_.migrate.empty()) batch_.Migrate = MigrationText(islands);
  batch_.Problem = chosen.Name;
  batch_.ProblemParameters = chosen.Settings;
  for (const ProblemParameter& parameter : chosen.Instance->Parameters) {
    const auto found = batch_.ProblemParameters.find(parameter.Key);
    if (parameter.File && found != batch_.ProblemParameters.end() &&
        !found->second.empty()) {
      found->second =
          fs::absolute(found->second, error).lexically_normal().string();
    }
  }
  batch_.Target = options_.target.value_or(chosen.Instance->SuccessFitness);
  batch_.StopOnTarget = options_.stopOnTarget;
  if (!options_.stopAfterTarget.empty()) {
    const std::optional<std::uint64_t> after =
        ParseWhole(options_.stopAfterTarget, 0, LargestRunCount);
    if (!after) {
      throw UsageError("--stop-after-target '" + options_.stopAfterTarget +
                       "' is not a whole number from 0 to " +
                       std::to_string(LargestRunCount));
    }
    batch_.StopOnTarget = true;
    batch_.StopAfterTarget = *after;
  }
  batch_.Runs = options_.runs;
  if (options_.checkpointEvery > 2147483647)
    throw UsageError("--checkpoint-every must be from 0 to 2147483647");
  batch_.CheckpointEvery = options_.checkpointEvery;

  dir_ = fs::absolute(options_.dir, error).lexically_normal().string();
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
  if (options_.engine == "slurm" &&
      dir_.find_first_of(" \t\n'\"\\") != std::string::npos)
    throw UsageError(
        "a Slurm batch folder's path must not hold blanks or quotes");
  const std::string manifestPath = dir_ + "/batch.json";
  if (fs::exists(manifestPath)) {
    const BatchConfiguration there =
        ParseManifest(manifestPath, ReadText(manifestPath));
    batch_.FirstSeed = options_.firstSeed.value_or(there.FirstSeed);
    const std::string difference = BatchDifference(there, batch_);
    if (!difference.empty())
      throw CommandError(
          options_.dir + " holds a batch of another configuration (" +
          difference + "); nothing was changed. Give another folder.");
  } else {
    if (fs::exists(dir_) && !fs::is_directory(dir_))
      throw CommandError(options_.dir + ": exists and is not a folder");
    if (fs::is_directory(dir_) && !fs::is_empty(dir_))
      throw CommandError(options_.dir +
                         ": exists and is not a batch folder (it has no "
                         "batch.json); give a new or empty folder");
    batch_.FirstSeed = options_.firstSeed.value_or(
        static_cast<std::uint64_t>(std::time(nullptr)) & LargestSeed);
  }
  CheckSeeds(batch_);
  CheckFiles(chosen);
  RefuseWhileQueued();
  program_ = SelfPath();
  fs::create_directories(dir_ + "/logs", error);
  if (error) throw CommandError(options_.dir + ": " + error.message());
  // One batch at a time works in a folder, held until this one ends.
  if (const std::string failure = LockFolder(dir_, folderLock_);
      !failure.empty())
    throw CommandError(failure);
  WriteAtomically(manifestPath, ManifestJson(batch_, options_.engine));
  // Said once the batch is sure to go ahead, after every refusal.
  if (!notice.empty())
    std::cerr << ProgramName() << ": " << notice << std::endl;
  terminal_ = !options_.quiet && isatty(2);
}

void Batch::CheckFiles(const ChosenProblem& chosen) const {
  // Every file the batch or one of its runs reads, against every file the
  // batch or one of its runs writes, before any of them is made. The files
  // of a run whose folder is not there yet are not there either.
  FileSet files;
  if (!options_.ini.empty())
    files.Input(options_.ini, "given as --ini");
  else
    files.Input(ParameterFileName, "read as the parameter file");
  if (!options_.hosts.empty()) files.Input(options_.hosts, "given as --hosts");
  for (const InputFile& input : ProblemInputs(chosen)) files.Input(input);
  // The manifest, the Slurm script and each run's checkpoint are written
  // whole under a temporary name first.
  std::vector<std::string> outputs = {dir_ + "/batch.json",
                                      dir_ + "/batch.json.tmp"};
  std::error_code error;
  if (fs::is_directory(dir_, error)) {
    for (const char* name :
         {"/joblog", "/batch.sbatch", "/batch.sbatch.tmp", "/logs/sbatch.out"})
      outputs.push_back(dir_ + name);
    for (std::uint64_t i = 0; i < batch_.Runs; ++i) {
      const std::uint64_t seed = SeedOf(batch_, i);
      outputs.push_back(RunLog(dir_, seed));
      if (!fs::is_directory(RunFolder(dir_, seed), error)) continue;
      const std::string name = RunName(dir_, seed);
      for (const char* end :
           {".dat", "b.dat", ".csv", ".json", ".ckpt", ".ckpt.tmp"})
        outputs.push_back(name + end);
    }
  }
  for (const std::string& output : outputs) files.Output(output);
  if (const std::string failure = files.Check(); !failure.empty())
    throw CommandError(failure);
}

void Batch::RefuseWhileQueued() {
  // The job array this batch submitted last, if any, as sbatch named it.
  std::ifstream in(dir_ + "/logs/sbatch.out");
  std::string job;
  std::getline(in, job);
  job = job.substr(0, job.find(';'));
  if (job.empty() || job.find_first_not_of("0123456789") != std::string::npos)
    return;
  const auto queued = Capture("squeue", {"-h", "-j", job, "-o", "%i"});
  if (queued && queued->first == 0 &&
      queued->second.find_first_not_of(" \n") != std::string::npos)
    throw CommandError("the Slurm job array " + job + " of " + options_.dir +
                       " is still queued or running; wait for it to end, or "
                       "cancel it with 'scancel " +
                       job + "', then give the command again");
}

void Batch::Progress(std::size_t done, std::size_t succeeded,
                     Clock::time_point t0, std::size_t total) {
  if (!terminal_) return;
  std::string line = "batch: " + std::to_string(done) + " of " +
                     std::to_string(total) + " runs done, " +
                     std::to_string(succeeded) + " succeeded";
  if (done > 0 && done < total) {
    const double seconds =
        std::chrono::duration<double>(Clock::now() - t0).count();
    line += ", about " +
            DurationOnClock(seconds / static_cast<double>(done) *
                            static_cast<double>(total - done)) +
            " left";
  }
  std::cerr << "\r" << line << "\033[K" << std::flush;
}

// A run that was stopped part way goes on from its checkpoint; any other
// starts from the beginning.
std::vector<std::string> Batch::LocalArguments(std::uint64_t seed) const {
  const std::string checkpoint = "run-" + std::to_string(seed) + "/run.ckpt";
  const auto state = ReadRunState(dir_, seed);
  std::error_code error;
  if (state && !state->Finished &&
      fs::is_regular_file(fs::path(dir_) / checkpoint, error)) {
    return WithThreads({"resume", "--quiet", checkpoint});
  }
  return WithThreads(RunArguments(batch_, seed));
}

std::vector<std::string> Batch::WithThreads(
    std::vector<std::string> arguments) const {
  if (threads_ > 1) {
    arguments.insert(arguments.end() - 1,
                     {"--threads", std::to_string(threads_)});
  }
  return arguments;
}

void Batch::RunLocal(const std::vector<std::uint64_t>& pending) {
  const std::uint64_t jobs =
      options_.jobs.value_or(std::max(1u, AvailableCores() / threads_));
  std::map<pid_t, std::uint64_t> running;
  std::size_t next = 0, done = 0, succeeded = 0;
  // Once no run is left to start, the processors of the runs that ended
  // go to those still working.
  SharedProcessors shared(static_cast<unsigned>(
      std::min<std::uint64_t>(jobs * threads_, MaxThreads)));
  std::uint64_t lent = 0;
  const Clock::time_point t0 = Clock::now();
  Progress(0, 0, t0, pending.size());
  while (next < pending.size() || !running.empty()) {
    while (!StopSignal && next < pending.size() && running.size() < jobs) {
      const std::uint64_t seed = pending[next++];
      std::error_code error;
      fs::create_directories(RunFolder(dir_, seed), error);
      running[Start(program_, LocalArguments(seed), RunLog(dir_, seed), dir_)] =
          seed;
    }
    if (next == pending.size()) {
      const std::uint64_t idle = (jobs - running.size()) * threads_;
      if (idle > lent) {
        shared.Give(static_cast<unsigned>(
            std::min<std::uint64_t>(idle - lent, MaxThreads)));
        lent = idle;
      }
    }
    int status = 0;
    const pid_t child = waitpid(-1, &status, 0);
    if (child < 0) {
      if (errno != EINTR) break;
      if (StopSignal) {
        for (const auto& [pid, seed] : running) kill(pid, StopSignal);
      }
      continue;
    }
    const auto it = running.find(child);
    if (it == running.end()) continue;
    ends_[it->second] = WIFSIGNALED(status) ? RunEnd{0, WTERMSIG(status)}
                                            : RunEnd{WEXITSTATUS(status), 0};
    const auto state = ReadRunState(dir_, it->second);
    if (state && state->Finished && state->Succeeded) ++succeeded;
    running.erase(it);
    ++done;
    Progress(done, succeeded, t0, pending.size());
  }
  if (terminal_) std::cerr << "\r\033[K" << std::flush;
}

void Batch::RunParallel(const std::vector<std::uint64_t>& pending) {
  // parallel reads the seeds from a pipe, one a line, and runs the command
  // through a shell on each host; the folder lies on a shared file system.
  std::string command = ShellQuoted(program_);
  std::vector<std::string> args = RunArguments(batch_, 0);
  args.pop_back();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--seed") {
      command += " --seed {}";
      ++i;
      continue;
    }
    command += " " + ShellQuoted(args[i]);
  }
  if (threads_ > 1) command += " --threads " + std::to_string(threads_);
  command += " run-{}/run > logs/run-{}.log 2>&1";
  std::vector<std::string> parallel = {
      "--joblog", dir_ + "/joblog", "--workdir", dir_, "--halt", "never"};
  if (options_.jobs) {
    parallel.push_back("--jobs");
    parallel.push_back(std::to_string(*options_.jobs));
  }
  if (!options_.hosts.empty()) {
    parallel.push_back("--sshloginfile");
    parallel.push_back(fs::absolute(options_.hosts).string());
  }
  if (terminal_) parallel.push_back("--bar");
  parallel.push_back(command);
  for (const std::uint64_t seed : pending) {
    std::error_code error;
    fs::create_directories(RunFolder(dir_, seed), error);
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw CommandError("cannot make a pipe");
  const pid_t child = Start("parallel", parallel, "", "", pipeFds[0]);
  close(pipeFds[0]);
  std::string seeds;
  for (const std::uint64_t seed : pending) seeds += std::to_string(seed) + "\n";
  std::size_t written = 0;
  while (written < seeds.size()) {
    const ssize_t n =
        write(pipeFds[1], seeds.data() + written, seeds.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  close(pipeFds[1]);
  const int status = WaitFor(child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    throw CommandError(
        "GNU parallel is not installed (Debian: apt-get install parallel)");
  // Otherwise parallel's status counts the jobs that failed; the records
  // tell which, and the logs and the joblog why.
  ends_ = JoblogEnds(dir_ + "/joblog");
}

bool Batch::RunSlurm(const std::vector<std::uint64_t>& pending) {
  std::vector<std::uint64_t> indices;
  for (const std::uint64_t seed : pending)
    indices.push_back(seed - batch_.FirstSeed);
  const std::string script = dir_ + "/batch.sbatch";
  WriteAtomically(script,
                  SbatchScript(batch_, dir_, program_, indices,
                               options_.jobs.value_or(batch_.Runs), threads_));
  if (options_.dryRun) {
    std::cout << "wrote " << options_.dir << "/batch.sbatch for "
              << pending.size() << " runs; submit it with: sbatch "
              << ShellQuoted(script) << "\n";
    return false;
  }
  std::vector<std::string> args = {"--parsable"};
  if (options_.wait) args.push_back("--wait");
  args.push_back(script);
  const std::string output = dir_ + "/logs/sbatch.out";
  const pid_t child = Start("sbatch", args, output, dir_);
  const int status = WaitFor(child);
  std::string text = ReadText(output);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    throw CommandError(
        "sbatch is not installed (Debian: apt-get install slurm-client)");
  std::string job = text.substr(0, text.find_first_of(";\n"));
  if (job.empty() || job.find_first_not_of("0123456789") != std::string::npos)
    throw CommandError("sbatch refused the job array:\n" + text);
  if (!options_.wait) {
    std::cout << "submitted job array " << job << " (" << pending.size()
              << " runs) from " << options_.dir
              << "/batch.sbatch; run the same command with --wait, or once "
                 "the job has ended, to collect the runs\n";
    return false;
  }
  return true;
}

int Batch::Report() {
  std::size_t finished = 0, succeeded = 0;
  std::vector<std::uint64_t> failed;
  for (std::uint64_t i = 0; i < batch_.Runs; ++i) {
    const std::uint64_t seed = SeedOf(batch_, i);
    const auto state = ReadRunState(dir_, seed);
    if (state && state->Finished) {
      ++finished;
      if (state->Succeeded) ++succeeded;
    } else {
      failed.push_back(seed);
    }
  }
  for (const std::uint64_t seed : failed) {
    const auto end = ends_.find(seed);
    std::cerr << ProgramName() << ": run with seed " << seed
              << " did not finish: "
              << FailureMessage(dir_, seed,
                                end != ends_.end()
                                    ? std::optional<RunEnd>(end->second)
                                    : std::nullopt)
              << "\n";
  }
  // A problem that succeeds by hits takes no notice of the target.
  const std::string success =
      TheProblem().SuccessByHits
          ? " hit every case"
          : " reached the target " + ShortestNumber(batch_.Target);
  std::cout << "batch " << options_.dir << ": " << finished << " of "
            << batch_.Runs << " runs finished, " << succeeded << success
            << " (seeds " << batch_.FirstSeed << " to "
            << SeedOf(batch_, batch_.Runs - 1) << ")\n";
  if (StopSignal) {
    std::cerr << ProgramName()
              << ": batch interrupted; the same command again runs "
                 "what is left\n";
    return 128 + StopSignal;
  }
  if (!failed.empty()) {
    std::cerr << ProgramName() << ": " << failed.size()
              << " runs did not finish; the same command again reruns them\n";
    return 1;
  }
  return 0;
}

int Batch::Carry() {
  Prepare();
  std::vector<std::uint64_t> pending;
  for (std::uint64_t i = 0; i < batch_.Runs; ++i) {
    const auto state = ReadRunState(dir_, SeedOf(batch_, i));
    if (!state || !state->Finished) pending.push_back(SeedOf(batch_, i));
  }
  // Signals that end the batch: the engine passes them on to its runs.
  StopOnSignals signals(StopOnSignals::Second::IsNotedToo);
  if (!pending.empty()) {
    if (pending.size() < batch_.Runs && !options_.quiet)
      std::cerr << ProgramName() << ": " << batch_.Runs - pending.size()
                << " runs already finished; running the other "
                << pending.size() << "\n";
    if (options_.engine == "local") {
      RunLocal(pending);
    } else if (options_.engine == "parallel") {
      RunParallel(pending);
    } else if (!RunSlurm(pending)) {
      return 0;
    }
  }
  return Report();
}

}  // namespace

CLI::App* AddBatchCommand(CLI::App& app) {
  auto options = std::make_shared<BatchOptions>();
  CLI::App* command = app.add_subcommand(
      "batch", "Many independent seeded runs of one configuration");
  command->footer(
      "Runs R independent runs, each 'kelvra run --seed s' with the seeds S, "
      "S+1, ..., S+R-1, into DIR/run-<s>/run.{dat,csv,json} and runb.dat, "
      "and describes the batch in DIR/batch.json. The seeds must be distinct "
      "modulo 259200, the period of the generator. The same command again "
      "skips the runs whose record says finished and reruns the rest; a "
      "different configuration aimed at an existing DIR is refused. Engines: "
      "local (processes on this machine), parallel (GNU parallel, with "
      "--hosts FILE as its --sshloginfile; DIR on a file system every host "
      "shares), slurm (a job array written to DIR/batch.sbatch and "
      "submitted with sbatch). Exit status 1 when any run failed.");
  // A value given twice: the last one counts, as in most tools.
  command->option_defaults()->multi_option_policy(
      CLI::MultiOptionPolicy::TakeLast);
  command->add_option("POPULATION", options->population, "Population size")
      ->required();
  command
      ->add_option("GENERATIONS", options->generations, "Generations to breed")
      ->required();
  command->add_option("DIR", options->dir, "Folder of the batch")->required();
  command->add_option("--runs", options->runs, "Number of runs R")->required();
  command->add_option("--first-seed", options->firstSeed,
                      "Seed of the first run (default: the clock's second, "
                      "recorded in DIR/batch.json)");
  command->add_option("--engine", options->engine,
                      "local (default), parallel or slurm");
  command->add_option("--jobs", options->jobs,
                      "Runs at once (local: default the processors this "
                      "batch may run on divided by --threads; parallel: per "
                      "host; slurm: array tasks at once). Local: --jobs "
                      "times --threads must not exceed those processors");
  command
      ->add_option("--threads", options->threads,
                   "Threads of each run, as kelvra run --threads (a "
                   "number or 'auto'; default 1); a Slurm task asks for "
                   "as many processors")
      ->type_name("N");
  command->add_option("--hosts", options->hosts,
                      "GNU parallel's --sshloginfile (engine parallel)");
  command->add_flag("--wait", options->wait,
                    "Wait for the Slurm job array to end (engine slurm)");
  command->add_flag("--dry-run", options->dryRun,
                    "Only write DIR/batch.sbatch (engine slurm)");
  command->add_option("--ini", options->ini,
                      "Parameter file (default ./gp.ini when there is one, "
                      "else the built-in defaults)");
  command
      ->add_option("--set", options->sets,
                   "KEY=VALUE overriding one gp.ini value (repeatable)")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  command
      ->add_option("--breed", options->breeds,
                   "KEY=VALUE setting how the population is bred, as in "
                   "kelvra run (repeatable)")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  command->add_option("--target", options->target,
                      "Fitness that counts as a success, reached by a best "
                      "at least as good in the problem's order (default: the "
                      "problem's own success, 1000 for the built-in problem)");
  AddProblemOptions(command, options->problem);
  command->add_flag("--stop-on-target", options->stopOnTarget,
                    "End each run at the first generation reaching it");
  command
      ->add_option("--stop-after-target", options->stopAfterTarget,
                   "End each run G generations after the first reaching it "
                   "(0: as --stop-on-target, which it implies)")
      ->type_name("G");
  command
      ->add_option("--checkpoint-every", options->checkpointEvery,
                   "Each run writes its checkpoint after every N-th "
                   "generation (and the first and last), so that a stopped "
                   "run goes on from it; 0: no checkpoints, a stopped run "
                   "starts again (default " +
                       std::to_string(DefaultCheckpointEvery) + ")")
      ->type_name("N");
  command
      ->add_option("--islands", options->islands,
                   "Each run an island run of K populations of POPULATION "
                   "(kelvra run --islands); counted as one run each, its "
                   "individuals on every island in the effort")
      ->type_name("K");
  command
      ->add_option("--migrate", options->migrate,
                   "The island runs' migration, as kelvra run --migrate: "
                   "every=G,count=M[,topology=ring|random]"
                   "[,select=best|random][,replace=worst|random]")
      ->type_name("SETTINGS");
  command->add_flag("-q,--quiet", options->quiet, "No progress line");
  command->callback([options]() {
    Batch batch(*options);
    const int status = batch.Carry();
    if (status != 0) throw CommandError("", status);
  });
  return command;
}

}  // namespace kelvra
