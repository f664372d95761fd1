#include "tools/kelvra/cases.h"
#include "tools/kelvra/commands.h"

int main(int argc, char** argv) {
  kelvra::SetCaseLister(kelvra::BuiltInCases);
  return kelvra::KelvraMain(argc, argv);
}
