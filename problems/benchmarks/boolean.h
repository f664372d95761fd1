#ifndef GP_PROBLEMS_BENCHMARKS_BOOLEAN_H_
#define GP_PROBLEMS_BENCHMARKS_BOOLEAN_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The Boolean problems: the 6- and 11-multiplexer and even-3, -4 and -5
// parity. Their cases are every assignment of the k inputs, 64 of them to a
// machine word: bit b of word w is case 64 w + b, and in case i input j is
// bit j of i. A program runs one node at a time over all the words.

namespace benchmarks {

// False stands for a node the problem does not know: false on every case.
enum class BoolOp : std::uint8_t { Input, And, Or, Not, If, Nand, Nor, False };

struct BoolPrimitive {
  BoolOp Op;
  const char* Name;  // as programs print it: "AND"
  int Arity;
};

// AND, OR, NOT, IF, NAND, NOR (their names as printed).
const std::vector<BoolPrimitive>& BoolFunctions();
int BoolArity(BoolOp op);

// One instruction in postfix order; Input reads input `Input`.
struct BoolInstr {
  BoolOp Op = BoolOp::Input;
  std::uint32_t Input = 0;
};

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

// Runs postfix programs over packed cases; keeps its buffers between calls.
class BoolEvaluator {
 public:
  // The output words of `program`, Words of them.
  const std::vector<std::uint64_t>& Outputs(
      const std::vector<BoolInstr>& program, const BoolCases& cases);

  // The number of cases the program answers correctly.
  std::size_t Hits(const std::vector<BoolInstr>& program,
                   const BoolCases& cases);

 private:
  std::vector<std::uint64_t> stack_;
  std::vector<std::uint64_t> out_;
};

}  // namespace benchmarks

#endif  // GP_PROBLEMS_BENCHMARKS_BOOLEAN_H_
