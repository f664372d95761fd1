#include "problems/builtin.h"
#include "tools/kelvra/commands.h"
#include "tools/kelvra/island_link.h"

int main(int argc, char** argv) {
  RegisterShippedProblems();
#ifdef KELVRA_WITH_MPI
  kelvra::SetProcessLinkMaker(&kelvra::MpiProcessLink);
#endif
  return kelvra::KelvraMain(argc, argv);
}
