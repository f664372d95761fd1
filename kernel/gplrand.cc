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
