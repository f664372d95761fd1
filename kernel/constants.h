#ifndef GP_KERNEL_CONSTANTS_H_
#define GP_KERNEL_CONSTANTS_H_

#include <cstddef>
#include <cstdint>

// Constants that hold their own value. A problem with RealConstants
// (kernel/problem.h) gives each constant node a value of its own rather
// than an index into its fixed table: the node's Value is PoolBase plus
// the index of its double in the constant pool, one pool for the process.
//
// The pool is append-only and keeps one entry per value: a value added
// twice gets the same label, so that two nodes have the same label exactly
// when their constants are the same double, whatever the order in which
// values were added (on one thread or several). Files never show a label:
// every printer and writer shows the double, every reader adds the double
// it reads, so a program's files are the same in any process.
//
// Entries never move: they lie in blocks that are never released or
// reallocated, so a thread may read any label it holds while another adds
// values. Adding takes a lock. The pool only grows (by the values that
// creation, constant mutation and tuning make); it is not emptied between
// runs, since programs held elsewhere in the process (a tool's, Python's)
// keep their labels.

// The labels of pooled constants: PoolBase to PoolBase + PoolSize() - 1.
constexpr std::uint32_t PoolBase = 0x80000000u;

// The label of `value`, added to the pool if it is not there; -0 is taken
// as 0. REQUIRES: `value` is finite. Ends the process through
// FatalError("PooledLabel") when the pool is full (2^31 values) or cannot
// grow.
std::uint32_t PooledLabel(double value);

// Whether `label` names a value of the pool.
bool IsPooled(std::uint32_t label);

// The value of pooled label `label`. REQUIRES: IsPooled(label).
double PooledValue(std::uint32_t label);

// Values in the pool.
std::size_t PoolSize();

// The standard normal quantile of p, 0 < p < 1, to a relative error below
// 1.2e-9 (a rational approximation in three regions).
double StandardNormalQuantile(double p);

#endif  // GP_KERNEL_CONSTANTS_H_
