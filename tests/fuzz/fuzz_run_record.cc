// Fuzzes the readers of kelvra's run records and batch manifests. The input
// is a run record (NAME.json), a NUL byte, and its history (NAME.csv); the
// whole input is also read as a batch manifest. Each reader either accepts
// its text, giving values that hold together, or refuses it with a
// CommandError that names the file; nothing else may escape. An accepted
// finished record also goes through the statistics.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/kelvra/batch.h"
#include "tools/kelvra/commands.h"
#include "tools/kelvra/stats.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_run_record: %s\n", what);
  std::abort();
}

void CheckRefusal(const kelvra::CommandError& e, const char* name) {
  if (std::string(e.what()).rfind(name, 0) != 0)
    Fail("a refusal does not start with the file's name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string json = input.substr(0, split);
  const std::string csv =
      split == std::string::npos ? std::string() : input.substr(split + 1);
  try {
    const kelvra::RecordedRun record =
        kelvra::ParseRunRecord("run.json", json, csv);
    if (record.History.empty()) Fail("a record without history accepted");
    if (record.Parameters.size() != 7) Fail("not seven parameters");
    if (record.TargetGeneration &&
        static_cast<std::size_t>(*record.TargetGeneration) >=
            record.History.size())
      Fail("a target generation beyond the history accepted");
    if (record.Finished && record.Generations <= 10000) {
      const kelvra::BatchStatistics stats =
          kelvra::ComputeStatistics({record}, std::nullopt, 0.99);
      if (stats.PerGeneration.size() != record.Generations + 1)
        Fail("not one row per generation");
    }
  } catch (const kelvra::CommandError& e) {
    CheckRefusal(e, "run.");
  }
  try {
    const kelvra::BatchConfiguration batch =
        kelvra::ParseManifest("batch.json", input);
    (void)kelvra::ManifestJson(batch, "local");
  } catch (const kelvra::CommandError& e) {
    CheckRefusal(e, "batch.json");
  }
  return 0;
}
