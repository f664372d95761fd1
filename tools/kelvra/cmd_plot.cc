#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "app/files.h"
#include "tools/kelvra/commands.h"
#include "tools/kelvra/gnuplot.h"
#include "tools/kelvra/problem_choice.h"
#include "tools/kelvra/render.h"

namespace kelvra {
namespace {

struct PlotOptions {
  std::string history;
  std::string output;
  std::string script;
  ProblemChoice problem;
  bool front = false;  // chart the front in NAME.json beside NAME.csv
};

std::string ReadText(const std::string& path) { return ReadInput(path); }

void Plot(const PlotOptions& options) {
  const std::filesystem::path history(options.history);
  std::filesystem::path picture = history;
  if (options.front) {
    picture.replace_filename(history.stem().string() + "-front");
  }
  const std::string output = options.output.empty()
                                 ? picture.replace_extension(".svg").string()
                                 : options.output;
  try {
    FormatOfPath(output);
  } catch (const std::invalid_argument& e) {
    throw UsageError(std::string("plot -o: ") + e.what());
  }
  const std::string record =
      std::filesystem::path(history).replace_extension(".json").string();
  FileSet files;
  files.Input(options.history);
  files.Input(record);
  files.Output(output);
  if (!options.script.empty()) files.Output(options.script);
  if (const std::string failure = files.Check(); !failure.empty())
    throw CommandError(failure);
  std::vector<HistoryRow> rows;
  std::vector<FrontPoint> front;
  std::string title = history.filename().string();
  try {
    rows = ReadHistory(ReadText(options.history), options.history);
    if (options.front) front = ReadFront(ReadText(record), record);
    // The run record beside the history names the seed and the parameters.
    if (std::filesystem::exists(record)) {
      title = RunTitle(ReadText(record), record);
    } else if (!options.problem.Name.empty()) {
      title = DescribeChoice(options.problem) + ", " + title;
    }
  } catch (const InputError& e) {
    throw CommandError(e.what());
  }
  const std::string script =
      options.front ? FrontPlotScript(front, title) : PlotScript(rows, title);
  if (!options.script.empty()) {
    // The script alone draws the same picture: terminal and output first.
    if (const std::string failure = WriteWholeFile(
            options.script, GnuplotPreamble(output, PlotWidth, PlotHeight) +
                                script + "\nset output\n");
        !failure.empty())
      throw CommandError(failure);
  }
  RenderWithGnuplot(script, output, PlotWidth, PlotHeight);
  std::cout << output << "\n";
  if (!options.script.empty()) std::cout << options.script << "\n";
}

}  // namespace

CLI::App* AddPlotCommand(CLI::App& app) {
  CLI::App* command = app.add_subcommand(
      "plot", "Chart the history of a run (NAME.csv) with gnuplot");
  command->footer(
      "Draws best and average fitness, and average length on a second axis, "
      "over the generations. With NAME.json beside NAME.csv, the title names "
      "the problem (unless it is the default), the seed and the parameters; "
      "without, --problem names the problem. The picture's format follows its "
      "extension: .svg, .png or .pdf. Needs gnuplot (Debian: gnuplot-nox).");
  auto options = std::make_shared<PlotOptions>();
  command->add_option("NAME.csv", options->history, "The history of a run")
      ->required();
  command
      ->add_option("-o,--output", options->output,
                   "The picture (default: NAME.svg beside NAME.csv)")
      ->type_name("FILE");
  command
      ->add_option("--script", options->script,
                   "Also write the gnuplot script to FILE, to restyle the "
                   "chart")
      ->type_name("FILE");
  command->add_flag("--front", options->front,
                    "Chart the front of NAME.json beside NAME.csv (a run bred "
                    "with --breed loop=nsga2): fitness against length, on a "
                    "log axis where the fitness spans two decades or more "
                    "(default picture: NAME-front.svg)");
  AddProblemOptions(command, options->problem);
  command->callback([options]() { Plot(*options); });
  return command;
}

}  // namespace kelvra
