#include "problem/problem.h"
#include "tools/kelvra/cases.h"

namespace kelvra {

CaseTable BuiltInCases(const Gene& root) {
  // What one case may cost, as the problem's fitness measure counts it.
  constexpr std::uint32_t MaxCaseError = 100;
  CaseTable table;
  for (int i = 0; i < FitnessCases; ++i) {
    CurrentX = CaseInputs[i];
    const std::uint32_t output = EvaluateHook(root);
    const std::uint32_t target = CaseTargets[i];
    std::uint32_t error = target > output ? target - output : output - target;
    if (error > MaxCaseError) error = MaxCaseError;
    table.Rows.push_back({CaseInputs[i], output, target, error});
  }
  table.Note = "error: the distance of output and target, at most " +
               std::to_string(MaxCaseError) +
               "; fitness: " + std::to_string(PerfectFitness) +
               " less the sum of the errors";
  return table;
}

}  // namespace kelvra
