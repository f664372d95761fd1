#ifndef GP_KERNEL_ALLOC_H_
#define GP_KERNEL_ALLOC_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "kernel/fatal.h"

// Every allocation of the kernel goes through these helpers, so that an
// exhausted free store always ends the run through FatalError with the
// message of the operation that asked, never any other way.

// Test seam. AllocationCount counts the calls of the helpers below (on
// every thread: members are built on several). When FailAllocationAt is
// not 0, the call that brings AllocationCount to that value fails as if the
// free store were exhausted. Both are 0 at program start and the program
// itself never sets them.
extern std::atomic<std::uint64_t> AllocationCount;
extern std::uint64_t FailAllocationAt;

// Ends the run through FatalError, saying that memory ran out at `where`.
[[noreturn]] inline void OutOfMemory(const char* where) {
  FatalError(std::string(where) + ": out of memory");
}

// True when this allocation is to fail: counts the call.
inline bool AllocationFails() {
  const std::uint64_t count =
      AllocationCount.fetch_add(1, std::memory_order_relaxed) + 1;
  return FailAllocationAt != 0 && count == FailAllocationAt;
}

// Returns a new T built from `args`, or ends the run through
// OutOfMemory(where).
template <typename T, typename... Args>
T* NewOrDie(const char* where, Args&&... args) {
  T* made = AllocationFails() ? nullptr
                              : new (std::nothrow)
                                    T(std::forward<Args>(args)...);
  if (made == nullptr) OutOfMemory(where);
  return made;
}

// Returns a zero-filled array of n T, or ends the run through
// OutOfMemory(where). Release it with delete[].
template <typename T>
T* NewArrayOrDie(std::size_t n, const char* where) {
  T* made = AllocationFails() ? nullptr : new (std::nothrow) T[n]();
  if (made == nullptr) OutOfMemory(where);
  return made;
}

// Returns raw storage for n T, constructed by nobody, or ends the run through
// OutOfMemory(where). Release it with ::operator delete[].
template <typename T>
T* NewStorageOrDie(std::size_t n, const char* where) {
  void* made = AllocationFails()
                   ? nullptr
                   : ::operator new[](n * sizeof(T), std::nothrow);
  if (made == nullptr) OutOfMemory(where);
  return static_cast<T*>(made);
}

#endif  // GP_KERNEL_ALLOC_H_
