// csvkelvra: kelvra with one more problem, "csv": regression on the cases
// of a CSV file, named by its parameter.
//
//   csvkelvra run --problem csv --problem-set cases=CASES.csv 500 51 out
//
// Every command of kelvra, with every problem of kelvra's and this one.

#include "kernel/registry.h"
#include "problem.h"
#include "problems/builtin.h"
#include "tools/kelvra/commands.h"

int main(int argc, char** argv) {
  RegisterShippedProblems();
  csv_regression::RegisterCsvProblem();
  return kelvra::KelvraMain(argc, argv);
}
