#include "kernel/gplrand.h"

#include <algorithm>

#include "kernel/draw_ahead.h"
#include "kernel/fatal.h"
#include "kernel/parallel.h"

std::uint32_t RandState1 = 0;
std::uint32_t RandState2 = 0;
std::uint32_t RandState3 = 0;
double RandTable[98] = {};

namespace {

constexpr std::uint32_t M1 = SeedPeriod, IA1 = 7141, IC1 = 54773;
constexpr std::uint32_t M2 = 134456, IA2 = 8121, IC2 = 28411;
constexpr std::uint32_t M3 = 243000, IA3 = 4561, IC3 = 51349;
constexpr std::uint32_t TableSize = 97;
constexpr double R1 = 1.0 / M1;
constexpr double R2 = 1.0 / M2;
constexpr double OutputScale = 243000.0;

// No step overflows: 7141 * 259199 + 54773 stays below 2^31.
void Step1() { RandState1 = (IA1 * RandState1 + IC1) % M1; }
void Step2() { RandState2 = (IA2 * RandState2 + IC2) % M2; }
void Step3() { RandState3 = (IA3 * RandState3 + IC3) % M3; }

// A value in [0, 1) from the first two generators.
double PairValue() { return (RandState1 + RandState2 * R2) * R1; }

// The draws one batch of gplrandn computes side by side.
constexpr std::size_t BatchSize = 16;

// Step k + 1 of a generator (x -> a x + c mod m) from the state x, for k up
// to BatchSize - 1, as one affine map: Multiplier[k] x + Increment[k] mod m.
struct JumpTable {
  std::uint64_t Multiplier[BatchSize] = {};
  std::uint64_t Increment[BatchSize] = {};
};

constexpr JumpTable MakeJumps(std::uint64_t a, std::uint64_t c,
                              std::uint64_t m) {
  JumpTable jumps;
  std::uint64_t multiplier = 1;
  std::uint64_t increment = 0;
  for (std::size_t k = 0; k < BatchSize; ++k) {
    multiplier = multiplier * a % m;
    increment = (increment * a + c) % m;
    jumps.Multiplier[k] = multiplier;
    jumps.Increment[k] = increment;
  }
  return jumps;
}

constexpr JumpTable Jumps1 = MakeJumps(IA1, IC1, M1);
constexpr JumpTable Jumps2 = MakeJumps(IA2, IC2, M2);
constexpr JumpTable Jumps3 = MakeJumps(IA3, IC3, M3);

// One batch of up to BatchSize draws. Each state is below its modulus, so
// a x + c stays below 2^32 in every single step and the affine map of k
// steps gives exactly the state of k steps.
void DrawBatch(std::uint32_t* out, std::size_t count) {
  const std::uint64_t x1 = RandState1;
  const std::uint64_t x2 = RandState2;
  const std::uint64_t x3 = RandState3;
  std::uint32_t s1[BatchSize];
  std::uint32_t s2[BatchSize];
  std::uint32_t s3[BatchSize];
  for (std::size_t k = 0; k < count; ++k) {
    s1[k] = static_cast<std::uint32_t>(
        (Jumps1.Multiplier[k] * x1 + Jumps1.Increment[k]) % M1);
    s2[k] = static_cast<std::uint32_t>(
        (Jumps2.Multiplier[k] * x2 + Jumps2.Increment[k]) % M2);
    s3[k] = static_cast<std::uint32_t>(
        (Jumps3.Multiplier[k] * x3 + Jumps3.Increment[k]) % M3);
  }
  // The table in order: a slot drawn twice gives what the first draw left.
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t j = 1 + (TableSize * s3[k]) / M3;  // 1 to 97
    const double drawn = RandTable[j] * OutputScale;
    RandTable[j] = (s1[k] + s2[k] * R2) * R1;
    out[k] = static_cast<std::uint32_t>(drawn);
  }
  RandState1 = s1[count - 1];
  RandState2 = s2[count - 1];
  RandState3 = s3[count - 1];
}

}  // namespace

void gplseed(std::uint32_t seconds) {
  RandState1 = (seconds + IC1) % M1;
  Step1();
  RandState2 = RandState1 % M2;
  Step1();
  RandState3 = RandState1 % M3;
  for (std::uint32_t j = 1; j <= TableSize; ++j) {
    Step1();
    Step2();
    RandTable[j] = PairValue();
  }
}

std::uint32_t gplrand() {
  Step1();
  Step2();
  Step3();
  const std::uint32_t j = 1 + (TableSize * RandState3) / M3;
  if (j < 1 || j > TableSize) FatalError("gplrand()");
  const double drawn = RandTable[j] * OutputScale;
  RandTable[j] = PairValue();
  return static_cast<std::uint32_t>(drawn);
}

void gplrandn(std::uint32_t* out, std::size_t count) {
  // A state set by hand outside its generator's range steps as gplrand
  // steps it, one call at a time.
  if (RandState1 >= M1 || RandState2 >= M2 || RandState3 >= M3) {
    for (std::size_t k = 0; k < count; ++k) out[k] = gplrand();
    return;
  }
  for (std::size_t done = 0; done < count; done += BatchSize) {
    const std::size_t n = count - done < BatchSize ? count - done : BatchSize;
    DrawBatch(out + done, n);
  }
}

void ResetRandomState() {
  RandState1 = RandState2 = RandState3 = 0;
  for (double& slot : RandTable) slot = 0.0;
}

GeneratorState SaveGenerator() {
  GeneratorState state;
  state.State1 = RandState1;
  state.State2 = RandState2;
  state.State3 = RandState3;
  for (std::size_t j = 0; j < 97; ++j) state.Table[j] = RandTable[j + 1];
  return state;
}

void RestoreGenerator(const GeneratorState& state) {
  RandState1 = state.State1;
  RandState2 = state.State2;
  RandState3 = state.State3;
  for (std::size_t j = 0; j < 97; ++j) RandTable[j + 1] = state.Table[j];
}

namespace {

// The draws of one thread's share of a batch.
constexpr std::size_t BlockDraws = 4096;

// x -> Multiplier x + Increment mod a generator's modulus.
struct Affine {
  std::uint64_t Multiplier = 1;
  std::uint64_t Increment = 0;
};

// `steps` steps of x -> a x + c mod m, by squaring.
Affine Jump(std::uint64_t a, std::uint64_t c, std::uint64_t m,
            std::uint64_t steps) {
  Affine result;
  Affine power{a, c};
  for (; steps != 0; steps >>= 1) {
    if ((steps & 1) != 0) {
      // power after result
      result = {power.Multiplier * result.Multiplier % m,
                (power.Multiplier * result.Increment + power.Increment) % m};
    }
    power = {power.Multiplier * power.Multiplier % m,
             (power.Multiplier * power.Increment + power.Increment) % m};
  }
  return result;
}

std::uint32_t Apply(const Affine& map, std::uint32_t x, std::uint64_t m) {
  return static_cast<std::uint32_t>((map.Multiplier * x + map.Increment) % m);
}

// A table slot no draw of a block has written yet.
constexpr double Unwritten = -1;

// A draw that reads a slot no earlier draw of its block wrote: the slot's
// number with this bit, until the table before the block is known.
constexpr std::uint32_t Unresolved = 0x80000000u;

}  // namespace

struct DrawAhead::Block {
  // What the block's draws left in each slot, Unwritten where none wrote.
  double Last[TableSize + 1];
  // The table before the block's first draw.
  double Before[TableSize + 1];
};

DrawAhead::DrawAhead(std::size_t batch)
    : batch_(std::max<std::size_t>(batch, 1)) {}

DrawAhead::~DrawAhead() { Finish(); }

void DrawAhead::Fill() {
  if (filled_) Settle(count_);
  if (RandState1 >= M1 || RandState2 >= M2 || RandState3 >= M3) direct_ = true;
  if (direct_) {
    draws_.assign(1, gplrand());
    at_ = 0;
    count_ = 1;
    return;
  }
  start_ = SaveGenerator();
  filled_ = true;
  count_ = batch_;
  at_ = 0;
  draws_.resize(count_);
  const std::size_t blocks = (count_ + BlockDraws - 1) / BlockDraws;
  blocks_.resize(blocks);
  ParallelFor(blocks, [&](std::size_t b) {
    const std::size_t first = b * BlockDraws;
    const std::size_t last = std::min(count_, first + BlockDraws);
    std::uint32_t x1 = Apply(Jump(IA1, IC1, M1, first), start_.State1, M1);
    std::uint32_t x2 = Apply(Jump(IA2, IC2, M2, first), start_.State2, M2);
    std::uint32_t x3 = Apply(Jump(IA3, IC3, M3, first), start_.State3, M3);
    double* const written = blocks_[b].Last;
    std::fill(written, written + TableSize + 1, Unwritten);
    for (std::size_t k = first; k < last; ++k) {
      x1 = (IA1 * x1 + IC1) % M1;
      x2 = (IA2 * x2 + IC2) % M2;
      x3 = (IA3 * x3 + IC3) % M3;
      const std::uint32_t j = 1 + (TableSize * x3) / M3;
      const double value = (x1 + x2 * R2) * R1;
      draws_[k] = written[j] != Unwritten
                      ? static_cast<std::uint32_t>(written[j] * OutputScale)
                      : Unresolved | j;
      written[j] = value;
    }
  });
  for (std::size_t j = 1; j <= TableSize; ++j) {
    blocks_[0].Before[j] = start_.Table[j - 1];
  }
  for (std::size_t b = 1; b < blocks; ++b) {
    for (std::size_t j = 1; j <= TableSize; ++j) {
      const double last = blocks_[b - 1].Last[j];
      blocks_[b].Before[j] =
          last != Unwritten ? last : blocks_[b - 1].Before[j];
    }
  }
  ParallelFor(blocks, [&](std::size_t b) {
    const std::size_t first = b * BlockDraws;
    const std::size_t last = std::min(count_, first + BlockDraws);
    const double* const before = blocks_[b].Before;
    for (std::size_t k = first; k < last; ++k) {
      if ((draws_[k] & Unresolved) != 0) {
        draws_[k] = static_cast<std::uint32_t>(before[draws_[k] & ~Unresolved] *
                                               OutputScale);
      }
    }
  });
}

void DrawAhead::Settle(std::size_t taken) {
  // The generator before the block of the first draw not taken, then the
  // draws of that block that were, made again.
  const std::size_t block = std::min(taken / BlockDraws, blocks_.size() - 1);
  const std::size_t first = block * BlockDraws;
  RandState1 = Apply(Jump(IA1, IC1, M1, first), start_.State1, M1);
  RandState2 = Apply(Jump(IA2, IC2, M2, first), start_.State2, M2);
  RandState3 = Apply(Jump(IA3, IC3, M3, first), start_.State3, M3);
  for (std::size_t j = 1; j <= TableSize; ++j) {
    RandTable[j] = blocks_[block].Before[j];
  }
  for (std::size_t k = first; k < taken; ++k) gplrand();
}

void DrawAhead::Finish() {
  if (filled_) Settle(at_);
  filled_ = false;
  direct_ = false;
  at_ = count_ = 0;
}
