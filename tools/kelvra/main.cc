#include "tools/kelvra/commands.h"

int main(int argc, char** argv) { return kelvra::KelvraMain(argc, argv); }
