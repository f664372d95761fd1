// csvgp: gp on fitness cases read from a CSV file.
//
//   csvgp CASES.csv PopulationSize Generations OutputFile
//
// The same command line as gp with the file of cases in front, and the same
// behaviour: gp.ini from the working directory, the two result files, the
// console transcript, the fatal exit and the key wait.

#include <iostream>
#include <string>

#include "app/entry.h"
#include "kernel/fatal.h"
#include "problem.h"

namespace {

void PrintFormat() {
  std::cout << std::endl
            << "Format is:  csvgp <Cases.csv> <PopulationSize> "
               "<Number of Generations> <Output File>"
            << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    PrintFormat();
    FatalError("");
  }
  const std::string problem = CheckArguments(argv[2], argv[3]);
  if (!problem.empty()) {
    PrintFormat();
    FatalError(problem);
  }
  csv_regression::CsvProblem cases;
  const std::string error = cases.SetUp({{"cases", argv[1]}});
  if (!error.empty()) FatalError(error);
  UseProblem(&cases);
  // gp's own entry point, given the command line without the cases.
  argv[1] = argv[0];
  return RunFromCommandLine(argc - 1, argv + 1);
}
