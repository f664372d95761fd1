// Fuzz target for the values kelvra run reads from its command line: the
// whole numbers of --seed and the counts, and the KEY=VALUE texts of --set
// and --breed. The input is split at zero bytes: the first piece goes
// through ParseWhole, which must agree with a plain reading of the digits;
// the others are --set texts, which must either give parameters that
// CheckParameters accepts, each named value in place, or be refused through
// the command's errors, and then --breed texts, which must either give
// settings that CheckBreedingSettings accepts and whose text reads back as
// the same settings, or be refused as a usage error.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/breeding.h"
#include "params/variables.h"
#include "tests/fuzz/builtin_problem.h"
#include "tests/fuzz/pieces.h"
#include "tools/kelvra/commands.h"
#include "tools/kelvra/run_command.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "fuzz_kelvra_options: %s for '%s'\n", what,
               text.c_str());
  std::abort();
}

// The digits of `text` as a number up to 2^64 - 1, or -1 when it is not
// digits only or is longer than 40 characters.
long double Plain(const std::string& text) {
  if (text.empty() || text.size() > 40) return -1;
  long double value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> pieces = PiecesOf(data, size);

  const std::string& number = pieces[0];
  const auto parsed = kelvra::ParseWhole(number, 1, 4294967295u);
  const long double plain = Plain(number);
  const bool inRange = plain >= 1 && plain <= 4294967295.0L;
  if (parsed.has_value() != inRange) {
    Fail(inRange ? "refused" : "accepted", number);
  }
  if (parsed && static_cast<long double>(*parsed) != plain) {
    Fail("accepted with another value", number);
  }

  const std::vector<std::string> sets(pieces.begin() + 1, pieces.end());
  if (sets.size() > 16) return 0;
  try {
    // No --ini: the parameters start from ./gp.ini or the defaults.
    const GPVariables p = kelvra::ResolveParameters(10, 1, "", sets);
    if (!CheckParameters(p).empty()) Fail("accepted unrunnable values", input);
  } catch (const kelvra::CommandError&) {
    // Refused with a message: what a bad --set must give.
  }
  try {
    const BreedingSettings settings = kelvra::ResolveBreeding(10, sets);
    if (!CheckBreedingSettings(settings, 10).empty()) {
      Fail("accepted breeding settings that cannot be run", input);
    }
    const BreedingSettings again =
        kelvra::ResolveBreeding(10, kelvra::BreedingWords(settings));
    if (again != settings) Fail("breeding text read back otherwise", input);
  } catch (const kelvra::UsageError&) {
    // Refused as a usage error: what a bad --breed must give.
  }
  return 0;
}
