#include "problems/benchmarks/classic.h"
#include "problems/builtin.h"
#include "tools/kelvra/commands.h"

int main(int argc, char** argv) {
  RegisterBuiltInProblems();
  benchmarks::RegisterBenchmarkProblems();
  return kelvra::KelvraMain(argc, argv);
}
