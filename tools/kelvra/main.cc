#include "problems/builtin.h"
#include "tools/kelvra/commands.h"

int main(int argc, char** argv) {
  RegisterBuiltInProblems();
  return kelvra::KelvraMain(argc, argv);
}
