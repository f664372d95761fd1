/*
 * Registers the built-in problem, then runs the command line on it.
 */
#include "app/entry.h"
#include "kernel/problem.h"
#include "problems/builtin.h"

int main(int argc, char** argv) {
  BuiltInQuartic problem;
  UseProblem(&problem);
  return RunFromCommandLine(argc, argv);
}
