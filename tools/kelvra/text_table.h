#ifndef GP_TOOLS_KELVRA_TEXT_TABLE_H_
#define GP_TOOLS_KELVRA_TEXT_TABLE_H_

#include <cstddef>
#include <string>
#include <vector>

namespace kelvra {

// How the cells of a table's columns line up.
enum class Alignment {
  // Each column ends at its right edge; a blank stands before every cell
  // but those of the first column.
  Right,
  // Each column starts at its left edge; a blank stands after every cell
  // but those of the last column, which is not padded at all.
  Left,
};

// The lines of a text table (without their line ends), one per row, the
// header being a row like the others (every row of the same number of
// cells). A column is as wide as its minimum in `widths` (0 beyond it) or,
// where a cell of it (header included) is longer, as that cell and the
// blank that separates it from its neighbour: adjacent cells are always at
// least one blank apart, and a table whose cells all fit their minimums is
// laid out at exactly those widths.
std::vector<std::string> TableLines(
    const std::vector<std::vector<std::string>>& rows,
    std::vector<std::size_t> widths, Alignment alignment);

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_TEXT_TABLE_H_
