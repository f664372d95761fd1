/*
 * Lays out a text table in two passes over the rows: the first settles the column widths, the
 * second pads the cells to them and joins them into lines.
 */
#include "tools/kelvra/text_table.h"

#include <algorithm>

namespace kelvra {

std::vector<std::string> TableLines(
    const std::vector<std::vector<std::string>>& rows,
    std::vector<std::size_t> widths, Alignment alignment) {
  const bool right = alignment == Alignment::Right;
  std::size_t columns = 0;
  for (const std::vector<std::string>& row : rows)
    columns = std::max(columns, row.size());
  if (widths.size() < columns) widths.resize(columns, 0);
  for (const std::vector<std::string>& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      // The separating blank: before a right-aligned cell, after a
      // left-aligned one; none at the outer edges of the table.
      const bool blank = right ? c > 0 : c + 1 < columns;
      // With a minimum of 4, a 3-character cell and its blank just fit, while a 5-character one
      // widens the column to 6.
      widths[c] = std::max(widths[c], row[c].size() + (blank ? 1 : 0));
    }
  }
  std::vector<std::string> lines;
  lines.reserve(rows.size());
  for (const std::vector<std::string>& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string& cell = row[c];
      // This unsigned subtraction cannot wrap, because the first pass made the width at least as
      // long as every cell in the column.
      const std::string padding(widths[c] - cell.size(), ' ');
      if (right) {
        line += padding + cell;
      } else {
        line += cell;
        if (c + 1 < columns) line += padding;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace kelvra
