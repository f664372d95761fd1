#ifndef GP_KERNEL_STATE_H_
#define GP_KERNEL_STATE_H_

// Returns every process-wide variable of the kernel and of the linked
// problem to its program-start state: the generator, the primitive sets
// (which are destroyed), the problem's variables and hooks, TreesPerGP, the
// creation buffer (released), the allocation count and the evaluation
// counters. The allocation-failure seam (FailAllocationAt) is a test's
// setting and is kept. A run calls it first, so that runs can follow one
// another in one process with the results each would have alone.
// REQUIRES: no individual or population exists.
void ResetProcessState();

#endif  // GP_KERNEL_STATE_H_
