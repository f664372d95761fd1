#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "app/files.h"
#include "kernel/registry.h"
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
  bool log = false;
  bool linear = false;
  bool bestOnly = false;
  bool front = false;  // chart the front in NAME.json beside NAME.csv
};

// Whether fitness is an error, lower being better: as the run record says,
// else as the problem of --problem is.
bool LowerIsBetter(const std::string& record, const ProblemChoice& problem) {
  const nlohmann::json json = nlohmann::json::parse(record, nullptr, false);
  if (json.is_object() && json.contains("problem") &&
      json["problem"].is_object() && json["problem"].contains("order")) {
    return json["problem"]["order"] == "lower";
  }
  if (record.empty() && !problem.Name.empty()) {
    const std::unique_ptr<Problem> made = MakeProblem(problem.Name);
    return made != nullptr && made->Order == FitnessOrder::LowerIsBetter;
  }
  return false;
}

// The history of a run whose other file `path` is (NAME.dat, NAMEb.dat,
// NAME.json, NAME.ckpt), or "".
std::string HistoryBeside(const std::string& path) {
  for (const char* ending : {"b.dat", ".dat", ".json", ".ckpt"}) {
    const std::string end = ending;
    if (path.size() > end.size() &&
        path.compare(path.size() - end.size(), end.size(), end) == 0) {
      return path.substr(0, path.size() - end.size()) + ".csv";
    }
  }
  return "";
}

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
  std::string recordText;
  const std::string text = ReadText(options.history);
  try {
    rows = ReadHistory(text, options.history);
    if (options.front) front = ReadFront(ReadText(record), record);
    // The run record beside the history names the seed and the parameters.
    if (std::filesystem::exists(record)) {
      recordText = ReadText(record);
      title = RunTitle(recordText, record);
    } else if (!options.problem.Name.empty()) {
      title = DescribeChoice(options.problem) + ", " + title;
    }
  } catch (const InputError& e) {
    const std::string csv = HistoryBeside(options.history);
    if (rows.empty() && !csv.empty()) {
      throw CommandError(options.history +
                         ": expected a run's history (NAME.csv), not another "
                         "of its files: give '" +
                         csv + "'");
    }
    throw CommandError(e.what());
  }
  PlotStyle style;
  style.BestOnly = options.bestOnly;
  // An island run's record names each island's history, beside it.
  const nlohmann::json parsed =
      nlohmann::json::parse(recordText, nullptr, false);
  if (!options.front && parsed.is_object() && parsed.contains("islands") &&
      parsed["islands"].is_object() && parsed["islands"].contains("members") &&
      parsed["islands"]["members"].is_array()) {
    for (const nlohmann::json& island : parsed["islands"]["members"]) {
      const nlohmann::json* name =
          island.is_object() && island.contains("files") &&
                  island["files"].is_object() &&
                  island["files"].contains("history") &&
                  island["files"]["history"].is_string()
              ? &island["files"]["history"]
              : nullptr;
      if (name == nullptr) {
        throw CommandError(record + ": an island names no history file");
      }
      const std::string path =
          (history.parent_path() / name->get<std::string>()).string();
      try {
        style.Islands.push_back(ReadHistory(ReadText(path), path));
      } catch (const InputError& e) {
        throw CommandError(e.what());
      }
    }
  }
  style.LogAxis =
      options.log ||
      (!options.linear &&
       WantsLogAxis(rows, LowerIsBetter(recordText, options.problem),
                    options.bestOnly));
  const std::string script = options.front ? FrontPlotScript(front, title)
                                           : PlotScript(rows, title, style);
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
      "over the generations; fitness on a logarithmic axis where it is an "
      "error (lower is better) whose values span two decades or more, a "
      "fitness of 0 left out there. With NAME.json beside NAME.csv, the title "
      "names "
      "the problem (unless it is the default), the seed and the parameters; "
      "without, --problem names the problem. The picture's format follows its "
      "extension: .svg, .png or .pdf. For an island run (kelvra run "
      "--islands), the best fitness of each island too, from the histories "
      "its record names. Needs gnuplot (Debian: gnuplot-nox).");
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
  CLI::Option* log = command->add_flag(
      "--log", options->log,
      "Fitness on a logarithmic axis (the default where fitness is an error "
      "spanning two decades or more)");
  command
      ->add_flag("--linear", options->linear,
                 "Fitness on a linear axis, whatever it spans")
      ->excludes(log);
  command->add_flag("--best-only", options->bestOnly,
                    "Draw the best fitness alone, without the average fitness "
                    "and length");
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
