#include "kernel/alloc.h"

std::atomic<std::uint64_t> AllocationCount{0};
std::uint64_t FailAllocationAt = 0;
