#ifndef GP_TOOLS_KELVRA_BREEDING_TEXT_H_
#define GP_TOOLS_KELVRA_BREEDING_TEXT_H_

// The breeding settings (kernel/breeding.h) as kelvra's command lines,
// records, checkpoints and manifests give them: --breed KEY=VALUE words and
// a JSON object.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "kernel/breeding.h"

namespace kelvra {

// The breeding settings of a run of `populationSize` members: the defaults,
// then each "KEY=VALUE" of `breeds` in turn (see ApplyBreedingSetting), the
// whole then checked (CheckBreedingSettings). Throws UsageError naming the
// key, the value and what is allowed. Writes no file.
BreedingSettings ResolveBreeding(std::uint32_t populationSize,
                                 const std::vector<std::string>& breeds);

// Throws UsageError when the ramp of `settings` (min-creation) cannot start
// below the parameters' MaxCreation `maxCreation`.
void CheckBreedingDepths(const BreedingSettings& settings,
                         std::uint32_t maxCreation);

// The breeding settings as "KEY=VALUE" words, every key; none for the
// defaults, so that a default run is written and started as it always was.
std::vector<std::string> BreedingWords(const BreedingSettings& settings);

// The breeding settings as the records show them: an object of every key,
// loop and selection as words, the rates as numbers. Records and manifests
// of runs bred the default way leave it out.
nlohmann::ordered_json BreedingJson(const BreedingSettings& settings);

// The settings of such an object for a population of `populationSize`
// (keys left out keep their defaults). Returns an empty string, or what is
// wrong, naming the key.
std::string BreedingFromJson(const nlohmann::json& object,
                             std::uint32_t populationSize,
                             BreedingSettings& settings);

// The first key, in BreedingKeys order, whose value differs between `a` and
// `b`, with its value in each; nothing when they are the same.
struct BreedingKeyDifference {
  std::string Key;
  std::string First;
  std::string Second;
};
std::optional<BreedingKeyDifference> BreedingDifference(
    const BreedingSettings& a, const BreedingSettings& b);

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_BREEDING_TEXT_H_
