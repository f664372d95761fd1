// kelvra resume: a run taken up from its checkpoint, to the end or to more
// generations, with the files an uninterrupted run writes.

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/checkpoint.h"
#include "kernel/parallel.h"
#include "tools/kelvra/commands.h"
#include "tools/kelvra/errors.h"
#include "tools/kelvra/island_link.h"
#include "tools/kelvra/island_run.h"
#include "tools/kelvra/problem_choice.h"
#include "tools/kelvra/research_run.h"
#include "tools/kelvra/threads_option.h"

namespace kelvra {

namespace {

struct ResumeCommandLine {
  // The numbers stay text until the callback parses them, so that an error can quote what was
  // typed and an empty Generations can mean "not given".
  std::string Checkpoint;
  std::string Generations;
  bool Quiet = false;
  std::string Threads = "1";
  ProblemChoice Problem;  // in place of the checkpoint's, when given
};

// An island run taken up from its checkpoint, whose text is `text`: on
// this process alone, or on every process an MPI launcher started, each
// reading the checkpoint.
void ResumeIslands(ResumeCommandLine& line,
                   std::optional<std::int32_t> generations,
                   const std::string& text) {
  IslandResumePoint resume;
  resume.Path = line.Checkpoint;
  // An empty string means success here, as in the other checks that return a failure text.
  if (const std::string failure = DecodeIslandCheckpoint(text, resume.Saved);
      !failure.empty()) {
    throw CommandError(resume.Path + ": " + failure);
  }
  // The first island's parameters speak for the whole run. This is a reference into resume, which
  // must therefore outlive it.
  const RunState& saved = resume.Saved.Islands[0].Run;
  // The saved number is unsigned. One above 2147483647 turns negative in the cast and is raised to
  // 0: 4294967295 becomes -1, then 0.
  const std::int32_t own = std::max<std::int32_t>(
      0, static_cast<std::int32_t>(saved.Parameters.Generations));
  // Naming the run's own number is accepted as a harmless repeat; any other number is refused,
  // larger or smaller.
  if (generations && *generations != own) {
    throw CommandError("--generations: an island run goes on to its own " +
                       std::to_string(own) + " generations");
  }
  IslandSettings islands;
  RunSettings settings =
      SettingsOfIslandCheckpoint(resume.Path, resume.Saved, own, islands);
  // Settings given without a name apply to the checkpoint's problem. The whole choice is replaced,
  // so settings recorded in the checkpoint are not merged with the new ones.
  if (!line.Problem.Name.empty() || !line.Problem.Sets.empty()) {
    if (line.Problem.Name.empty()) line.Problem.Name = settings.Problem.Name;
    settings.Problem = line.Problem;
  }
  UseChosenProblem(settings.Problem);
  IslandLink& link = ProcessLink();
  try {
    // Only rank 0 looks at the result files. A failure is thrown inside the try block so that the
    // handler below can end the other processes too.
    if (link.Rank() == 0) {
      const std::string failure =
          CheckResultFiles(resume.Saved.Islands[0], resume.Path);
      if (!failure.empty()) throw CommandError(resume.Path + ": " + failure);
    }
    // Works on a copy, so the parameters in the resume point stay as they were saved.
    GPVariables parameters = saved.Parameters;
    parameters.Derive();
    std::signal(SIGPIPE, SIG_IGN);
    // Passing the resume point is what makes this a continuation; 'kelvra run' makes the same call
    // without it.
    const int status =
        ExecuteIslandRun(settings, islands, parameters, link, &resume);
    if (status != 0) std::exit(status);
  } catch (const CommandError& e) {
    // A stop ends every process alike; any other failure of one process
    // must end the others, which would wait for it for ever.
    if (link.Size() <= 1 || e.status() >= 128) throw;
    // The exception goes no further than this handler, so its message has to be written and
    // flushed before the abort.
    std::cerr << ProgramName() << ": " << e.what() << std::endl;
    link.Abort(e.status());
  }
}

// Takes the line by value because the problem's name may be filled in from the checkpoint, here or
// in ResumeIslands.
void ResumeFromCommandLine(ResumeCommandLine line) {
  // Stays unset when the option is absent, which differs from an explicit 0.
  std::optional<std::int32_t> generations;
  if (!line.Generations.empty()) {
    const std::optional<std::uint64_t> value =
        ParseWhole(line.Generations, 0, LargestRunCount);
    if (!value) {
      throw UsageError("--generations '" + line.Generations +
                       "' is not a whole number from 0 to 2147483647");
    }
    generations = static_cast<std::int32_t>(*value);
  }
  SetThreads(ThreadsOrUsage("--threads", line.Threads));
  BorrowBatchProcessors();

  // Everything is checked before any file changes.
  ResumePoint resume;
  resume.Path = line.Checkpoint;
  std::string text;
  std::string failure = ReadRegularFile(resume.Path, text);
  if (!failure.empty()) throw CommandError(failure);
  // The text decides the kind of checkpoint, not the file's name. It must be asked before
  // DecodeCheckpoint, which handles the checkpoint of a single population.
  if (IsIslandCheckpoint(text)) {
    ResumeIslands(line, generations, text);
    return;
  }
  if (DecodeCheckpoint(text, resume.Saved, failure) !=
      CheckpointProblem::None) {
    throw CommandError(resume.Path + ": " + failure);
  }
  const RunState& saved = resume.Saved.Run;
  // A number of generations above 2147483647 runs none, as in gp.
  const std::int32_t asked = generations.value_or(std::max<std::int32_t>(
      0, static_cast<std::int32_t>(saved.Parameters.Generations)));
  // A checkpoint that reached generation 50 refuses 40 but accepts 50, which asks for no further
  // generation.
  if (asked < saved.Generation) {
    throw CommandError("--generations " + std::to_string(asked) +
                       " is below the generation the checkpoint reached (" +
                       std::to_string(saved.Generation) + ")");
  }
  RunSettings settings = SettingsOfCheckpoint(resume.Path, resume.Saved, asked);
  // The progress line needs standard error to be a terminal, so output sent to a file or pipe
  // holds none.
  settings.Progress = !line.Quiet && isatty(STDERR_FILENO) == 1;
  // As for islands, a problem on the command line replaces the saved choice whole, and bare
  // settings borrow only the saved name.
  if (!line.Problem.Name.empty() || !line.Problem.Sets.empty()) {
    if (line.Problem.Name.empty()) line.Problem.Name = settings.Problem.Name;
    settings.Problem = line.Problem;
  }
  UseChosenProblem(settings.Problem);
  // Comes after the problem is chosen and before ExecuteRun, so a wrong problem or a changed file
  // is refused while the result files are still untouched.
  failure = CheckResultFiles(resume.Saved, resume.Path);
  if (!failure.empty()) throw CommandError(resume.Path + ": " + failure);

  GPVariables parameters = saved.Parameters;
  // Set before Derive, so that whatever is derived from the parameters sees the number of
  // generations asked for, not the saved one.
  parameters.Generations = static_cast<std::uint32_t>(asked);
  parameters.Derive();
  // With the signal ignored, writing to a closed pipe returns an error instead of killing the
  // process in the middle of a run.
  std::signal(SIGPIPE, SIG_IGN);
  ExecuteRun(settings, parameters, {}, &resume);
}

}  // namespace

CLI::App* AddResumeCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "resume",
      "Go on with a run from its checkpoint NAME.ckpt (written by 'kelvra "
      "run --checkpoint-every N'), or continue a finished run to more "
      "generations");
  // Shared with the callback, which runs during parsing, after this function has returned.
  auto line = std::make_shared<ResumeCommandLine>();
  command
      ->add_option("CHECKPOINT", line->Checkpoint,
                   "The checkpoint NAME.ckpt; the run's files lie beside it")
      ->required()
      ->type_name("");
  command
      ->add_option("--generations", line->Generations,
                   "Run to G generations instead of the run's own, also past "
                   "the end of a finished run; the files are then those of a "
                   "run of G generations, the report's listing included. "
                   "Not below the generation the checkpoint reached")
      ->type_name("G");
  command->add_option("--threads", line->Threads, ThreadsHelp())
      ->type_name("N");
  command->add_flag("-q,--quiet", line->Quiet, "Draw no progress line");
  AddProblemOptions(command, line->Problem);
  command->footer(
      "Checks the checkpoint and the files it recorded before anything "
      "changes: a damaged, cut or unknown checkpoint, or a result file that "
      "is missing, shorter than recorded or changed within the recorded "
      "bytes, is refused with exit status 1. Then cuts the files back to the "
      "recorded sizes and goes on; the files end byte-identical to those of "
      "an uninterrupted run (NAME.json apart from wall_seconds, which adds "
      "up the time of every session). Checkpoints go on being written at "
      "the run's interval; SIGINT and SIGTERM stop it as in 'kelvra run'.");
  // Passes a copy, so what ResumeFromCommandLine fills in does not reach the parsed options.
  command->callback([line]() { ResumeFromCommandLine(*line); });
  return command;
}

}  // namespace kelvra
