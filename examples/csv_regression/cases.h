#ifndef KELVRA_EXAMPLES_CSV_REGRESSION_CASES_H_
#define KELVRA_EXAMPLES_CSV_REGRESSION_CASES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Fitness cases from a CSV file:
//
//   x,y
//   0,3
//   1,5
//
// A header line naming the columns x and y (in either order, any case), then
// one case per line: two whole numbers from 0 to 4294967295, digits only.
// Spaces and tabs around a value, blank lines, CRLF line ends and a UTF-8
// byte order mark are allowed; nothing else is.

namespace csv_regression {

struct FitnessCase {
  std::uint32_t X;
  std::uint32_t Y;
};

// Each case costs one evaluation of the program per individual, and at most
// 100 of the fitness, which stays well inside 32 bits.
constexpr std::size_t MaxFitnessCases = 1000;

// A file larger than this cannot hold a well-formed set of MaxFitnessCases
// cases with sensible spacing; refusing it bounds what is read.
constexpr std::size_t MaxCaseFileBytes = 1 << 20;

// Parses `text`, the contents of the file called `name`. Returns an empty
// string and fills `cases` (1 to MaxFitnessCases of them, in file order), or
// returns a message "NAME:LINE: expected ..., found ..." (or "NAME: ..." for
// the file as a whole) and leaves `cases` empty.
std::string ParseFitnessCases(std::string_view text, const std::string& name,
                              std::vector<FitnessCase>* cases);

// Reads and parses the file at `path`: as ParseFitnessCases, and refuses a
// path that is missing, unreadable, not a regular file (a directory, a FIFO,
// a device) or larger than MaxCaseFileBytes.
std::string ReadFitnessCases(const std::string& path,
                             std::vector<FitnessCase>* cases);

}  // namespace csv_regression

#endif  // KELVRA_EXAMPLES_CSV_REGRESSION_CASES_H_
