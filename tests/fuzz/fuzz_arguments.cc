// Fuzzes the command-line checks. The input is split at its first zero byte
// into the population-size text and the generations text (without a zero
// byte the second is empty). Whatever the texts, CheckArguments and
// ParseDecimal return; CheckArguments accepts exactly the plain numbers of
// at most ten digits in range, and those convert to the value they spell.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/entry.h"

namespace {

// The value of a text of one to ten decimal digits, or -1 when it is not one
// or exceeds 2147483647.
long long PlainValue(const std::string& text) {
  if (text.empty() || text.size() > 10) return -1;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value > 2147483647 ? -1 : value;
}

[[noreturn]] void Fail(const char* what, const std::string& first,
                       const std::string& second) {
  std::fprintf(stderr, "fuzz_arguments: %s for '%s' '%s'\n", what,
               first.c_str(), second.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string first = input.substr(0, split);
  // Like an argv entry, the second text ends at the next zero byte.
  const std::string second = split == std::string::npos
                                 ? std::string()
                                 : std::string(input.c_str() + split + 1);

  const std::string problem = CheckArguments(first.c_str(), second.c_str());
  const std::int32_t populationSize = ParseDecimal(first.c_str());
  const std::int32_t generations = ParseDecimal(second.c_str());

  const long long expectedSize = PlainValue(first);
  const long long expectedGenerations = PlainValue(second);
  const bool valid = expectedSize >= 1 && expectedGenerations >= 0;
  if (problem.empty() != valid) {
    Fail(valid ? "refused" : "accepted", first, second);
  }
  if (valid &&
      (populationSize != expectedSize || generations != expectedGenerations)) {
    Fail("accepted, but ParseDecimal differs", first, second);
  }
  if (!valid &&
      problem.find(expectedSize >= 1 ? "Number of Generations"
                                     : "PopulationSize") == std::string::npos) {
    Fail("the message names the wrong argument", first, second);
  }
  return 0;
}
