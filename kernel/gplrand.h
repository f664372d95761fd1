#ifndef GP_KERNEL_GPLRAND_H_
#define GP_KERNEL_GPLRAND_H_

#include <cstddef>
#include <cstdint>

// The one random stream of the system: three linear congruential generators
// combined through a shuffle table of 97 slots. All state is process-wide and
// zero at program start.

extern std::uint32_t RandState1;  // first generator, 0 to 259199
extern std::uint32_t RandState2;  // second generator, 0 to 134455
extern std::uint32_t RandState3;  // third generator, picks the table slot
extern double RandTable[98];      // slots 1 to 97; slot 0 is unused

// The period of the generator in seeds: seeds that differ by a multiple of
// it give the same stream, and so the same run.
constexpr std::uint32_t SeedPeriod = 259200;

// Sets the whole state from `seconds` alone. Only
// (seconds + 54773) mod 2^32 mod 259200 enters it, so seeds 259200 apart give
// the same stream.
void gplseed(std::uint32_t seconds);

// Advances the state and returns a value from 0 to 242999. Ends the run
// through FatalError("gplrand()") if the table slot falls outside 1 to 97,
// which a state reached through gplseed and gplrand never does.
std::uint32_t gplrand();

// Draws `count` values into `out`: exactly what `count` calls of gplrand()
// would return, in order, leaving the state where they would. The three
// generators' next states are computed side by side from the current ones
// (each k steps ahead in one multiplication), so a batch costs far less
// than the calls one after another, whose every step waits on the last.
void gplrandn(std::uint32_t* out, std::size_t count);

// Returns the generator to its program-start state (all zero). For tests.
void ResetRandomState();

// The generator's whole state: the three generator words and the 97 table
// slots, Table[0] holding slot 1. With it a run saved between two
// generations goes on drawing exactly what it would have.
struct GeneratorState {
  std::uint32_t State1 = 0;
  std::uint32_t State2 = 0;
  std::uint32_t State3 = 0;
  double Table[97] = {};
};

GeneratorState SaveGenerator();
void RestoreGenerator(const GeneratorState& state);

#endif  // GP_KERNEL_GPLRAND_H_
