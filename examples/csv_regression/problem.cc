#include "problem.h"

#include <memory>

#include "kernel/registry.h"

namespace csv_regression {

CsvProblem::CsvProblem() {
  Name = ProblemName;
  Summary =
      "regression on the cases x,y of a CSV file, with the built-in "
      "problem's primitives; 100 per case less the errors, each at most 100";
  Parameters = {
      {"cases", "", "the CSV file of cases (x,y), read at set-up", true}};
}

std::string CsvProblem::SetUp(const ProblemSettings& settings) {
  const auto path = settings.find("cases");
  if (path == settings.end() || path->second.empty()) {
    return "cases: name the CSV file of cases with --problem-set cases=FILE";
  }
  std::vector<FitnessCase> cases;
  const std::string error = ReadFitnessCases(path->second, &cases);
  if (!error.empty()) return error;
  UseCases(cases);
  return "";
}

void CsvProblem::UseCases(const std::vector<FitnessCase>& cases) {
  std::vector<std::uint32_t> x, y;
  for (const FitnessCase& c : cases) {
    x.push_back(c.X);
    y.push_back(c.Y);
  }
  CappedErrorProblem::UseCases(x, y);
}

void RegisterCsvProblem() {
  RegisterProblem(ProblemName, [] { return std::make_unique<CsvProblem>(); });
}

}  // namespace csv_regression
