#ifndef KELVRA_EXAMPLES_CSV_REGRESSION_PROBLEM_H_
#define KELVRA_EXAMPLES_CSV_REGRESSION_PROBLEM_H_

#include <string>
#include <vector>

#include "cases.h"
#include "problems/builtin.h"

// Symbolic regression on fitness cases read from a CSV file, with the
// primitives and the fitness measure of gp's built-in problem
// (problems/builtin.h): 100 per case less the errors, each at most 100, so
// that with the built-in problem's ten cases a run gives exactly the files
// gp gives.
//
// Its one parameter, `cases`, names the CSV file; SetUp reads it.

namespace csv_regression {

inline constexpr const char* ProblemName = "csv";

class CsvProblem : public CappedErrorProblem {
 public:
  CsvProblem();

  // Reads the file named by the setting "cases".
  std::string SetUp(const ProblemSettings& settings) override;

  // Uses `cases` instead of a file. REQUIRES: 1 to MaxFitnessCases cases.
  void UseCases(const std::vector<FitnessCase>& cases);
};

// Registers the problem as "csv".
void RegisterCsvProblem();

}  // namespace csv_regression

#endif  // KELVRA_EXAMPLES_CSV_REGRESSION_PROBLEM_H_
