#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "app/files.h"
#include "tools/kelvra/commands.h"
#include "tools/kelvra/folder_stats.h"
#include "tools/kelvra/gnuplot.h"
#include "tools/kelvra/problem_choice.h"
#include "tools/kelvra/stats.h"

namespace kelvra {

namespace {

struct StatsOptions {
  std::string dir;
  std::optional<double> target;
  double z = 0.99;
  std::string csv;
  std::string json;
  std::string plot;
  ProblemChoice problem;  // when given, the records must be of it
};

void WriteText(const std::string& path, const std::string& text) {
  if (const std::string failure = WriteWholeFile(path, text); !failure.empty())
    throw CommandError(failure);
}

void RunStats(const StatsOptions& options) {
  FolderQuery query;
  query.Folder = options.dir;
  query.Target = options.target;
  query.Z = options.z;
  query.Problem = options.problem;
  query.Outputs = {options.csv, options.json, options.plot};
  const FolderStatistics found =
      StatisticsOfFolder(query, [](const std::string& message) {
        std::cerr << ProgramName() << ": " << message << "\n";
      });
  PrintFolderStatistics(std::cout, found);
  if (!options.csv.empty()) {
    std::ostringstream table;
    WriteStatisticsCsv(table, found.Stats);
    WriteText(options.csv, table.str());
  }
  if (!options.json.empty())
    WriteText(options.json, StatisticsJson(found.Stats));
  if (!options.plot.empty())
    RenderWithGnuplot(StatisticsPlotScript(found.Stats), options.plot, 900,
                      900);
}

}  // namespace

CLI::App* AddStatsCommand(CLI::App& app) {
  auto options = std::make_shared<StatsOptions>();
  CLI::App* command = app.add_subcommand(
      "stats",
      "Success rate, computational effort and fitness curves of many runs");
  command->footer(
      "Reads every finished run record (NAME.json with NAME.csv beside it) "
      "under DIR, a batch folder or any folder of runs of one configuration; "
      "runs of different configurations are refused, naming the parameter "
      "that differs. Prints the runs, the successes and the success rate with "
      "its 95 % Wilson interval, and per generation i the runs succeeded by "
      "i, P(M,i) with its interval, R(z) = ceil(ln(1-z)/ln(1-P(M,i))), "
      "I(M,i,z) = M(i+1)R(z), and the quartiles of the best fitness and the "
      "median average length; then Koza's computational effort E (the least "
      "I, where it is reached, and its interval from the bounds on P), and "
      "the effort counted in evaluations actually performed. The table's "
      "columns widen to fit their longest value.");
  command->add_option("DIR", options->dir, "Folder of run records")->required();
  command->add_option("--target", options->target,
                      "Fitness that counts as a success (default: each "
                      "record's own target)");
  command->add_option("--z", options->z,
                      "Wanted probability of at least one success (default "
                      "0.99)");
  command->add_option("--csv", options->csv,
                      "Write the per-generation table as CSV to FILE");
  command->add_option("--json", options->json,
                      "Write the summary as JSON to FILE");
  command->add_option("--plot", options->plot,
                      "Draw the success curve with the effort, and the best "
                      "fitness, to FILE (.svg, .png or .pdf; needs gnuplot)");
  AddProblemOptions(command, options->problem);
  command->callback([options]() { RunStats(*options); });
  return command;
}

}  // namespace kelvra
