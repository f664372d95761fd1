#include "app/run.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>

#include "app/fatal.h"
#include "app/report.h"
#include "kernel/alloc.h"
#include "kernel/gplrand.h"
#include "kernel/individual.h"
#include "kernel/population.h"
#include "params/variables.h"
#include "problem/problem.h"

namespace {

// Creates or empties `path` for writing; ends the run when it cannot.
void OpenResultFile(std::ofstream& file, const std::string& path) {
  file.open(path);
  if (!file.is_open()) {
    FatalError("RunGPS: cannot open the result file '" + path +
               "' for writing (" + std::strerror(errno) + ")");
  }
}

// Ends the run when anything written to `file` was lost.
void CheckWritten(const std::ofstream& file, const std::string& path) {
  if (file.fail()) {
    FatalError("RunGPS: writing the result file '" + path +
               "' failed; its contents are incomplete");
  }
}

}  // namespace

void RunGPS(std::int32_t populationSize, std::int32_t generations,
            const char* name) {
  RunGPSWithSeed(populationSize, generations, name,
                 static_cast<std::uint32_t>(std::time(nullptr)));
}

void RunGPSWithSeed(std::int32_t populationSize, std::int32_t generations,
                    const char* name, std::uint32_t seed) {
  std::cout << "Kelvra...Initialising system" << std::endl << std::endl;
  const std::string reportName = std::string(name) + ".dat";
  const std::string bestTreesName = std::string(name) + "b.dat";
  // A gp.ini that is there but will be refused must not cost the user the
  // results of an earlier run of the same name.
  VerifyParameterFile(populationSize, generations);
  std::ofstream report;
  std::ofstream bestTrees;
  OpenResultFile(report, reportName);
  OpenResultFile(bestTrees, bestTreesName);
  gplseed(seed);
  Initialise();

  Population* population =
      NewOrDie<Population>("RunGPS: Population", populationSize, generations);
  report << std::endl << *population;
  std::cout << std::endl << *population;
  std::cout << std::endl << "Creation Completed" << std::endl;
  GP* bestOfRun = NewOrDie<GP>("RunGPS: BestOfGeneration");
  population->Evaluate();
  std::cout << "Evaluation Completed" << std::endl << std::endl;

  report << std::endl << std::endl << "Initial random population" << std::endl;
  CreateGenerationReport(report, bestTrees, *population, *bestOfRun);
  for (std::int32_t g = 1; g <= generations; ++g) {
    std::cout << "Generation " << g << " ... " << std::flush;
    report << std::endl << "Generation : " << g << std::endl;
    population->Generate();
    population->Mutate();
    CreateGenerationReport(report, bestTrees, *population, *bestOfRun);
    std::cout << "completed." << std::endl;
  }

  report << std::endl
         << std::endl
         << "Genetic Programming System Completed" << std::endl;
  report << std::endl << "The Best GP of all was: " << std::endl << *bestOfRun;
  report << "Fitness               : " << bestOfRun->Fitness << std::endl;
  report << "Structural Complexity : " << bestOfRun->Length << std::endl;
  report.close();
  bestTrees << "# ";
  bestOfRun->Save(bestTrees);
  bestTrees.close();
  CheckWritten(report, reportName);
  CheckWritten(bestTrees, bestTreesName);

  std::cout << std::endl
            << "Genetic Programming System Completed. Results in " << reportName
            << " and " << bestTreesName << std::endl;
  std::cout << std::endl << KernelBanner << std::endl;
  delete bestOfRun;
  delete population;
  Finalise();
}
