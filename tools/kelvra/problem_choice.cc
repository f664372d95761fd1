#include "tools/kelvra/problem_choice.h"

#include <memory>

#include "kernel/fatal.h"
#include "kernel/registry.h"
#include "tools/kelvra/errors.h"

namespace kelvra {
namespace {

std::unique_ptr<Problem> Instance;
ChosenProblem Chosen;
bool AnyChosen = false;

}  // namespace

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
  if (MakeProblem(name) == nullptr) {
    std::string error;
    SetUpProblem(name, {}, error);
    throw UsageError("--problem: " + error);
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
  Chosen = ChosenProblem{Instance.get(), name, settings};
  AnyChosen = true;
  return Chosen;
}

const ChosenProblem* CurrentChoice() { return AnyChosen ? &Chosen : nullptr; }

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
  const ProblemSettings defaults = chosen.Instance->DefaultSettings();
  for (const auto& [key, value] : chosen.Settings) {
    // The settings of ADFs at their defaults are left out, so that the
    // record of a run without ADFs is what it was before there were any.
    if (key.rfind("adf-", 0) == 0 && defaults.at(key) == value) continue;
    parameters[key] = value;
  }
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
