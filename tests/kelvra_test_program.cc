// kelvra with the test problems beside the built-in ones: a kelvra of one's
// own, as a problem's author links it. It speaks as kelvra, so that its
// messages read as kelvra's own.

#include "problems/builtin.h"
#include "problems/test_problems.h"
#include "tools/kelvra/commands.h"

int main(int argc, char** argv) {
  RegisterBuiltInProblems();
  RegisterTestProblems();
  return kelvra::KelvraMain(argc, argv, "kelvra");
}
