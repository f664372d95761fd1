// kelvra with problems of its own: every command, every problem that comes
// with Kelvra (RegisterShippedProblems), and "sine" and "majority-3".

#include "majority_problem.h"
#include "problems/builtin.h"
#include "sine_problem.h"
#include "tools/kelvra/commands.h"

int main(int argc, char** argv) {
  RegisterShippedProblems();
  RegisterSineProblem();
  RegisterMajorityProblem();
  return kelvra::KelvraMain(argc, argv);
}
