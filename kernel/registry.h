#ifndef GP_KERNEL_REGISTRY_H_
#define GP_KERNEL_REGISTRY_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/problem.h"

// The problems a program knows, by name. A program registers each of its
// problems once, before it starts its work (problems/builtin.h registers
// the ones that come with the kernel):
//
//   RegisterProblem("my-problem", [] { return std::make_unique<Mine>(); });
//
// The first problem registered is the default.

using ProblemMaker = std::function<std::unique_ptr<Problem>()>;

// Adds `make` under `name`. Ends the process through FatalError when the
// name is taken, empty, or holds other than lower-case letters, digits, '-',
// '_' and '.'.
void RegisterProblem(const std::string& name, ProblemMaker make);

// The names registered, in the order they were.
std::vector<std::string> ProblemNames();

// The name of the default problem: the first registered ("" when none).
std::string DefaultProblemName();

// A new problem of that name, not yet set up; null when none is registered
// under it.
std::unique_ptr<Problem> MakeProblem(const std::string& name);

// A new problem of that name, set up with its defaults overridden by
// `given` ("KEY=VALUE" each, later ones winning). Returns null and says why
// in `error` for an unknown name (listing the names), an unknown key or a
// malformed setting (listing the keys), settings the problem refuses, and
// a problem set up with no functions or no terminals (no variables and no
// constants), which no program could be drawn from.
// `settings`, when given, receives every parameter's value, but that of a
// parameter RecordedOnlyIfSet at its default.
std::unique_ptr<Problem> SetUpProblem(const std::string& name,
                                      const std::vector<std::string>& given,
                                      std::string& error,
                                      ProblemSettings* settings = nullptr);

// Forgets every problem. For tests.
void ClearProblems();

#endif  // GP_KERNEL_REGISTRY_H_
