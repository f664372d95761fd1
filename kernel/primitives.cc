#include "kernel/primitives.h"

#include "kernel/alloc.h"
#include "kernel/gplrand.h"
#include "kernel/problem.h"

FS* FunctionSets[MaxTreeSets] = {};
TS* TerminalSets[MaxTreeSets] = {};
FS* CurrentFS = nullptr;
TS* CurrentTS = nullptr;
std::uint32_t ERCRange = 0;

namespace {

// The next value of an argument list; past its end, 0.
template <typename T>
T Take(const T*& next, const T* end) {
  return next == end ? T{0} : *next++;
}

}  // namespace

FS::FS(std::uint32_t count, std::initializer_list<std::int64_t> values)
    : Entries(nullptr), Count(0) {
  if (count == 0) return;
  Entries = NewArrayOrDie<FSEntry>(count, "FS::FS");
  Count = count;
  const std::int64_t* next = values.begin();
  for (std::uint32_t i = 0; i < count; ++i) {
    Entries[i].Function = static_cast<std::uint32_t>(Take(next, values.end()));
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    Entries[i].Arguments = static_cast<std::int32_t>(Take(next, values.end()));
  }
}

FS::~FS() { delete[] Entries; }

const FSEntry& FS::FindNth(std::uint32_t n) const {
  return Entries[n == 0 ? 0 : n - 1];
}

const FSEntry& FS::Choose() const { return FindNth(gplrand() % Count + 1); }

TS::TS(std::uint32_t count, std::initializer_list<std::uint32_t> values)
    : Terminals(nullptr), Count(0) {
  if (count == 0) return;
  Terminals = NewArrayOrDie<std::uint32_t>(count, "TS::TS");
  Count = count;
  const std::uint32_t* next = values.begin();
  for (std::uint32_t i = 0; i < count; ++i) {
    Terminals[i] = Take(next, values.end());
    if (Terminals[i] == ERCMarker) ERCRange = Take(next, values.end());
  }
}

TS::~TS() { delete[] Terminals; }

std::uint32_t TS::FindNth(std::uint32_t n) const {
  return Terminals[n == 0 ? 0 : n - 1];
}

std::uint32_t TS::Choose() const { return FindNth(gplrand() % Count + 1); }

std::uint32_t DrawTerminalValue(const TS& set) {
  const std::uint32_t value = set.Choose();
  if (value != ERCMarker) return value;
  return CreatedConstantLabel(gplrand() % ERCRange + ERCBase);
}

void ResetPrimitiveSets() {
  for (std::uint32_t t = 0; t < MaxTreeSets; ++t) {
    delete FunctionSets[t];
    delete TerminalSets[t];
    FunctionSets[t] = nullptr;
    TerminalSets[t] = nullptr;
  }
  CurrentFS = nullptr;
  CurrentTS = nullptr;
  ERCRange = 0;
}
