// csvkelvra: kelvra on fitness cases read from a CSV file.
//
//   csvkelvra CASES.csv COMMAND [OPTIONS] [ARGUMENTS]
//   CSVKELVRA_CASES=CASES.csv csvkelvra COMMAND [OPTIONS] [ARGUMENTS]
//
// Every command of kelvra, with the file of cases in front. The file's path
// is then put in the environment as CSVKELVRA_CASES, so that the runs a
// batch starts (as `csvkelvra run ...`) read the same cases; when
// CSVKELVRA_CASES is set, it names the file and the command line is
// kelvra's own. `csvkelvra --help`, `--version` and `help` need no file.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "cases.h"
#include "kernel/problem.h"
#include "problem.h"
#include "tools/kelvra/cases.h"
#include "tools/kelvra/commands.h"

namespace {

constexpr const char* CasesVariable = "CSVKELVRA_CASES";

// The table kelvra eval prints: the program on every case of the file.
kelvra::CaseTable CsvCases(const Gene& root) {
  constexpr std::uint32_t MaxCaseError = 100;
  kelvra::CaseTable table;
  for (const csv_regression::FitnessCase& c : csv_regression::FitnessCases()) {
    csv_regression::CurrentX = c.X;
    const std::uint32_t output = EvaluateHook(root);
    std::uint32_t error = c.Y > output ? c.Y - output : output - c.Y;
    if (error > MaxCaseError) error = MaxCaseError;
    table.Rows.push_back({c.X, output, c.Y, error});
  }
  table.Note =
      "error: the distance of output and target, at most 100; "
      "fitness: " +
      std::to_string(SuccessFitness()) + " less the sum of the errors";
  return table;
}

bool ReadCases(const std::string& path) {
  std::vector<csv_regression::FitnessCase> cases;
  const std::string error = csv_regression::ReadFitnessCases(path, &cases);
  if (!error.empty()) {
    std::cerr << "csvkelvra: " << error << "\n";
    return false;
  }
  csv_regression::SetFitnessCases(std::move(cases));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  kelvra::SetCaseLister(CsvCases);
  if (const char* path = std::getenv(CasesVariable)) {
    if (!ReadCases(path)) return 1;
    return kelvra::KelvraMain(argc, argv);
  }
  const bool needsCases =
      argc >= 2 && argv[1][0] != '-' && std::strcmp(argv[1], "help") != 0;
  if (!needsCases) return kelvra::KelvraMain(argc, argv);
  if (!ReadCases(argv[1])) return 1;
  std::error_code ignored;
  const std::string absolute =
      std::filesystem::absolute(argv[1], ignored).string();
  setenv(CasesVariable, absolute.c_str(), 1);
  argv[1] = argv[0];
  return kelvra::KelvraMain(argc - 1, argv + 1);
}
