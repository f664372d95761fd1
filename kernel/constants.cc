#include "kernel/constants.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "kernel/fatal.h"

namespace {

// 2^15 blocks of 2^16 values: 2^31 labels in all.
constexpr std::uint32_t BlockBits = 16;
constexpr std::uint32_t BlockValues = std::uint32_t{1} << BlockBits;
constexpr std::uint32_t Blocks = std::uint32_t{1} << 15;

struct Pool {
  std::mutex Adding;
  // The blocks, each made once and never moved; readers load the pointer
  // of a block that holds a label they were given, so made before.
  std::atomic<double*> Block[Blocks] = {};
  std::atomic<std::uint32_t> Size{0};
  std::unordered_map<std::uint64_t, std::uint32_t> Index;  // bits -> entry
};

Pool& ThePool() {
  static Pool* pool = new Pool();  // lives as long as the process
  return *pool;
}

}  // namespace

std::uint32_t PooledLabel(double value) {
  if (value == 0) value = 0;  // -0 as 0
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> hold(pool.Adding);
  const auto found = pool.Index.find(bits);
  if (found != pool.Index.end()) return PoolBase + found->second;
  const std::uint32_t entry = pool.Size.load(std::memory_order_relaxed);
  if (entry >= Blocks * BlockValues) FatalError("PooledLabel");
  double* block =
      pool.Block[entry >> BlockBits].load(std::memory_order_relaxed);
  if (block == nullptr) {
    block = new (std::nothrow) double[BlockValues];
    if (block == nullptr) FatalError("PooledLabel");
    pool.Block[entry >> BlockBits].store(block, std::memory_order_release);
  }
  block[entry & (BlockValues - 1)] = value;
  try {
    pool.Index.emplace(bits, entry);
  } catch (const std::bad_alloc&) {
    FatalError("PooledLabel");
  }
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
