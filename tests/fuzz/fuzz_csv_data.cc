// Fuzzes the CSV reader of regression on one's own data
// (problems/benchmarks/csv_data.h) and the ant's trail reader
// (problems/benchmarks/ant.h); the first byte chooses which. Whatever the
// bytes, each returns; a refusal names the file, holds printable ASCII only
// and leaves nothing read; an accepted table has one full column per name,
// of finite numbers, that written out again (shortest round-trip form),
// plain or with every cell quoted, reads back bit for bit; an accepted trail
// has Rows * Columns cells, its food counted and not none, and reads back
// the same.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "problems/benchmarks/ant.h"
#include "problems/benchmarks/csv_data.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_csv_data: %s\n", what);
  std::abort();
}

void CheckRefusal(const std::string& error) {
  if (error.rfind("f.csv", 0) != 0) Fail("the message does not name the file");
  for (const char c : error) {
    if (c < 0x20 || c > 0x7E) Fail("the message holds a raw control byte");
  }
}

std::string Shortest(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

void CheckCsv(std::string_view text) {
  benchmarks::CsvData data;
  const std::string error = benchmarks::ParseCsvData(text, "f.csv", &data);
  if (!error.empty()) {
    if (!data.Names.empty() || data.Rows != 0)
      Fail("data left after a refusal");
    return CheckRefusal(error);
  }
  if (data.Names.empty() || data.Rows == 0) Fail("accepted an empty table");
  if (data.Columns.size() != data.Names.size()) Fail("a column without a name");
  // Written out again, plain and with every cell quoted (CRLF line ends).
  for (const bool quoted : {false, true}) {
    const std::string quote = quoted ? "\"" : "";
    std::string again;
    for (std::size_t c = 0; c < data.Names.size(); ++c) {
      again += (c ? "," : "") + quote + data.Names[c] + quote;
    }
    for (std::size_t r = 0; r < data.Rows; ++r) {
      again += quoted ? "\r\n" : "\n";
      for (std::size_t c = 0; c < data.Columns.size(); ++c) {
        if (data.Columns[c].size() != data.Rows)
          Fail("a column of another length");
        if (!std::isfinite(data.Columns[c][r]))
          Fail("accepted a non-finite cell");
        again += (c ? "," : "") + quote + Shortest(data.Columns[c][r]) + quote;
      }
    }
    benchmarks::CsvData reread;
    if (!benchmarks::ParseCsvData(again, "f.csv", &reread).empty() ||
        reread.Names != data.Names || reread.Rows != data.Rows) {
      Fail("the table written out again is not read back");
    }
    for (std::size_t c = 0; c < data.Columns.size(); ++c) {
      if (std::memcmp(reread.Columns[c].data(), data.Columns[c].data(),
                      data.Rows * sizeof(double)) != 0) {
        Fail("a cell read back differs");
      }
    }
  }
}

void CheckTrail(std::string_view text) {
  benchmarks::Trail trail;
  const std::string error = benchmarks::ParseTrail(text, "f.csv", &trail);
  if (!error.empty()) {
    if (trail.Rows != 0 || !trail.Cells.empty())
      Fail("a trail left after a refusal");
    return CheckRefusal(error);
  }
  if (trail.Rows == 0 || trail.Cells.size() != trail.Rows * trail.Columns) {
    Fail("the trail's cells do not fill its rows");
  }
  std::size_t food = 0;
  std::string again;
  for (std::size_t r = 0; r < trail.Rows; ++r) {
    again += trail.Cells.substr(r * trail.Columns, trail.Columns) + "\n";
  }
  for (const char c : trail.Cells) food += c == '#';
  if (food != trail.Food) Fail("the food is miscounted");
  if (food == 0) Fail("accepted a trail without food");
  benchmarks::Trail reread;
  if (!benchmarks::ParseTrail(again, "f.csv", &reread).empty() ||
      reread.Cells != trail.Cells || reread.Columns != trail.Columns) {
    Fail("the trail written out again is not read back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1,
                              size - 1);
  if (data[0] == 'T') {
    CheckTrail(text);
  } else {
    CheckCsv(text);
  }
  return 0;
}
