#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "kernel/registry.h"
#include "tools/kelvra/commands.h"
#include "tools/kelvra/problem_choice.h"
#include "tools/kelvra/gnuplot.h"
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
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw CommandError(path + ": cannot be written");
}

void RunStats(const StatsOptions& options) {
  if (!(options.z > 0 && options.z < 1))
    throw UsageError("--z must lie between 0 and 1, exclusive");
  if (options.target && !std::isfinite(*options.target))
    throw UsageError("--target must be a finite number");
  std::vector<RecordedRun> records;
  std::size_t skipped = 0;
  for (const std::string& path : FindRunRecords(options.dir)) {
    try {
      RecordedRun record = ReadRunRecord(path);
      if (record.Finished) {
        records.push_back(std::move(record));
        continue;
      }
      std::cerr << "kelvra: leaving out " << path
                << ": the run did not finish\n";
    } catch (const CommandError& e) {
      std::cerr << "kelvra: leaving out " << e.what() << "\n";
    }
    ++skipped;
  }
  if (records.empty())
    throw CommandError("no finished run records in " + options.dir);
  CheckOneConfiguration(records, !options.target);
  if (!options.problem.Name.empty() || !options.problem.Sets.empty()) {
    ProblemChoice asked = options.problem;
    if (asked.Name.empty()) asked.Name = DefaultProblemName();
    const std::string wanted = DescribeChoice(asked);
    if (records.front().Problem != wanted) {
      throw CommandError("the records in " + options.dir + " are of " +
                         records.front().Problem + ", not of " + wanted);
    }
  }
  const BatchStatistics stats =
      ComputeStatistics(records, options.target, options.z);
  PrintStatistics(std::cout, stats);
  if (skipped > 0)
    std::cout << "(" << skipped << " record" << (skipped == 1 ? "" : "s")
              << " left out, see the messages above)\n";
  if (!options.csv.empty()) {
    std::ofstream out(options.csv, std::ios::binary | std::ios::trunc);
    WriteStatisticsCsv(out, stats);
    if (!out.flush()) throw CommandError(options.csv + ": cannot be written");
  }
  if (!options.json.empty()) WriteText(options.json, StatisticsJson(stats));
  if (!options.plot.empty())
    RenderWithGnuplot(StatisticsPlotScript(stats), options.plot, 900, 900);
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
      "the effort counted in evaluations actually performed.");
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
