#ifndef GP_APP_RUN_H_
#define GP_APP_RUN_H_

#include <cstdint>

// Carries out one complete run: writes `name`.dat (the report) and
// `name`b.dat (the best trees) and progress on the console. Seeds the
// generator from the calendar clock in whole seconds. Returns only after a
// complete run; every failure ends the process through FatalError, among
// them a result file that cannot be opened (before the population is built)
// and a write that failed during the run (reported instead of the closing
// success lines).
void RunGPS(std::int32_t populationSize, std::int32_t generations,
            const char* name);

// RunGPS with the generator seeded from `seed`: the same seed, parameters
// and gp.ini give the same files, byte for byte.
void RunGPSWithSeed(std::int32_t populationSize, std::int32_t generations,
                    const char* name, std::uint32_t seed);

#endif  // GP_APP_RUN_H_
