#include "kernel/alloc.h"

#include <mutex>

CallCounter AllocationCount;
std::uint64_t FailAllocationAt = 0;

bool ArmedAllocationFails() {
  // One call at a time, so that exactly the call that reaches the count
  // fails, whatever the threads.
  static std::mutex one;
  std::lock_guard<std::mutex> hold(one);
  AllocationCount.Add();
  return AllocationCount == FailAllocationAt;
}
