// Fuzz target for the problem a kelvra command is given: --problem NAME and
// its --problem-set KEY=VALUE texts, set up from the registry (the problems
// that come with the kernel and the test problems). The input is split at
// zero bytes: the first piece is the name, the others are settings. Set-up
// must either succeed, every key given holding the last value given for
// it, or be refused with a message saying why.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/registry.h"
#include "problems/builtin.h"
#include "problems/test_problems.h"
#include "tests/fuzz/pieces.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "fuzz_problem_settings: %s for '%s'\n", what,
               text.c_str());
  std::abort();
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const bool registered = [] {
    if (ProblemNames().empty()) {
      RegisterBuiltInProblems();
      RegisterTestProblems();
    }
    return true;
  }();
  (void)registered;
  const std::vector<std::string> pieces = PiecesOf(data, size);
  const std::string name = pieces[0];
  const std::vector<std::string> settings(pieces.begin() + 1, pieces.end());
  std::string error;
  ProblemSettings values;
  const auto problem = SetUpProblem(name, settings, error, &values);
  if (problem == nullptr) {
    const bool explained = StartsWith(error, "no problem '") ||
                           StartsWith(error, "--problem-set '") ||
                           StartsWith(error, name + ": ");
    if (!explained) Fail("refused without a reason", error);
    return 0;
  }
  if (!error.empty()) Fail("set up with a message", error);
  if (problem->Name != name) Fail("set up under another name", name);
  for (const std::string& setting : settings) {
    const std::size_t equals = setting.find('=');
    const std::string key = setting.substr(0, equals);
    std::string last;
    for (const std::string& other : settings) {
      if (other.substr(0, other.find('=')) == key) {
        last = other.substr(other.find('=') + 1);
      }
    }
    if (values[key] != last) Fail("a setting lost", setting);
  }
  if (problem->CaseCount() == 0) Fail("set up without cases", name);
  return 0;
}
