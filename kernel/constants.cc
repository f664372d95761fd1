#include "kernel/constants.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "kernel/fatal.h"

namespace {

// 2^15 blocks of 2^16 values: 2^31 labels in all.
constexpr std::uint32_t BlockBits = 16;
constexpr std::uint32_t BlockValues = std::uint32_t{1} << BlockBits;
constexpr std::uint32_t Blocks = std::uint32_t{1} << 15;

// The values' bits, mixed (splitmix64's finaliser), for the index.
std::uint64_t Mix(std::uint64_t bits) {
  bits ^= bits >> 30;
  bits *= 0xbf58476d1ce4e5b9u;
  bits ^= bits >> 27;
  bits *= 0x94d049bb133111ebu;
  return bits ^ (bits >> 31);
}

std::uint64_t BitsOf(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

struct Pool {
  std::mutex Adding;
  // The blocks, each made once and never moved; readers load the pointer
  // of a block that holds a label they were given, so made before.
  std::atomic<double*> Block[Blocks] = {};
  std::atomic<std::uint32_t> Size{0};
  // The index from a value to its entry: open addressing over entry + 1
  // (0 an empty slot), at most half full, so that a value costs 8 bytes
  // and about 8 more of index. Only adding reads or changes it.
  std::vector<std::uint32_t> Index;

  double At(std::uint32_t entry) const {
    return Block[entry >> BlockBits].load(
        std::memory_order_relaxed)[entry & (BlockValues - 1)];
  }

  // The slot of `bits`: the one holding its entry, or the empty one where
  // it would go.
  std::size_t SlotOf(std::uint64_t bits) const {
    const std::size_t mask = Index.size() - 1;
    for (std::size_t s = Mix(bits) & mask;; s = (s + 1) & mask) {
      const std::uint32_t held = Index[s];
      if (held == 0 || BitsOf(At(held - 1)) == bits) return s;
    }
  }

  void Grow() {
    std::vector<std::uint32_t> old(Index.size() < 1024 ? 2048
                                                       : 2 * Index.size());
    old.swap(Index);
    for (const std::uint32_t held : old) {
      if (held != 0) Index[SlotOf(BitsOf(At(held - 1)))] = held;
    }
  }
};

Pool& ThePool() {
  static Pool* pool = new Pool();  // lives as long as the process
  return *pool;
}

}  // namespace

std::uint32_t PooledLabel(double value) {
  if (value == 0) value = 0;  // -0 as 0
  const std::uint64_t bits = BitsOf(value);
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.Adding);
  const std::uint32_t entry = pool.Size.load(std::memory_order_relaxed);
  try {
    if (2 * (std::size_t{entry} + 1) > pool.Index.size()) pool.Grow();
  } catch (const std::bad_alloc&) {
    FatalError("PooledLabel");
  }
  const std::size_t slot = pool.SlotOf(bits);
  if (pool.Index[slot] != 0) return PoolBase + pool.Index[slot] - 1;
  if (entry >= Blocks * BlockValues) FatalError("PooledLabel");
  double* block =
      pool.Block[entry >> BlockBits].load(std::memory_order_relaxed);
  if (block == nullptr) {
    block = new (std::nothrow) double[BlockValues];
    if (block == nullptr) FatalError("PooledLabel");
    pool.Block[entry >> BlockBits].store(block, std::memory_order_release);
  }
  block[entry & (BlockValues - 1)] = value;
  pool.Index[slot] = entry + 1;
  pool.Size.store(entry + 1, std::memory_order_release);
  return PoolBase + entry;
}

bool IsPooled(std::uint32_t label) {
  return label >= PoolBase &&
         label - PoolBase < ThePool().Size.load(std::memory_order_acquire);
}

double PooledValue(std::uint32_t label) {
  const std::uint32_t entry = label - PoolBase;
  const double* block =
      ThePool().Block[entry >> BlockBits].load(std::memory_order_acquire);
  return block[entry & (BlockValues - 1)];
}

std::size_t PoolSize() {
  return ThePool().Size.load(std::memory_order_acquire);
}

double StandardNormalQuantile(double p) {
  static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                             -2.759285104469687e+02, 1.383577518672690e+02,
                             -3.066479806614716e+01, 2.506628277459239e+00};
  static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                             -1.556989798598866e+02, 6.680131188771972e+01,
                             -1.328068155288572e+01};
  static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                             -2.400758277161838e+00, -2.549732539343734e+00,
                             4.374664141464968e+00,  2.938163982698783e+00};
  static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                             2.445134137142996e+00, 3.754408661907416e+00};
  constexpr double Low = 0.02425;
  auto tail = [&](double q) {
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q +
            c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  };
  if (p < Low) return tail(std::sqrt(-2 * std::log(p)));
  if (p > 1 - Low) return -tail(std::sqrt(-2 * std::log(1 - p)));
  const double q = p - 0.5, r = q * q;
  return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) *
         q / (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}
