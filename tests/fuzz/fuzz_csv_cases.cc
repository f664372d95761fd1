// Fuzzes the reader of fitness cases of the CSV regression example
// (examples/csv_regression/cases.h). Whatever the bytes, it returns; it
// either gives 1 to MaxFitnessCases cases and no message, or a message that
// names the file, holds printable ASCII only and leaves no case; and the
// cases it gives, written out again as plain CSV, read back the same.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cases.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_csv_cases: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using csv_regression::FitnessCase;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<FitnessCase> cases;
  const std::string error =
      csv_regression::ParseFitnessCases(text, "f.csv", &cases);
  if (!error.empty()) {
    if (!cases.empty()) Fail("cases left after a refusal");
    if (error.rfind("f.csv", 0) != 0)
      Fail("the message does not name the file");
    for (const char c : error) {
      if (c < 0x20 || c > 0x7E) Fail("the message holds a raw control byte");
    }
    return 0;
  }
  if (cases.empty() || cases.size() > csv_regression::MaxFitnessCases) {
    Fail("accepted a number of cases outside 1 to MaxFitnessCases");
  }
  std::string again = "x,y\n";
  for (const FitnessCase& c : cases) {
    again += std::to_string(c.X) + "," + std::to_string(c.Y) + "\n";
  }
  std::vector<FitnessCase> reread;
  if (!csv_regression::ParseFitnessCases(again, "f.csv", &reread).empty() ||
      reread.size() != cases.size()) {
    Fail("the cases written out again are not read back");
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (reread[i].X != cases[i].X || reread[i].Y != cases[i].Y) {
      Fail("a case read back differs");
    }
  }
  return 0;
}
