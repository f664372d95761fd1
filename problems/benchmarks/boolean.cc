#include "problems/benchmarks/boolean.h"

#include <algorithm>
#include <bitset>

namespace benchmarks {

const std::vector<BoolPrimitive>& BoolFunctions() {
  static const std::vector<BoolPrimitive> functions = {
      {BoolOp::And, "AND", 2},   {BoolOp::Or, "OR", 2},
      {BoolOp::Not, "NOT", 1},   {BoolOp::If, "IF", 3},
      {BoolOp::Nand, "NAND", 2}, {BoolOp::Nor, "NOR", 2},
  };
  return functions;
}

int BoolArity(BoolOp op) {
  switch (op) {
    case BoolOp::Input:
    case BoolOp::False:
      return 0;
    case BoolOp::Not:
      return 1;
    case BoolOp::If:
      return 3;
    default:
      return 2;
  }
}

namespace {

std::vector<std::string> Names(const char* prefix, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back(prefix + std::to_string(i));
  }
  return names;
}

// The multiplexer with `address` address bits (inputs 0 ... address-1, A0
// lowest) and 2^address data bits after them.
template <int Address>
bool Multiplexer(std::uint32_t assignment) {
  const std::uint32_t a = assignment & ((1u << Address) - 1);
  return (assignment >> (Address + a)) & 1u;
}

bool EvenParity(std::uint32_t assignment) {
  return std::bitset<32>(assignment).count() % 2 == 0;
}

std::vector<std::string> MultiplexerInputs(int address) {
  std::vector<std::string> inputs = Names("A", address);
  const std::vector<std::string> data = Names("D", 1 << address);
  inputs.insert(inputs.end(), data.begin(), data.end());
  return inputs;
}

}  // namespace

const std::vector<BoolDefinition>& BooleanProblems() {
  using B = BoolOp;
  static const std::vector<BoolDefinition> problems = {
      {"multiplexer-6",
       "the data bit D0-D3 chosen by address bits A0 A1",
       MultiplexerInputs(2),
       {B::And, B::Or, B::Not, B::If},
       Multiplexer<2>},
      {"multiplexer-11",
       "the data bit D0-D7 chosen by address bits A0-A2",
       MultiplexerInputs(3),
       {B::And, B::Or, B::Not, B::If},
       Multiplexer<3>},
      {"even-3-parity",
       "true when an even number of D0-D2 are true",
       Names("D", 3),
       {B::And, B::Or, B::Nand, B::Nor},
       EvenParity},
      {"even-4-parity",
       "true when an even number of D0-D3 are true",
       Names("D", 4),
       {B::And, B::Or, B::Nand, B::Nor},
       EvenParity},
      {"even-5-parity",
       "true when an even number of D0-D4 are true",
       Names("D", 5),
       {B::And, B::Or, B::Nand, B::Nor},
       EvenParity},
  };
  return problems;
}

const BoolDefinition* FindBooleanProblem(const std::string& name) {
  for (const BoolDefinition& definition : BooleanProblems()) {
    if (name == definition.Name) return &definition;
  }
  return nullptr;
}

BoolCases MakeBoolCases(const BoolDefinition& definition) {
  BoolCases cases;
  cases.Inputs = definition.Inputs.size();
  cases.Cases = std::size_t{1} << cases.Inputs;
  cases.Words = (cases.Cases + 63) / 64;
  cases.InputWords.assign(cases.Inputs * cases.Words, 0);
  cases.TargetWords.assign(cases.Words, 0);
  for (std::size_t i = 0; i < cases.Cases; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    for (std::size_t j = 0; j < cases.Inputs; ++j) {
      if ((i >> j) & 1) cases.InputWords[j * cases.Words + i / 64] |= bit;
    }
    if (definition.Target(static_cast<std::uint32_t>(i))) {
      cases.TargetWords[i / 64] |= bit;
    }
  }
  const std::size_t tail = cases.Cases % 64;
  cases.LastMask =
      tail == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << tail) - 1;
  return cases;
}

const std::vector<std::uint64_t>& BoolEvaluator::Outputs(
    const std::vector<BoolInstr>& program, const BoolCases& cases) {
  const std::size_t n = cases.Words;
  std::size_t height = 0, most = 0;
  for (const BoolInstr& instr : program) {
    height = height + 1 - static_cast<std::size_t>(BoolArity(instr.Op));
    most = std::max(most, height);
  }
  stack_.resize(most * n);
  std::uint64_t* top = stack_.data();  // the next free buffer
  for (const BoolInstr& instr : program) {
    std::uint64_t* a = top - BoolArity(instr.Op) * static_cast<long>(n);
    const std::uint64_t* b = a + n;
    const std::uint64_t* c = b + n;
    switch (instr.Op) {
      case BoolOp::Input: {
        const std::uint64_t* input = cases.InputWords.data() + instr.Input * n;
        std::copy(input, input + n, top);
        a = top;
        break;
      }
      case BoolOp::And:
        for (std::size_t i = 0; i < n; ++i) a[i] &= b[i];
        break;
      case BoolOp::Or:
        for (std::size_t i = 0; i < n; ++i) a[i] |= b[i];
        break;
      case BoolOp::Not:
        for (std::size_t i = 0; i < n; ++i) a[i] = ~a[i];
        break;
      case BoolOp::If:
        for (std::size_t i = 0; i < n; ++i) {
          a[i] = (a[i] & b[i]) | (~a[i] & c[i]);
        }
        break;
      case BoolOp::Nand:
        for (std::size_t i = 0; i < n; ++i) a[i] = ~(a[i] & b[i]);
        break;
      case BoolOp::Nor:
        for (std::size_t i = 0; i < n; ++i) a[i] = ~(a[i] | b[i]);
        break;
      case BoolOp::False:
        std::fill(top, top + n, std::uint64_t{0});
        a = top;
        break;
    }
    top = a + n;
  }
  out_.assign(stack_.begin(), stack_.begin() + static_cast<long>(n));
  return out_;
}

std::size_t BoolEvaluator::Hits(const std::vector<BoolInstr>& program,
                                const BoolCases& cases) {
  const std::vector<std::uint64_t>& out = Outputs(program, cases);
  std::size_t hits = 0;
  for (std::size_t w = 0; w < cases.Words; ++w) {
    std::uint64_t right = ~(out[w] ^ cases.TargetWords[w]);
    if (w + 1 == cases.Words) right &= cases.LastMask;
    hits += std::bitset<64>(right).count();
  }
  return hits;
}

}  // namespace benchmarks
