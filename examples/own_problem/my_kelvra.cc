// kelvra with one more problem: every command, every problem that comes
// with Kelvra, and "sine".

#include "problems/builtin.h"
#include "sine_problem.h"
#include "tools/kelvra/commands.h"

int main(int argc, char** argv) {
  RegisterBuiltInProblems();
  RegisterSineProblem();
  return kelvra::KelvraMain(argc, argv);
}
