// kelvra run: the command line of a run of gp with a chosen seed; the run
// itself, its history and its record are ResearchRun's (research_run.h).

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/parallel.h"
#include "kernel/problem.h"
#include "tools/kelvra/commands.h"
#include "tools/kelvra/errors.h"
#include "tools/kelvra/island_link.h"
#include "tools/kelvra/island_run.h"
#include "tools/kelvra/problem_choice.h"
#include "tools/kelvra/record.h"
#include "tools/kelvra/research_run.h"
#include "tools/kelvra/threads_option.h"

namespace kelvra {

namespace {

// The command line of `kelvra run` as given.
struct RunCommandLine {
  // Numbers are held as text and parsed in RunFromCommandLine. That lets an error name the option
  // and quote the text, and lets an empty string mean that the option was not given.
  std::string Population;
  std::string Generations;
  std::string Name;
  std::string Seed;
  std::string Ini;
  std::vector<std::string> Sets;
  std::vector<std::string> Breeds;
  std::string Target;
  std::string CheckpointEvery;
  // Also implied by a StopAfterTarget that is not empty, whatever this flag says.
  bool StopOnTarget = false;
  std::string StopAfterTarget;
  bool Quiet = false;
  std::string Threads = "1";
  // Empty for an ordinary run of one population; IslandOptions reads this together with Migrate.
  std::string Islands;
  std::string Migrate;
  ProblemChoice Problem;
};

// Parses a whole number within low and high, both allowed, or throws a usage error naming the
// argument. A seed of "-1" gives "--seed '-1' is not a whole number from 0 to 4294967295".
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
  // At least one member is needed, while 0 generations is allowed and leaves just the initial
  // population. The upper bound keeps both numbers within a signed 32-bit integer, so the casts
  // lose nothing.
  settings.Population = static_cast<std::int32_t>(
      WholeOrUsage("POPULATION", line.Population, 1, LargestRunCount));
  settings.Generations = static_cast<std::int32_t>(
      WholeOrUsage("GENERATIONS", line.Generations, 0, LargestRunCount));
  if (line.Name.empty()) throw UsageError("NAME is empty");
  // The folder of the files must exist; kelvra makes none.
  const std::size_t slash = line.Name.rfind('/');
  // "out/run1" has the folder "out". A name without a slash lies in the current folder and one
  // like "/run1" in the root, so neither needs the test.
  if (slash != std::string::npos && slash > 0) {
    const std::string folder = line.Name.substr(0, slash);
    struct stat status;
    // Only a folder that does not exist is refused here. Other failures of stat, such as a lack of
    // permission, pass this test and are left to whatever opens the files.
    if (stat(folder.c_str(), &status) != 0 && errno == ENOENT) {
      throw CommandError("no such folder '" + folder + "' for the files of '" +
                         line.Name + "'");
    }
  }
  settings.Name = line.Name;
  // Without --seed the clock's seconds are cut to 32 bits, the same range that the option accepts.
  settings.Seed = line.Seed.empty()
                      ? static_cast<std::uint32_t>(std::time(nullptr))
                      : static_cast<std::uint32_t>(
                            WholeOrUsage("--seed", line.Seed, 0, 4294967295u));
  // Must come before SuccessFitness, which takes no argument and answers for the problem chosen
  // here.
  UseChosenProblem(line.Problem);
  settings.Target = SuccessFitness();
  // The whole text must be read, so "10x" is refused for what follows the number. from_chars also
  // accepts "inf" and "nan", which is why the value must be finite as well.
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
  if (!line.StopAfterTarget.empty()) {
    // Set after the flag was copied, so --stop-after-target works alone. With 0 it behaves as
    // --stop-on-target.
    settings.StopOnTarget = true;
    settings.StopAfterTarget = static_cast<std::int64_t>(WholeOrUsage(
        "--stop-after-target", line.StopAfterTarget, 0, LargestRunCount));
  }
  // The number of threads is checked before it is applied; a bad one ends the command with a usage
  // error before any run starts.
  SetThreads(ThreadsOrUsage("--threads", line.Threads));
  BorrowBatchProcessors();
  // Progress is drawn only on a terminal, so a log file of standard error is not filled with it.
  settings.Progress = !line.Quiet && isatty(STDERR_FILENO) == 1;
  // Left at its default when the option is absent. The lowest interval is 1, so 0 is refused
  // rather than read as "no checkpoints".
  if (!line.CheckpointEvery.empty()) {
    settings.CheckpointEvery = static_cast<std::int64_t>(WholeOrUsage(
        "--checkpoint-every", line.CheckpointEvery, 1, LargestRunCount));
    // The checkpoint holds the name on one line of its own.
    if (line.Name.find_first_of("\r\n") != std::string::npos) {
      throw UsageError(
          "NAME holds a line end, which a checkpoint cannot "
          "record");
    }
  }
  // ResolveParameters also fills settings.Notice. It has to come before the breeding checks below,
  // which need MaxCreation.
  const GPVariables parameters =
      ResolveParameters(settings.Population, settings.Generations, line.Ini,
                        line.Sets, &settings.Notice);
  settings.Breeding = ResolveBreeding(
      static_cast<std::uint32_t>(settings.Population), line.Breeds);
  // The depths of the breeding can only be judged against the parameters, so this check waits
  // until both are resolved.
  CheckBreedingDepths(settings.Breeding, parameters.MaxCreation);
  // Names the parameter file as an input of the run, together with how it came to be read: the
  // default file, or the one given with --ini.
  settings.Inputs.push_back(
      line.Ini.empty()
          ? InputFile{ParameterFileName, "read as the parameter file"}
          : InputFile{line.Ini, "given as --ini"});
  // Needs the population and the breeding loop, both settled above, to judge whether the islands
  // and the migration fit the run.
  const IslandSettings islands = IslandOptions(
      line.Islands, line.Migrate, settings.Population, settings.Breeding.Loop);
  // A closed pipe on standard output must not end the run before its files
  // are complete.
  std::signal(SIGPIPE, SIG_IGN);
  // No islands means the ordinary run. It returns here, so the link between processes is never
  // asked for.
  if (islands.Islands == 0) {
    ExecuteRun(settings, parameters);
    return;
  }
  // The earlier test of the name applies only with --checkpoint-every; an island run makes it in
  // any case.
  if (line.Name.find_first_of("\r\n") != std::string::npos) {
    throw UsageError("NAME holds a line end, which a checkpoint cannot record");
  }
  IslandLink& link = ProcessLink();
  try {
    // Called without a resume point, so the run starts from its initial population.
    const int status = ExecuteIslandRun(settings, islands, parameters, link);
    // A process other than rank 0 says nothing of a stop.
    if (status != 0) std::exit(status);
  } catch (const CommandError& e) {
    // A stop ends every process alike; any other failure of one process
    // must end the others, which would wait for it for ever.
    if (link.Size() <= 1 || e.status() >= 128) throw;
    // Written here because the exception ends in this handler, and flushed before Abort takes the
    // processes down.
    std::cerr << ProgramName() << ": " << e.what() << std::endl;
    link.Abort(e.status());
  }
}

}  // namespace

CLI::App* AddRunCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "run",
      "Carry out the run of 'gp POPULATION GENERATIONS NAME' with a known "
      "seed, and record it");
  // The options below write into this object while the command line is parsed, and the callback
  // reads it afterwards. The shared pointer keeps it alive beyond this function.
  auto line = std::make_shared<RunCommandLine>();
  // The three positional arguments are filled in the order in which they are added: POPULATION,
  // GENERATIONS, NAME.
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
  // Each --set takes exactly one value, so it cannot swallow a positional argument that follows
  // it; take_all then gathers the values of repeated options in their order.
  command
      ->add_option("--set", line->Sets,
                   "Override one parameter; KEY is one of CreationType, "
                   "Evaluations, MaxFitness, MaxCreation, MaxCrossover, "
                   "ADFs, Mutation. Repeatable")
      ->type_name("KEY=VALUE")
      ->expected(1)
      ->take_all();
  // Takes one value per use and gathers them all, as --set does.
  command
      ->add_option("--breed", line->Breeds,
                   "Set how the population is bred; KEY is one of loop "
                   "(steady, generational, nsga2), selection (tournament, "
                   "proportionate, overselection, tournament-lexicographic), "
                   "tournament (K), crossover, reproduction, mutation, "
                   "constant-mutation (rates summing to 1), elitism (N), "
                   "function-points (P or tries), offspring (1, 2), "
                   "crossover-tries (N), copy-on-failure (both, failed), "
                   "min-creation (D), max-length (N), max-depth (D), "
                   "parsimony (c), creation (ramp, random). Repeatable; see "
                   "docs/breeding.md")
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
  // The text is checked only in RunFromCommandLine, so a bad interval is reported in the same
  // words as other bad numbers.
  command
      ->add_option("--checkpoint-every", line->CheckpointEvery,
                   "Write the checkpoint NAME.ckpt after the initial "
                   "population, after every N-th generation and after the "
                   "last, so that 'kelvra resume NAME.ckpt' can go on from "
                   "it after a stop")
      ->type_name("N");
  command->add_option("--threads", line->Threads, ThreadsHelp())
      ->type_name("N");
  command
      ->add_option("--islands", line->Islands,
                   "Breed K populations of POPULATION members each, island "
                   "i seeded from the seed and i, exchanging members as "
                   "--migrate says; the files are NAME-i.dat, NAME-ib.dat "
                   "and NAME-i.csv of each island, and NAME.csv, NAME.json "
                   "of the whole run. Under mpirun or srun the islands are "
                   "shared among the processes, with the same files; see "
                   "docs/islands.md")
      ->type_name("K");
  // Parsed by IslandOptions along with --islands, not by the option parser.
  command
      ->add_option("--migrate", line->Migrate,
                   "every=G,count=M[,topology=ring|random]"
                   "[,select=best|random][,replace=worst|random]: after "
                   "every G-th generation each island sends M members to "
                   "the next (ring, the default) or to one drawn, chosen as "
                   "its best (the default) or drawn, in place of its "
                   "worst (the default) or of members drawn")
      ->type_name("SPEC");
  // Binds the problem options to line->Problem, which UseChosenProblem receives.
  AddProblemOptions(command, line->Problem);
  command->add_flag("--stop-on-target", line->StopOnTarget,
                    "End the run after the first generation whose best "
                    "reaches the target");
  command
      ->add_option("--stop-after-target", line->StopAfterTarget,
                   "End the run G generations after the first whose best "
                   "reaches the target (0: as --stop-on-target, which it "
                   "implies)")
      ->type_name("G");
  command->add_flag("-q,--quiet", line->Quiet, "Draw no progress line");
  command->footer(
      "Writes the summary line on standard output, messages on standard "
      "error. SIGINT or SIGTERM stops the run at the next birth (exit status "
      "130 or 143; the record says finished: false); with checkpoints, the "
      "last whole checkpoint is kept and the message says how to resume.");
  // The callback runs only when this subcommand was given and its required arguments were found.
  command->callback([line]() { RunFromCommandLine(*line); });
  return command;
}

}  // namespace kelvra
