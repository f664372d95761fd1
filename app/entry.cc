#include "app/entry.h"

#include <csignal>
#include <cstring>
#include <iostream>
#include <new>

#include "app/run.h"
#include "kernel/fatal.h"
#include "params/variables.h"

std::int32_t ParseDecimal(const char* text) {
  const std::size_t length = std::strlen(text);
  std::uint32_t weight = 1;
  for (std::size_t i = 1; i < length; ++i) weight *= 10;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < length; ++i) {
    // Each character counts by its code read as a signed 8-bit value.
    // NOLINTNEXTLINE(bugprone-signed-char-misuse)
    const std::int32_t code = static_cast<signed char>(text[i]);
    sum += static_cast<std::uint32_t>(code - 48) * weight;
    weight /= 10;
  }
  return static_cast<std::int32_t>(sum);
}

void PrintUsage() {
  std::cout << std::endl
            << "Format is:  gp <PopulationSize> <Number of Generations> "
               "<Output File>"
            << std::endl;
}

namespace {

// Empty when `text` is a plain decimal number from `low` to LargestRunCount of
// at most ten characters: ParseDecimal's weights wrap from the eleventh on, so
// a longer text (leading zeros) would not convert to the value it spells.
std::string CheckNumber(const char* what, const char* text, long long low) {
  constexpr std::size_t MaxDigits = 10;
  bool plain = *text != '\0' && std::strlen(text) <= MaxDigits;
  long long value = 0;
  for (const char* c = text; plain && *c != '\0'; ++c) {
    plain = *c >= '0' && *c <= '9';
    if (plain) value = value * 10 + (*c - '0');
  }
  if (plain && value >= low && value <= LargestRunCount) return std::string();
  return std::string(what) + " '" + Printable(text) +
         "' is not a whole number from " + std::to_string(low) + " to " +
         std::to_string(LargestRunCount) + " (digits only, at most 10)";
}

}  // namespace

std::string CheckArguments(const char* populationSize,
                           const char* generations) {
  std::string problem = CheckNumber("PopulationSize", populationSize, 1);
  if (problem.empty()) {
    problem = CheckNumber("Number of Generations", generations, 0);
  }
  return problem;
}

std::string CheckOutputName(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length > 0 && name[length - 1] != '/') return std::string();
  return std::string("Output File '") + Printable(name) +
         "' names no file: it is empty or ends in '/'";
}

int RunFromCommandLine(int argc, const char* const* argv) {
#ifdef SIGPIPE
  // Console output failures are ignored: a closed pipe on standard output
  // must not end the run before its result files are complete.
  std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
  // A result file that reaches the file-size limit fails its write, which
  // the run reports like a full disk, instead of the process being killed
  // in the middle of a line.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // Every allocation of the kernel is checked; this catches those of the
  // standard library (messages, buffers), so that running out of memory
  // anywhere ends through FatalError as well.
  try {
    if (argc != 4) {
      PrintUsage();
      FatalError("");
    }
    std::string problem = CheckArguments(argv[1], argv[2]);
    if (problem.empty()) problem = CheckOutputName(argv[3]);
    if (!problem.empty()) {
      PrintUsage();
      FatalError(problem);
    }
    RunGPS(ParseDecimal(argv[1]), ParseDecimal(argv[2]), argv[3]);
  } catch (const std::bad_alloc&) {
    FatalError("gp: out of memory");
  }
  std::cout << KeyPrompt << std::endl;
  WaitForKey();
  return 0;
}
