#ifndef GP_TOOLS_KELVRA_PROBLEM_CHOICE_H_
#define GP_TOOLS_KELVRA_PROBLEM_CHOICE_H_

// The problem a kelvra command works on (its options --problem NAME,
// default the program's default problem, and --problem-set KEY=VALUE, are
// in commands.h), set up from the registry (kernel/registry.h) and made the
// problem runs use; and how records name it.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/files.h"
#include "kernel/problem.h"

namespace kelvra {

struct ProblemChoice {
  std::string Name;               // empty: the default problem
  std::vector<std::string> Sets;  // KEY=VALUE, in order
};

// The problem in use: its name and every parameter's value.
struct ChosenProblem {
  Problem* Instance = nullptr;
  std::string Name;
  ProblemSettings Settings;
};

// Sets up the problem `choice` names and makes it the one runs use; it
// stays until the next call. Throws UsageError, saying what there is, for
// an unknown name or key and a malformed setting, and CommandError for
// settings the problem refuses (a data file that cannot be read, say).
const ChosenProblem& UseChosenProblem(const ProblemChoice& choice);

// The problem chosen last, null before any.
const ChosenProblem* CurrentChoice();

// The files the problem in use reads: the value of every parameter it
// declares a file (ProblemParameter::File) that is not empty, each "given as
// KEY=". Every command that writes files checks them against its outputs.
std::vector<InputFile> ProblemInputs(const ChosenProblem& chosen);

// The choice that gives `settings` back: every KEY=VALUE that differs from
// the problem's default, in key order.
ProblemChoice ChoiceOf(const ChosenProblem& chosen);

// How records name a problem: {"name": ..., "parameters": {KEY: VALUE},
// "order": "higher" or "lower"}, the order in which fitness is better.
nlohmann::ordered_json ProblemJson(const ChosenProblem& chosen);

// The choice a record's "problem" member describes (the built-in default
// for a record of a program that wrote none). Throws CommandError naming
// `source` when it is not such a member.
ProblemChoice ChoiceFromJson(const nlohmann::json& record,
                             const std::string& source);

// "; did you mean 'NAME'?" for the name of `names` nearest to `word`, when
// one is near enough to be a slip of the keyboard; else "".
std::string Suggestion(const std::string& word,
                       const std::vector<std::string>& names);

// The text a message shows for a problem: "mux6" or "csv (cases=a.csv)".
std::string DescribeChoice(const ProblemChoice& choice);

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_PROBLEM_CHOICE_H_
