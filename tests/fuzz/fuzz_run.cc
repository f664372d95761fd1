// Fuzzes whole runs. The first byte gives the population size (1 to 40),
// the second the number of generations (0 to 4), the rest is the text of
// gp.ini. A file that the reader or the checks refuse is refused with a
// gp.ini message; every other one, within the small depths that keep an
// execution fast, runs from Begin to End into memory through Run, without
// reaching FatalError, and gives a complete transcript and both files.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "app/run.h"
#include "kernel/fatal.h"
#include "params/variables.h"
#include "tests/fuzz/builtin_problem.h"

namespace {

// Limits of this target, for speed only: a grow tree of depth 8 has 511
// nodes, and crossover within depth 20 stays small in four generations.
// A population of at most 40 always has enough distinct programs: depth 2
// alone allows 100.
constexpr std::uint32_t MaxPopulation = 40;
constexpr std::uint32_t MaxGenerations = 4;
constexpr std::uint32_t FastCreation = 8;
constexpr std::uint32_t FastCrossover = 20;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_run: %s\n", what);
  std::abort();
}

// An accepted gp.ini never reaches FatalError.
void AbortOnFatal(const char* message) {
  std::fprintf(stderr, "fuzz_run: FatalError on an accepted gp.ini: %s\n",
               message);
  std::abort();
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 2) return 0;
  SetFatalHandler(AbortOnFatal);
  const auto population =
      static_cast<std::int32_t>(1 + data[0] % MaxPopulation);
  const auto generations =
      static_cast<std::int32_t>(data[1] % (MaxGenerations + 1));
  std::istringstream ini(
      std::string(reinterpret_cast<const char*>(data) + 2, size - 2));
  GPVariables parameters = GPVariables::WithDefaults(population, generations);
  const std::string problem = ParseParameters(ini, parameters);
  if (!problem.empty()) {
    if (!StartsWith(problem, "gp.ini: ")) Fail("refusal without gp.ini");
    return 0;
  }
  parameters.Derive();
  const std::string refusal = CheckParameters(parameters);
  if (!refusal.empty()) {
    if (!StartsWith(refusal, "gp.ini: ")) Fail("check without gp.ini");
    return 0;
  }
  if (parameters.MaxCreation > FastCreation ||
      parameters.MaxCrossover > FastCrossover) {
    return 0;
  }

  std::ostringstream console, report, bestTrees;
  {
    Run run(parameters, static_cast<std::uint32_t>(size),
            RunOutputs{console, report, bestTrees, "run.dat", "runb.dat"});
    run.Begin();
    while (!run.Finished()) {
      if (!run.Breed()) Fail("a generation stopped without a stop flag");
    }
    if (run.Generation() != generations) Fail("wrong generation count");
    if (run.History().size() != static_cast<std::size_t>(generations) + 1) {
      Fail("wrong history length");
    }
    if (run.Stats().BestOfRunFitness < run.History().front().BestFitness) {
      Fail("the best of the run is worse than the initial best");
    }
    run.End();
  }

  std::ostringstream listing;
  listing << parameters;
  if (!StartsWith(report.str(), "\n" + listing.str())) {
    Fail("the report does not open with the listing");
  }
  if (!EndsWith(console.str(), std::string(KernelBanner) + "\n")) {
    Fail("the console does not end with the banner");
  }
  if (Count(console.str(), " ... completed.\n") !=
      static_cast<std::size_t>(generations)) {
    Fail("a generation line is missing on the console");
  }
  // One record per report and the closing "# " record.
  if (Count(bestTrees.str(), "\n\n") !=
          static_cast<std::size_t>(generations) + 1 ||
      Count(bestTrees.str(), "# ") != 1) {
    Fail("the best-trees file does not hold one record per report");
  }
  SetFatalHandler(nullptr);
  return 0;
}
