#include "tests/kelvra_call.h"

#include <stdlib.h>

#include <iostream>
#include <sstream>

#include "kernel/registry.h"
#include "problems/benchmarks/classic.h"
#include "problems/builtin.h"
#include "tools/kelvra/commands.h"

KelvraOutcome CallKelvra(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {"kelvra"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::ostringstream out, err;
  std::streambuf* const oldOut = std::cout.rdbuf(out.rdbuf());
  std::streambuf* const oldErr = std::cerr.rdbuf(err.rdbuf());
  // As the kelvra program, with the problems that come with it.
  if (ProblemNames().empty()) {
    RegisterBuiltInProblems();
    benchmarks::RegisterBenchmarkProblems();
  }
  const int status =
      kelvra::KelvraMain(static_cast<int>(words.size()), argv.data());
  std::cout.rdbuf(oldOut);
  std::cerr.rdbuf(oldErr);
  return {status, out.str(), err.str()};
}

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value)
    : name_(name) {
  const char* previous = getenv(name);
  had_ = previous != nullptr;
  if (had_) previous_ = previous;
  setenv(name, value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (had_) {
    setenv(name_.c_str(), previous_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}
