#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/files.h"
#include "kernel/registry.h"
#include "tools/kelvra/batch.h"
#include "tools/kelvra/commands.h"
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
  if (!(options.z > 0 && options.z < 1))
    throw UsageError("--z must lie between 0 and 1, exclusive");
  if (options.target && !std::isfinite(*options.target))
    throw UsageError("--target must be a finite number");
  std::vector<RecordedRun> records;
  std::size_t skipped = 0;
  const std::vector<std::string> found = FindRunRecords(options.dir);
  // No output may be one of the records read, nor another output.
  FileSet files;
  const std::string manifestPath =
      (std::filesystem::path(options.dir) / "batch.json").string();
  const bool batch = std::filesystem::exists(manifestPath);
  if (batch) files.Input(manifestPath);
  for (const std::string& path : found) {
    files.Input(path);
    files.Input(std::filesystem::path(path).replace_extension(".csv").string());
  }
  for (const std::string* output : {&options.csv, &options.json, &options.plot})
    if (!output->empty()) files.Output(*output);
  if (const std::string failure = files.Check(); !failure.empty())
    throw CommandError(failure);
  for (const std::string& path : found) {
    try {
      RecordedRun record = ReadRunRecord(path);
      if (record.Finished) {
        records.push_back(std::move(record));
        continue;
      }
      std::cerr << ProgramName() << ": leaving out " << path
                << ": the run did not finish\n";
    } catch (const CommandError& e) {
      std::cerr << ProgramName() << ": leaving out " << e.what() << "\n";
    }
    ++skipped;
  }
  // A batch's manifest lists its runs: one without a record is named too,
  // so that no run is left out unsaid.
  std::uint64_t listed = 0;
  if (batch) {
    const BatchConfiguration manifest =
        ParseManifest(manifestPath, ReadInput(manifestPath));
    listed = manifest.Runs;
    std::set<std::string> seen;
    for (const std::string& path : found)
      seen.insert(std::filesystem::path(path).lexically_normal().string());
    for (std::uint64_t i = 0; i < manifest.Runs; ++i) {
      const std::string path =
          std::filesystem::path(RunName(options.dir, SeedOf(manifest, i)) +
                                ".json")
              .lexically_normal()
              .string();
      if (seen.count(path) != 0) continue;
      std::cerr << ProgramName() << ": leaving out " << path
                << ": batch.json lists the run, but it has no record\n";
      ++skipped;
    }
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
  if (skipped > 0 && batch)
    std::cout << "(over " << records.size() << " of the " << listed
              << " runs batch.json lists; the others are left out, see the "
                 "messages above)\n";
  else if (skipped > 0)
    std::cout << "(" << skipped << " record" << (skipped == 1 ? "" : "s")
              << " left out, see the messages above)\n";
  if (!options.csv.empty()) {
    std::ostringstream table;
    WriteStatisticsCsv(table, stats);
    WriteText(options.csv, table.str());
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
