// csvkelvra: kelvra on fitness cases read from a CSV file.
//
//   csvkelvra CASES.csv COMMAND [OPTIONS] [ARGUMENTS]
//
// Every command of kelvra, with the file of cases in front; `csvkelvra
// --help`, `csvkelvra --version` and `csvkelvra help ...` need no file.

#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "cases.h"
#include "problem.h"
#include "tools/kelvra/commands.h"

int main(int argc, char** argv) {
  const bool needsCases =
      argc >= 2 && argv[1][0] != '-' && std::strcmp(argv[1], "help") != 0;
  if (!needsCases) return kelvra::KelvraMain(argc, argv);
  std::vector<csv_regression::FitnessCase> cases;
  const std::string error = csv_regression::ReadFitnessCases(argv[1], &cases);
  if (!error.empty()) {
    std::cerr << "csvkelvra: " << error << "\n";
    return 1;
  }
  csv_regression::SetFitnessCases(std::move(cases));
  argv[1] = argv[0];
  return kelvra::KelvraMain(argc - 1, argv + 1);
}
