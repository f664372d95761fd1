#include "tools/kelvra/breeding_text.h"

#include <cmath>

#include "tools/kelvra/errors.h"

namespace kelvra {

BreedingSettings ResolveBreeding(std::uint32_t populationSize,
                                 const std::vector<std::string>& breeds) {
  BreedingSettings settings;
  for (const std::string& breed : breeds) {
    const std::size_t equals = breed.find('=');
    const std::string problem =
        equals == std::string::npos
            ? "expected KEY=VALUE"
            : ApplyBreedingSetting(settings, breed.substr(0, equals),
                                   breed.substr(equals + 1));
    if (!problem.empty()) {
      throw UsageError("--breed '" + breed + "': " + problem);
    }
  }
  const std::string problem = CheckBreedingSettings(settings, populationSize);
  if (!problem.empty()) throw UsageError("--breed: " + problem);
  return settings;
}

void CheckBreedingDepths(const BreedingSettings& settings,
                         std::uint32_t maxCreation) {
  if (settings.MinCreation > maxCreation) {
    throw UsageError(
        "--breed min-creation=" + std::to_string(settings.MinCreation) +
        ": the ramp must start at most at MaxCreation " +
        std::to_string(maxCreation));
  }
}

std::vector<std::string> BreedingWords(const BreedingSettings& settings) {
  std::vector<std::string> words;
  if (settings == BreedingSettings{}) return words;
  for (const auto& [key, value] : BreedingTexts(settings)) {
    words.push_back(key + "=" + value);
  }
  return words;
}

nlohmann::ordered_json BreedingJson(const BreedingSettings& settings) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [key, text] : BreedingTexts(settings)) {
    if (key == "loop" || key == "selection" || key == "creation" ||
        key == "copy-on-failure" || text == "tries") {
      object[key] = text;
    } else if (key == "tournament" || key == "elitism" || key == "offspring" ||
               key == "crossover-tries" || key == "min-creation" ||
               key == "max-length" || key == "max-depth" || text == "0" ||
               text == "1") {
      object[key] = std::stoull(text);
    } else {
      object[key] = std::stod(text);
    }
  }
  return object;
}

std::string BreedingFromJson(const nlohmann::json& object,
                             std::uint32_t populationSize,
                             BreedingSettings& settings) {
  if (!object.is_object()) return "\"breeding\" must be an object";
  settings = BreedingSettings{};
  for (const auto& [key, value] : object.items()) {
    std::string text;
    if (value.is_string()) {
      text = value.get<std::string>();
    } else if (value.is_number_unsigned()) {
      text = std::to_string(value.get<std::uint64_t>());
    } else if (key == "parsimony" && value.is_number_float()) {
      // Any double, written with the digits that read back to it.
      text = ShortestText(value.get<double>());
    } else if (value.is_number_float() && value.get<double>() >= 0 &&
               value.get<double>() <= 1) {
      // Rates are written as the decimals they were given.
      text = RateText(static_cast<std::uint32_t>(
          std::llround(value.get<double>() * RateScale)));
    } else {
      text = value.dump();
    }
    const std::string problem = ApplyBreedingSetting(settings, key, text);
    if (!problem.empty()) return "\"breeding\": " + problem;
  }
  const std::string problem = CheckBreedingSettings(settings, populationSize);
  return problem.empty() ? "" : "\"breeding\": " + problem;
}

std::optional<BreedingKeyDifference> BreedingDifference(
    const BreedingSettings& a, const BreedingSettings& b) {
  const auto first = BreedingTexts(a, /*every=*/true);
  const auto second = BreedingTexts(b, /*every=*/true);
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (first[i].second != second[i].second) {
      return BreedingKeyDifference{first[i].first, first[i].second,
                                   second[i].second};
    }
  }
  return std::nullopt;
}

}  // namespace kelvra
