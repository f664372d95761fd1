#ifndef GP_KERNEL_PRIMITIVES_H_
#define GP_KERNEL_PRIMITIVES_H_

#include <cstdint>
#include <initializer_list>

// Function and terminal sets, one pair per tree index of an individual, and
// the encoding of ephemeral random constants in node values.

// A terminal-set slot holding ERCMarker stands for an ephemeral random
// constant: a node drawn from it gets ERCBase + (a draw mod ERCRange).
constexpr std::uint32_t ERCMarker = 0x7FFF;
constexpr std::uint32_t ERCBase = 0x8000;

// One function of a function set.
struct FSEntry {
  std::uint32_t Function;  // becomes the Value of a function node
  std::int32_t Arguments;  // how many arguments a node of it gets
};

// A function set. Owns its entries.
class FS {
 public:
  // `values` holds `count` function numbers, then `count` argument counts in
  // the same order: FS(2, {7, 9, 1, 3}) gives (7, 1) and (9, 3). Values
  // missing from the list read as 0. With count 0 nothing is allocated.
  // Ends the run through FatalError("FS::FS") when the entries cannot be
  // allocated.
  FS(std::uint32_t count, std::initializer_list<std::int64_t> values);
  ~FS();
  FS(const FS&) = delete;
  FS& operator=(const FS&) = delete;

  // The n-th entry, n from 1 to Count; 0 also gives the first.
  const FSEntry& FindNth(std::uint32_t n) const;

  // A random entry. Draws exactly one gplrand value.
  // REQUIRES: Count >= 1 (Initialise refuses a problem without functions).
  const FSEntry& Choose() const;

  FSEntry* Entries;
  std::uint32_t Count;
};

// A terminal set. Owns its slots.
class TS {
 public:
  // `values` holds `count` terminal numbers in order; directly after an
  // ERCMarker comes one more value, the constant range, which is stored in
  // ERCRange and not counted in `count`. Values missing from the list read as
  // 0. With count 0 nothing is allocated. Ends the run through
  // FatalError("TS::TS") when the slots cannot be allocated.
  TS(std::uint32_t count, std::initializer_list<std::uint32_t> values);
  ~TS();
  TS(const TS&) = delete;
  TS& operator=(const TS&) = delete;

  // The n-th slot, n from 1 to Count; 0 also gives the first.
  std::uint32_t FindNth(std::uint32_t n) const;

  // A random slot (possibly ERCMarker). Draws exactly one gplrand value.
  // REQUIRES: Count >= 1 (Initialise refuses a problem without terminals).
  std::uint32_t Choose() const;

  std::uint32_t* Terminals;
  std::uint32_t Count;
};

// A terminal node value drawn from `set`: one draw for the slot and, when the
// slot is ERCMarker, one more for the constant, ERCBase + (draw mod ERCRange).
// REQUIRES: set.Count >= 1, and ERCRange >= 1 when the set holds a marker.
std::uint32_t DrawTerminalValue(const TS& set);

// How many trees per individual the sets can serve.
constexpr std::uint32_t MaxTreeSets = 11;

extern FS* FunctionSets[MaxTreeSets];  // function set of tree t
extern TS* TerminalSets[MaxTreeSets];  // terminal set of tree t
extern FS* CurrentFS;                  // the sets of the tree being created
extern TS* CurrentTS;
extern std::uint32_t ERCRange;  // range of the last marker read by TS::TS

// Destroys every set in FunctionSets and TerminalSets and returns all the
// variables above to their program-start state. For tests.
void ResetPrimitiveSets();

#endif  // GP_KERNEL_PRIMITIVES_H_
