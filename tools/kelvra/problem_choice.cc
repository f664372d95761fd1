#include "tools/kelvra/problem_choice.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "kernel/fatal.h"
#include "kernel/registry.h"
#include "tools/kelvra/errors.h"

namespace kelvra {
namespace {

// The problem set up last, which UseChosenProblem made the one in use, and
// how it was chosen.
std::unique_ptr<Problem> Instance;
std::optional<ChosenProblem> LastChoice;

// The edits (insertions, deletions, substitutions and swaps of two
// neighbours) that turn `a` into `b`.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(
      a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string Suggestion(const std::string& word,
                       const std::vector<std::string>& names) {
  std::string nearest;
  std::size_t least = 0;
  for (const std::string& name : names) {
    const std::size_t distance = EditDistance(word, name);
    if (distance <= std::max<std::size_t>(1, name.size() / 3) &&
        (nearest.empty() || distance < least)) {
      nearest = name;
      least = distance;
    }
  }
  return nearest.empty() ? "" : "; did you mean '" + nearest + "'?";
}

const ChosenProblem& UseChosenProblem(const ProblemChoice& choice) {
  // Records and checkpoints hold a setting on a line of its own.
  for (const std::string& setting : choice.Sets) {
    if (setting.find_first_of("\r\n") != std::string::npos) {
      throw UsageError("--problem-set '" + Printable(setting) +
                       "': a setting cannot hold a line end");
    }
  }
  const std::string name =
      choice.Name.empty() ? DefaultProblemName() : choice.Name;
  const std::unique_ptr<Problem> unset = MakeProblem(name);
  if (unset == nullptr) {
    const std::string nearest = Suggestion(name, ProblemNames());
    if (!nearest.empty()) {
      throw UsageError("--problem: no problem '" + Printable(name) + "'" +
                       nearest);
    }
    std::string error;
    SetUpProblem(name, {}, error);
    throw UsageError("--problem: " + error);
  }
  std::vector<std::string> keys;
  for (const ProblemParameter& parameter : unset->Parameters) {
    keys.push_back(parameter.Key);
  }
  for (const std::string& setting : choice.Sets) {
    const std::size_t equals = setting.find('=');
    const std::string key = setting.substr(0, equals);
    if (equals == std::string::npos ||
        std::find(keys.begin(), keys.end(), key) != keys.end()) {
      continue;
    }
    const std::string nearest = Suggestion(key, keys);
    if (!nearest.empty()) {
      throw UsageError("--problem-set '" + Printable(setting) + "': no key '" +
                       Printable(key) + "'" + nearest);
    }
  }
  std::string error;
  ProblemSettings settings;
  std::unique_ptr<Problem> problem =
      SetUpProblem(name, choice.Sets, error, &settings);
  if (problem == nullptr) {
    if (error.rfind("--problem-set", 0) == 0) throw UsageError(error);
    throw CommandError(error);
  }
  UseProblem(problem.get());
  Instance = std::move(problem);
  LastChoice = ChosenProblem{Instance.get(), name, settings};
  return *LastChoice;
}

const ChosenProblem* CurrentChoice() {
  return LastChoice ? &*LastChoice : nullptr;
}

std::vector<InputFile> ProblemInputs(const ChosenProblem& chosen) {
  std::vector<InputFile> inputs;
  for (const ProblemParameter& parameter : chosen.Instance->Parameters) {
    if (!parameter.File) continue;
    const auto value = chosen.Settings.find(parameter.Key);
    if (value != chosen.Settings.end() && !value->second.empty())
      inputs.push_back({value->second, "given as " + parameter.Key + "="});
  }
  return inputs;
}

ProblemChoice ChoiceOf(const ChosenProblem& chosen) {
  ProblemChoice choice;
  choice.Name = chosen.Name;
  const ProblemSettings defaults = chosen.Instance->DefaultSettings();
  for (const auto& [key, value] : chosen.Settings) {
    const auto found = defaults.find(key);
    if (found == defaults.end() || found->second != value) {
      choice.Sets.push_back(key + "=" + value);
    }
  }
  return choice;
}

nlohmann::ordered_json ProblemJson(const ChosenProblem& chosen) {
  nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
  for (const auto& [key, value] : chosen.Settings) parameters[key] = value;
  const bool lower = chosen.Instance->Order == FitnessOrder::LowerIsBetter;
  return {{"name", chosen.Name},
          {"parameters", parameters},
          {"order", lower ? "lower" : "higher"}};
}

ProblemChoice ChoiceFromJson(const nlohmann::json& record,
                             const std::string& source) {
  ProblemChoice choice;
  if (!record.is_object() || !record.contains("problem")) {
    choice.Name = DefaultProblemName();
    return choice;
  }
  const nlohmann::json& problem = record["problem"];
  const bool good =
      problem.is_object() && problem.contains("name") &&
      problem["name"].is_string() &&
      (!problem.contains("parameters") || problem["parameters"].is_object());
  if (!good) {
    throw CommandError(source +
                       ": \"problem\" is not {\"name\": ..., \"parameters\": "
                       "{...}}");
  }
  choice.Name = problem["name"].get<std::string>();
  if (problem.contains("parameters")) {
    for (const auto& [key, value] : problem["parameters"].items()) {
      if (!value.is_string()) {
        throw CommandError(source + ": the problem's parameter '" + key +
                           "' is not a text");
      }
      choice.Sets.push_back(key + "=" + value.get<std::string>());
    }
  }
  return choice;
}

std::string DescribeChoice(const ProblemChoice& choice) {
  std::string text = choice.Name.empty() ? DefaultProblemName() : choice.Name;
  std::string sets;
  for (const std::string& set : choice.Sets) {
    sets += (sets.empty() ? "" : ", ") + set;
  }
  return sets.empty() ? text : text + " (" + sets + ")";
}

}  // namespace kelvra
