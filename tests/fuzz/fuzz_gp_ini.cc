// Fuzzes the gp.ini reader: any text is either read into seven values that
// survive a write and a second read unchanged, or refused with a gp.ini
// message that leaves the parameters as they were.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "params/variables.h"

namespace {

constexpr std::uint32_t GPVariables::*Fields[] = {
    &GPVariables::PopulationSize, &GPVariables::Generations,
    &GPVariables::ADFs,           &GPVariables::CreationType,
    &GPVariables::Evaluations,    &GPVariables::MaxFitness,
    &GPVariables::MaxCreation,    &GPVariables::MaxCrossover,
    &GPVariables::Mutation,       &GPVariables::MaxSumFitness};

bool Same(const GPVariables& a, const GPVariables& b) {
  for (auto field : Fields) {
    if (a.*field != b.*field) return false;
  }
  return true;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_gp_ini: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  GPVariables parameters = GPVariables::WithDefaults(500, 51);
  const GPVariables before = parameters;
  const std::string problem = ParseParameters(in, parameters);
  if (!problem.empty()) {
    if (!StartsWith(problem, "gp.ini: ")) Fail("refusal without gp.ini");
    if (!Same(parameters, before)) Fail("a refused file changed the values");
    return 0;
  }
  parameters.Derive();
  const std::string refusal = CheckParameters(parameters);
  if (!refusal.empty() && !StartsWith(refusal, "gp.ini: ")) {
    Fail("check refusal without gp.ini");
  }

  // What was read writes out and reads back the same.
  std::ostringstream out;
  out << DefaultIniComment << '\n';
  parameters.Write(out);
  std::istringstream again(out.str());
  GPVariables reread = GPVariables::WithDefaults(500, 51);
  if (!ParseParameters(again, reread).empty()) Fail("written file refused");
  reread.Derive();
  if (!Same(reread, parameters)) Fail("written file reads back different");
  if (CheckParameters(reread) != refusal) Fail("check differs on reread");
  return 0;
}
