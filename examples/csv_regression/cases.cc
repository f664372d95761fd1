#include "cases.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "problems/benchmarks/text.h"

namespace csv_regression {

namespace {

// `text` as a message may show it (the installed problems' own quoting).
using benchmarks::Quote;

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(Trim(line.substr(start, comma - start)));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

bool ParseValue(std::string_view text, std::uint32_t* value) {
  if (text.empty()) return false;
  std::uint64_t sum = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    sum = sum * 10 + static_cast<std::uint64_t>(c - '0');
    if (sum > UINT32_MAX) return false;
  }
  *value = static_cast<std::uint32_t>(sum);
  return true;
}

bool IsColumn(std::string_view field, char name) {
  return field.size() == 1 && (field[0] == name || field[0] == name - 32);
}

}  // namespace

std::string ParseFitnessCases(std::string_view text, const std::string& name,
                              std::vector<FitnessCase>* cases) {
  cases->clear();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  bool header = false;
  bool xFirst = true;
  std::size_t lineNumber = 0;
  std::vector<FitnessCase> read;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (Trim(line).empty()) continue;
    const std::string where = name + ":" + std::to_string(lineNumber) + ": ";
    const std::vector<std::string_view> fields = SplitFields(line);
    if (!header) {
      const bool xy = fields.size() == 2 && IsColumn(fields[0], 'x') &&
                      IsColumn(fields[1], 'y');
      const bool yx = fields.size() == 2 && IsColumn(fields[0], 'y') &&
                      IsColumn(fields[1], 'x');
      if (!xy && !yx) {
        return where + "expected the header x,y, found " + Quote(line);
      }
      header = true;
      xFirst = xy;
      continue;
    }
    if (fields.size() != 2) {
      return where + "expected two values separated by a comma, found " +
             std::to_string(fields.size()) + " in " + Quote(line);
    }
    if (read.size() == MaxFitnessCases) {
      return where + "expected at most " + std::to_string(MaxFitnessCases) +
             " fitness cases, found more";
    }
    FitnessCase fitnessCase{};
    const char* const columns[] = {xFirst ? "x" : "y", xFirst ? "y" : "x"};
    std::uint32_t* const targets[] = {xFirst ? &fitnessCase.X : &fitnessCase.Y,
                                      xFirst ? &fitnessCase.Y : &fitnessCase.X};
    for (int i = 0; i < 2; ++i) {
      if (!ParseValue(fields[i], targets[i])) {
        return where + "expected a whole number from 0 to 4294967295 for " +
               columns[i] + ", found " + Quote(fields[i]);
      }
    }
    read.push_back(fitnessCase);
  }
  if (!header) return name + ": expected the header x,y, found an empty file";
  if (read.empty()) return name + ": expected fitness cases after the header";
  *cases = std::move(read);
  return std::string();
}

std::string ReadFitnessCases(const std::string& path,
                             std::vector<FitnessCase>* cases) {
  cases->clear();
  // Checked before opening, so that a FIFO or a device never blocks the read.
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    return path + ": cannot read: " + std::strerror(errno);
  }
  if (!S_ISREG(info.st_mode)) {
    const char* kind = S_ISDIR(info.st_mode)    ? "a directory"
                       : S_ISFIFO(info.st_mode) ? "a FIFO"
                       : S_ISSOCK(info.st_mode) ? "a socket"
                                                : "a device";
    return path + ": expected a regular file, found " + kind;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": cannot read: " + std::strerror(errno);
  std::string text(MaxCaseFileBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return path + ": cannot read: " + std::strerror(errno);
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > MaxCaseFileBytes) {
    return path + ": expected at most " + std::to_string(MaxCaseFileBytes) +
           " bytes, found a larger file";
  }
  return ParseFitnessCases(text, path, cases);
}

}  // namespace csv_regression
