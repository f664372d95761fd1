#ifndef GP_PROBLEMS_BENCHMARKS_BOOLEAN_H_
#define GP_PROBLEMS_BENCHMARKS_BOOLEAN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "problems/tables.h"

// The Boolean problems: the 6- and 11-multiplexer and even-3, -4 and -5
// parity. Their cases are every assignment of the k inputs, 64 of them to a
// machine word: bit b of word w is case 64 w + b, and in case i input j is
// bit j of i. Their functions come from the Boolean table (problems/tables.h).

namespace benchmarks {

struct BoolDefinition {
  const char* Name;
  const char* Summary;
  std::vector<std::string> Inputs;  // the terminals, input 0 first
  std::vector<BoolOp> Functions;
  bool (*Target)(std::uint32_t assignment);  // bit j: input j
};

// multiplexer-6, multiplexer-11, even-3-parity, even-4-parity,
// even-5-parity.
const std::vector<BoolDefinition>& BooleanProblems();
const BoolDefinition* FindBooleanProblem(const std::string& name);

// All 2^k cases of a problem with k inputs, packed.
struct BoolCases {
  std::size_t Inputs = 0;
  std::size_t Cases = 0;                  // 2^Inputs
  std::size_t Words = 0;                  // ceil(Cases / 64)
  std::vector<std::uint64_t> InputWords;  // input j: words [j*Words, ...)
  std::vector<std::uint64_t> TargetWords;
  std::uint64_t LastMask = 0;  // the bits of the last word that are cases
};

BoolCases MakeBoolCases(const BoolDefinition& definition);

}  // namespace benchmarks

#endif  // GP_PROBLEMS_BENCHMARKS_BOOLEAN_H_
