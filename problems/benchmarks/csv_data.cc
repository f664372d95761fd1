#include "problems/benchmarks/csv_data.h"

#include <charconv>
#include <cmath>

#include "kernel/files.h"
#include "problems/benchmarks/text.h"

namespace benchmarks {

namespace {

// One cell of a line: its text without the blanks and quotes around it, and
// the column where it starts.
struct Cell {
  std::string_view Text;
  std::size_t Column;
};

void SplitCells(std::string_view line, std::vector<Cell>* cells) {
  cells->clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    std::string_view text = line.substr(start, comma - start);
    std::size_t column = start + 1;
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
      text = {};
    } else {
      text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
      column += first;
    }
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
      text = text.substr(1, text.size() - 2);
    }
    cells->push_back({text, column});
    if (comma == std::string_view::npos) return;
    start = comma + 1;
  }
}

bool IsName(std::string_view text) {
  auto letter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  if (text.empty() || !letter(text[0])) return false;
  for (const char c : text) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.') return false;
  }
  return true;
}

// The number in `text`, or a reason it is none.
std::string ParseNumber(std::string_view text, double* value) {
  std::string_view digits = text;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, *value);
  if (stop != end ||
      (error != std::errc() && error != std::errc::result_out_of_range)) {
    return "expected a number, found " + Quote(text);
  }
  if (error == std::errc::result_out_of_range) {
    return "expected a number within the range of a double, found " +
           Quote(text);
  }
  if (!std::isfinite(*value)) {
    return "expected a finite number, found " + Quote(text);
  }
  return std::string();
}

std::string Where(const std::string& name, std::size_t line,
                  std::size_t column) {
  return name + ":" + std::to_string(line) + ":" + std::to_string(column) +
         ": ";
}

std::string ParseHeader(const std::vector<Cell>& cells, std::size_t line,
                        const std::string& name, CsvData* data) {
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const Cell& cell = cells[c];
    if (!IsName(cell.Text)) {
      return Where(name, line, cell.Column) +
             "expected a column name (a letter or '_', then letters, digits, "
             "'_' or '.'), found " +
             Quote(cell.Text);
    }
    for (std::size_t before = 0; before < c; ++before) {
      if (cells[before].Text == cell.Text) {
        return Where(name, line, cell.Column) + "the column " +
               Quote(cell.Text) + " is named twice (first at column " +
               std::to_string(cells[before].Column) + ")";
      }
    }
    data->Names.emplace_back(cell.Text);
  }
  data->Columns.resize(cells.size());
  return std::string();
}

std::string ParseRow(const std::vector<Cell>& cells, std::string_view line,
                     std::size_t number, const std::string& name,
                     CsvData* data) {
  const std::size_t want = data->Names.size();
  if (cells.size() != want) {
    const std::size_t column =
        cells.size() > want ? cells[want].Column : line.size() + 1;
    return Where(name, number, column) + "expected " + std::to_string(want) +
           " cells, as the header names, found " + std::to_string(cells.size());
  }
  for (std::size_t c = 0; c < want; ++c) {
    double value = 0;
    const std::string reason = ParseNumber(cells[c].Text, &value);
    if (!reason.empty()) {
      return Where(name, number, cells[c].Column) + "column '" +
             data->Names[c] + "': " + reason;
    }
    data->Columns[c].push_back(value);
  }
  ++data->Rows;
  return std::string();
}

}  // namespace

std::string ParseCsvData(std::string_view text, const std::string& name,
                         CsvData* data) {
  *data = CsvData();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  CsvData read;
  std::vector<Cell> cells;
  bool header = false;
  std::size_t number = 0;
  std::string error;
  while (!text.empty() && error.empty()) {
    ++number;
    const std::string_view line = TakeLine(text);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    SplitCells(line, &cells);
    if (header) {
      error = ParseRow(cells, line, number, name, &read);
    } else {
      error = ParseHeader(cells, number, name, &read);
      header = true;
    }
  }
  if (!error.empty()) return error;
  if (!header) return name + ": expected a header row, found an empty file";
  if (read.Rows == 0) return name + ": expected rows of data after the header";
  *data = std::move(read);
  return std::string();
}

std::string ReadCsvData(const std::string& path, CsvData* data) {
  *data = CsvData();
  std::string text;
  const std::string refusal = ReadRegularFile(path, text);
  if (!refusal.empty()) return refusal;
  const std::string error = ParseCsvData(text, path, data);
  if (error.empty()) data->Checksum = Crc32c(text.data(), text.size());
  return error;
}

long FindColumn(const CsvData& data, const std::string& name) {
  for (std::size_t c = 0; c < data.Names.size(); ++c) {
    if (data.Names[c] == name) return static_cast<long>(c);
  }
  return -1;
}

}  // namespace benchmarks
