#include "problems/benchmarks/csv_data.h"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include "kernel/files.h"
#include "problems/benchmarks/text.h"

namespace benchmarks {

namespace {

std::string Where(const std::string& name, std::size_t line,
                  std::size_t column) {
  return name + ":" + std::to_string(line) + ":" + std::to_string(column) +
         ": ";
}

// One cell of a record: its text without the blanks around it and, for a
// quoted cell, without its quotes (a doubled quote inside still doubled),
// and where it starts: the line, and the column counted in bytes from 1 at
// the start of that line.
struct Cell {
  std::string_view Text;
  std::size_t Line;
  std::size_t Column;
  bool Quoted;
};

// Reads the records of a CSV text as RFC 4180 has them: cells separated by
// commas, records by line ends ("\n" or "\r\n"); a cell in double quotes
// may hold commas, line ends and quotes, each quote doubled. Blanks
// (spaces and tabs) around a cell are not part of it, and a line of blanks
// alone holds no record.
class Records {
 public:
  Records(std::string_view text, const std::string& name)
      : text_(text), name_(name) {}

  // Takes the next record into `cells` and gives the line and column just
  // past its last cell; false at the end of the text, and with `error` set
  // on a quoted cell left open or followed by more than blanks.
  bool Next(std::vector<Cell>* cells, std::string* error, std::size_t* endLine,
            std::size_t* endColumn) {
    cells->clear();
    SkipBlankLines();
    if (at_ >= text_.size()) return false;
    while (true) {
      SkipBlanks();
      Cell cell{{}, line_, Column(), false};
      if (at_ < text_.size() && text_[at_] == '"') {
        if (!TakeQuoted(&cell, error)) return false;
      } else {
        TakePlain(&cell);
      }
      cells->push_back(cell);
      *endLine = line_;
      *endColumn = Column();
      if (at_ >= text_.size()) return true;
      if (text_[at_] == ',') {
        ++at_;
        continue;
      }
      TakeLineEnd();
      return true;
    }
  }

 private:
  std::size_t Column() const { return at_ - lineStart_ + 1; }

  bool Blank(char c) const { return c == ' ' || c == '\t'; }

  // At a line end: "\n", "\r\n", or a "\r" that ends the text.
  bool AtLineEnd() const {
    if (at_ >= text_.size()) return false;
    if (text_[at_] == '\n') return true;
    return text_[at_] == '\r' &&
           (at_ + 1 == text_.size() || text_[at_ + 1] == '\n');
  }

  void TakeLineEnd() {
    if (text_[at_] == '\r') ++at_;
    if (at_ < text_.size()) ++at_;  // the '\n'
    ++line_;
    lineStart_ = at_;
  }

  void SkipBlanks() {
    while (at_ < text_.size() && Blank(text_[at_])) ++at_;
  }

  void SkipBlankLines() {
    while (at_ < text_.size()) {
      std::size_t end = at_;
      while (end < text_.size() && Blank(text_[end])) ++end;
      const std::size_t keep = at_;
      at_ = end;
      if (at_ < text_.size() && !AtLineEnd()) {
        at_ = keep;
        return;
      }
      if (at_ < text_.size()) TakeLineEnd();
    }
  }

  // A cell without quotes: up to the next comma or line end, blanks at its
  // end left out.
  void TakePlain(Cell* cell) {
    const std::size_t begin = at_;
    while (at_ < text_.size() && text_[at_] != ',' && !AtLineEnd()) ++at_;
    std::size_t end = at_;
    while (end > begin && Blank(text_[end - 1])) --end;
    cell->Text = text_.substr(begin, end - begin);
  }

  // A cell in quotes, then the blanks after it; what follows must end it.
  bool TakeQuoted(Cell* cell, std::string* error) {
    const std::size_t line = line_;
    const std::size_t column = Column();
    const std::size_t begin = ++at_;
    while (true) {
      const std::size_t quote = text_.find_first_of("\"\n", at_);
      if (quote == std::string_view::npos) {
        *error = Where(name_, line, column) +
                 "the quoted cell that starts here has no closing quote";
        return false;
      }
      at_ = quote + 1;
      if (text_[quote] == '\n') {
        ++line_;
        lineStart_ = at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == '"') {
        ++at_;  // a doubled quote
        continue;
      }
      break;
    }
    cell->Text = text_.substr(begin, at_ - 1 - begin);
    cell->Quoted = true;
    SkipBlanks();
    if (at_ < text_.size() && text_[at_] != ',' && !AtLineEnd()) {
      *error = Where(name_, line_, Column()) +
               "expected a comma or a line end after the closing quote, "
               "found " +
               Quote(text_.substr(at_, 1));
      return false;
    }
    return true;
  }

  std::string_view text_;
  const std::string& name_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
  std::size_t lineStart_ = 0;
};

// A cell's text as a message shows it: a quoted cell's doubled quotes as
// one.
std::string Shown(const Cell& cell) {
  if (!cell.Quoted) return Quote(cell.Text);
  std::string text;
  for (std::size_t i = 0; i < cell.Text.size(); ++i) {
    text += cell.Text[i];
    if (cell.Text[i] == '"') ++i;
  }
  return Quote(text);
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

// The number in `cell`, or a reason it is none.
std::string ParseNumber(const Cell& cell, double* value) {
  std::string_view digits = cell.Text;
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, *value);
  if (stop != end ||
      (error != std::errc() && error != std::errc::result_out_of_range)) {
    return "expected a number, found " + Shown(cell);
  }
  if (error == std::errc::result_out_of_range) {
    return "expected a number within the range of a double, found " +
           Shown(cell);
  }
  if (!std::isfinite(*value)) {
    return "expected a finite number, found " + Shown(cell);
  }
  return std::string();
}

std::string ParseHeader(const std::vector<Cell>& cells, const std::string& name,
                        CsvData* data) {
  // Each name and the column where it first stands.
  std::unordered_map<std::string_view, std::size_t> seen;
  seen.reserve(cells.size());
  for (const Cell& cell : cells) {
    if (!IsName(cell.Text)) {
      return Where(name, cell.Line, cell.Column) +
             "expected a column name (a letter or '_', then letters, digits, "
             "'_' or '.'), found " +
             Shown(cell);
    }
    const auto [first, added] = seen.emplace(cell.Text, cell.Column);
    if (!added) {
      return Where(name, cell.Line, cell.Column) + "the column " +
             Quote(cell.Text) + " is named twice (first at column " +
             std::to_string(first->second) + ")";
    }
    data->Names.emplace_back(cell.Text);
  }
  data->Columns.resize(cells.size());
  return std::string();
}

std::string ParseRow(const std::vector<Cell>& cells, std::size_t endLine,
                     std::size_t endColumn, const std::string& name,
                     CsvData* data) {
  const std::size_t want = data->Names.size();
  if (cells.size() != want) {
    const bool more = cells.size() > want;
    return Where(name, more ? cells[want].Line : endLine,
                 more ? cells[want].Column : endColumn) +
           "expected " + std::to_string(want) +
           " cells, as the header names, found " + std::to_string(cells.size());
  }
  for (std::size_t c = 0; c < want; ++c) {
    double value = 0;
    const std::string reason = ParseNumber(cells[c], &value);
    if (!reason.empty()) {
      return Where(name, cells[c].Line, cells[c].Column) + "column '" +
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
  Records records(text, name);
  std::vector<Cell> cells;
  bool header = false;
  std::size_t endLine = 0;
  std::size_t endColumn = 0;
  std::string error;
  while (error.empty() && records.Next(&cells, &error, &endLine, &endColumn)) {
    if (header) {
      error = ParseRow(cells, endLine, endColumn, name, &read);
    } else {
      error = ParseHeader(cells, name, &read);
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
