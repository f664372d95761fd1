#ifndef GP_PROBLEMS_BENCHMARKS_DATA_PROBLEM_H_
#define GP_PROBLEMS_BENCHMARKS_DATA_PROBLEM_H_

#include <string>
#include <vector>

#include "problems/benchmarks/regression.h"

// Regression on one's own data: the cases of the problem `data` from a
// training CSV file (problems/benchmarks/csv_data.h), with an optional test
// file of the same columns.

namespace benchmarks {

struct DataCases {
  std::vector<std::string> Variables;  // the header's names, target left out
  std::string Target;
  RealCases Training;
  RealCases Test;        // empty without a test file
  std::string Checksum;  // "TRAIN" or "TRAIN/TEST", 8 hexadecimal digits each
};

// Reads `file` (and `test` unless empty), takes the column `target` (the
// last when empty) as the target and the others, in the header's order, as
// the variables. With `checksum` not empty, refuses files whose checksum
// differs from it, naming the file. Returns an empty string and fills
// `cases`, or returns the refusal: a reader's message, a target or a test
// column the header lacks (with the list of the columns), a file of no
// column but the target, or a changed file.
std::string LoadDataCases(const std::string& file, const std::string& target,
                          const std::string& test, const std::string& checksum,
                          DataCases* cases);

}  // namespace benchmarks

#endif  // GP_PROBLEMS_BENCHMARKS_DATA_PROBLEM_H_
