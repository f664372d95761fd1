#ifndef GP_TOOLS_KELVRA_CASES_H_
#define GP_TOOLS_KELVRA_CASES_H_

// The table of fitness cases that kelvra eval prints. The kernel knows a
// problem only through its fitness measure, so a program tells kelvra how
// to list its problem's cases; without that, eval shows fitness, length and
// depth alone.

#include <cstdint>
#include <string>
#include <vector>

struct Gene;

namespace kelvra {

struct CaseResult {
  std::uint32_t Input;
  std::uint32_t Output;
  std::uint32_t Target;
  std::uint32_t Error;  // what the case costs the fitness
};

struct CaseTable {
  std::vector<CaseResult> Rows;
  std::string Note;  // how the errors make the fitness
};

// Evaluates the program `root` on every fitness case of the problem.
using CaseLister = CaseTable (*)(const Gene& root);

// Installs the lister eval uses (null: none); returns the one before.
CaseLister SetCaseLister(CaseLister lister);
CaseLister CurrentCaseLister();

// The built-in problem's ten cases, x = 0 to 9 (tools/kelvra/builtin_cases.cc,
// linked only with the built-in problem).
CaseTable BuiltInCases(const Gene& root);

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_CASES_H_
