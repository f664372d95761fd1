#ifndef GP_PROBLEMS_BENCHMARKS_CSV_DATA_H_
#define GP_PROBLEMS_BENCHMARKS_CSV_DATA_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A table of real numbers from a CSV file, for regression on one's own data:
//
//   x1,x2,y
//   0.5,1,2.25
//   -1e-3,2,4
//
// The first record names the columns: each name a letter or '_' followed
// by letters, digits, '_' or '.', all different. Every further record holds
// one number for every column: decimal or exponent notation with an
// optional sign, finite and within the range of a double. Cells are read
// as RFC 4180 has them: separated by commas, records by line ends ("\n" or
// "\r\n"), and a cell in double quotes may hold commas, line ends and
// quotes, each quote doubled ("1,5" is one cell, and refused as no number).
// Spaces and tabs around a cell, blank lines, a missing last line end and a
// UTF-8 byte order mark are accepted. A refusal reads
// "FILE:LINE:COLUMN: reason", the line where the cell starts and the column
// counted in bytes from 1 at the start of that line, or "FILE: reason" for
// the file as a whole. Reading takes time linear in the text's size.

namespace benchmarks {

struct CsvData {
  std::vector<std::string> Names;  // the header, in order
  std::size_t Rows = 0;
  std::vector<std::vector<double>> Columns;  // one per name, Rows long
  std::uint32_t Checksum = 0;                // CRC-32C of the file's bytes
};

// Parses `text`, the file called `name`. Returns an empty string and fills
// `data` (Checksum aside), or returns the refusal and leaves `data` empty.
std::string ParseCsvData(std::string_view text, const std::string& name,
                         CsvData* data);

// Reads and parses the file at `path`, and its checksum; refuses, as every
// reader of the programs does (app/files.h), a path that is missing or
// unreadable, that names a directory, a FIFO, a device or a socket, or a
// file above 1 GiB. Memory in use stays proportional to the file: its text,
// and eight bytes for each cell.
std::string ReadCsvData(const std::string& path, CsvData* data);

// The index of the column called `name`, or -1.
long FindColumn(const CsvData& data, const std::string& name);

}  // namespace benchmarks

#endif  // GP_PROBLEMS_BENCHMARKS_CSV_DATA_H_
