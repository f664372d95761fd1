#include "kernel/registry.h"

#include <utility>

#include "kernel/fatal.h"

namespace {

struct Entry {
  std::string Name;
  ProblemMaker Make;
};

std::vector<Entry>& Entries() {
  static std::vector<Entry> entries;
  return entries;
}

const Entry* Find(const std::string& name) {
  for (const Entry& entry : Entries()) {
    if (entry.Name == name) return &entry;
  }
  return nullptr;
}

bool GoodName(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool good = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    if (!good) return false;
  }
  return true;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ", ";
    text += word;
  }
  return text.empty() ? "none" : text;
}

}  // namespace

void RegisterProblem(const std::string& name, ProblemMaker make) {
  if (!GoodName(name)) {
    FatalError("RegisterProblem: '" + Printable(name) +
               "' is not a problem name (lower-case letters, digits, '-', "
               "'_' and '.')");
  }
  if (Find(name) != nullptr) {
    FatalError("RegisterProblem: a problem '" + name + "' is registered");
  }
  Entries().push_back({name, std::move(make)});
}

std::vector<std::string> ProblemNames() {
  std::vector<std::string> names;
  for (const Entry& entry : Entries()) names.push_back(entry.Name);
  return names;
}

std::string DefaultProblemName() {
  return Entries().empty() ? std::string() : Entries().front().Name;
}

std::unique_ptr<Problem> MakeProblem(const std::string& name) {
  const Entry* entry = Find(name);
  if (entry == nullptr) return nullptr;
  std::unique_ptr<Problem> problem = entry->Make();
  if (problem != nullptr) problem->Name = name;
  return problem;
}

std::unique_ptr<Problem> SetUpProblem(const std::string& name,
                                      const std::vector<std::string>& given,
                                      std::string& error,
                                      ProblemSettings* settings) {
  std::unique_ptr<Problem> problem = MakeProblem(name);
  if (problem == nullptr) {
    error = "no problem '" + Printable(name) + "'; the problems are " +
            Joined(ProblemNames());
    return nullptr;
  }
  ProblemSettings values = problem->DefaultSettings();
  std::vector<std::string> keys;
  for (const ProblemParameter& parameter : problem->Parameters) {
    keys.push_back(parameter.Key);
  }
  for (const std::string& setting : given) {
    const std::size_t equals = setting.find('=');
    const std::string key = setting.substr(0, equals);
    if (equals == std::string::npos || values.count(key) == 0) {
      error =
          "--problem-set '" + Printable(setting) + "': " +
          (equals == std::string::npos ? "expected KEY=VALUE"
                                       : "no key '" + Printable(key) + "'") +
          "; the keys of " + name + " are " + Joined(keys);
      return nullptr;
    }
    values[key] = setting.substr(equals + 1);
  }
  error = problem->SetUp(values);
  if (error.empty() && problem->Functions.empty()) {
    error = "the problem has no functions; a program needs at least one";
  }
  if (error.empty() && problem->Terminals.empty() &&
      problem->ConstantRange == 0) {
    error =
        "the problem has no terminals (no variables and no constants); a "
        "program needs at least one";
  }
  if (error.empty()) error = problem->ReadADFSettings(values);
  if (!error.empty()) {
    error = name + ": " + error;
    return nullptr;
  }
  problem->CompleteSettings(values);
  for (const ProblemParameter& parameter : problem->Parameters) {
    if (parameter.RecordedOnlyIfSet &&
        values[parameter.Key] == parameter.Default) {
      values.erase(parameter.Key);
    }
  }
  if (settings != nullptr) *settings = values;
  return problem;
}

void ClearProblems() { Entries().clear(); }
