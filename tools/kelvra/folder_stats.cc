#include "tools/kelvra/folder_stats.h"

#include <cmath>
#include <filesystem>
#include <set>
#include <utility>

#include "app/files.h"
#include "kernel/registry.h"
#include "tools/kelvra/batch.h"
#include "tools/kelvra/errors.h"

namespace kelvra {

FolderStatistics StatisticsOfFolder(const FolderQuery& query,
                                    const LeftOutHook& leftOut) {
  if (!(query.Z > 0 && query.Z < 1))
    throw UsageError("--z must lie between 0 and 1, exclusive");
  if (query.Target && !std::isfinite(*query.Target))
    throw UsageError("--target must be a finite number");
  FolderStatistics result;
  std::vector<RecordedRun> records;
  const std::vector<std::string> found = FindRunRecords(query.Folder);
  // No output may be one of the records read, nor another output.
  FileSet files;
  const std::string manifestPath =
      (std::filesystem::path(query.Folder) / "batch.json").string();
  result.Batch = std::filesystem::exists(manifestPath);
  if (result.Batch) files.Input(manifestPath);
  for (const std::string& path : found) {
    files.Input(path);
    files.Input(std::filesystem::path(path).replace_extension(".csv").string());
  }
  for (const std::string& output : query.Outputs)
    if (!output.empty()) files.Output(output);
  if (const std::string failure = files.Check(); !failure.empty())
    throw CommandError(failure);
  for (const std::string& path : found) {
    try {
      RecordedRun record = ReadRunRecord(path);
      if (record.Finished) {
        records.push_back(std::move(record));
        continue;
      }
      leftOut("leaving out " + path + ": the run did not finish");
    } catch (const CommandError& e) {
      leftOut(std::string("leaving out ") + e.what());
    }
    ++result.LeftOut;
  }
  // A batch's manifest lists its runs: one without a record is named too,
  // so that no run is left out unsaid.
  if (result.Batch) {
    std::string text;
    if (const std::string failure = ReadRegularFile(manifestPath, text);
        !failure.empty())
      throw CommandError(failure);
    const BatchConfiguration manifest = ParseManifest(manifestPath, text);
    result.Listed = manifest.Runs;
    std::set<std::string> seen;
    for (const std::string& path : found)
      seen.insert(std::filesystem::path(path).lexically_normal().string());
    for (std::uint64_t i = 0; i < manifest.Runs; ++i) {
      const std::string path =
          std::filesystem::path(RunName(query.Folder, SeedOf(manifest, i)) +
                                ".json")
              .lexically_normal()
              .string();
      if (seen.count(path) != 0) continue;
      leftOut("leaving out " + path +
              ": batch.json lists the run, but it has no record");
      ++result.LeftOut;
    }
  }
  if (records.empty())
    throw CommandError("no finished run records in " + query.Folder);
  CheckOneConfiguration(records, !query.Target);
  if (!query.Problem.Name.empty() || !query.Problem.Sets.empty()) {
    ProblemChoice asked = query.Problem;
    if (asked.Name.empty()) asked.Name = DefaultProblemName();
    const std::string wanted = DescribeChoice(asked);
    if (records.front().Problem != wanted) {
      throw CommandError("the records in " + query.Folder + " are of " +
                         records.front().Problem + ", not of " + wanted);
    }
  }
  result.Counted = records.size();
  result.Stats = ComputeStatistics(records, query.Target, query.Z);
  return result;
}

void PrintFolderStatistics(std::ostream& out, const FolderStatistics& stats) {
  PrintStatistics(out, stats.Stats);
  if (stats.LeftOut > 0 && stats.Batch)
    out << "(over " << stats.Counted << " of the " << stats.Listed
        << " runs batch.json lists; the others are left out, see the "
           "messages above)\n";
  else if (stats.LeftOut > 0)
    out << "(" << stats.LeftOut << " record" << (stats.LeftOut == 1 ? "" : "s")
        << " left out, see the messages above)\n";
}

}  // namespace kelvra
