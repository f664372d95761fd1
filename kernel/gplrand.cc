#include "kernel/gplrand.h"

#include "kernel/fatal.h"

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
