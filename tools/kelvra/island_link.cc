// The link of a run on one process, and the choice of ProcessLink's.

#include "tools/kelvra/island_link.h"

#include <cstdlib>

namespace kelvra {

namespace {
LinkMaker Maker = nullptr;
}  // namespace

void SingleLink::Abort(int status) { std::exit(status); }

IslandLink& ProcessLink() {
  if (Maker != nullptr) return Maker();
  static SingleLink link;
  return link;
}

void SetProcessLinkMaker(LinkMaker maker) { Maker = maker; }

}  // namespace kelvra
