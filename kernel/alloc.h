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

// A count of calls made on any thread, kept in slots of a cache line each
// (a thread takes the next slot the first time it counts, in turn), so
// that threads counting at once seldom share a line; its value is the sum
// of the slots.
// Setting it is for when no other thread counts.
class CallCounter {
 public:
  operator std::uint64_t() const {
    std::uint64_t sum = 0;
    for (const Slot& slot : slots_) {
      sum += slot.Count.load(std::memory_order_relaxed);
    }
    return sum;
  }
  CallCounter& operator=(std::uint64_t value) {
    for (Slot& slot : slots_) slot.Count.store(0, std::memory_order_relaxed);
    slots_[0].Count.store(value, std::memory_order_relaxed);
    return *this;
  }
  // Counts one call of this thread.
  void Add() {
    // Constant-initialised, so that reading it needs no guard.
    thread_local unsigned slot = Slots;
    if (slot == Slots) {
      slot = next_.fetch_add(1, std::memory_order_relaxed) % Slots;
    }
    slots_[slot].Count.fetch_add(1, std::memory_order_relaxed);
  }

 private:
  static constexpr unsigned Slots = 64;
  struct alignas(64) Slot {
    std::atomic<std::uint64_t> Count{0};
  };
  Slot slots_[Slots];
  std::atomic<unsigned> next_{0};
};

// Test seam. AllocationCount counts the calls of the helpers below (on
// every thread: members are built on several). When FailAllocationAt is
// not 0, the call that brings AllocationCount to that value fails as if the
// free store were exhausted. Both are 0 at program start and the program
// itself never sets them.
extern CallCounter AllocationCount;
extern std::uint64_t FailAllocationAt;

// Ends the run through FatalError, saying that memory ran out at `where`.
[[noreturn]] inline void OutOfMemory(const char* where) {
  FatalError(std::string(where) + ": out of memory");
}

// True when this allocation is to fail: counts the call.
bool ArmedAllocationFails();
inline bool AllocationFails() {
  if (FailAllocationAt != 0) return ArmedAllocationFails();
  AllocationCount.Add();
  return false;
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
