// The link of a kelvra built without MPI: every run is on one process.

#include <cstdlib>

#include "tools/kelvra/island_link.h"

namespace kelvra {

void SingleLink::Abort(int status) { std::exit(status); }

IslandLink& ProcessLink() {
  static SingleLink link;
  return link;
}

bool BuiltWithMpi() { return false; }

}  // namespace kelvra
