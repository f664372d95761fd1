#include "problems/builtin.h"
#include "tools/kelvra/commands.h"

int main(int argc, char** argv) {
  RegisterShippedProblems();
  return kelvra::KelvraMain(argc, argv);
}
