#include "problems/benchmarks/boolean.h"

#include <algorithm>
#include <bitset>

namespace benchmarks {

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

}  // namespace benchmarks
