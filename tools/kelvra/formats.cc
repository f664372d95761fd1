#include "tools/kelvra/formats.h"

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/fitness.h"
#include "kernel/gene.h"
#include "kernel/primitives.h"
#include "kernel/problem.h"

namespace kelvra {
namespace {

// Binding strength of a node's text: sums and differences bind loosest,
// products tighter, terminals, constants and calls tightest.
enum Binding { Additive = 1, Multiplicative = 2, Atom = 3 };

// The function of node value `value` with as many arguments as `node` has,
// or null.
const Primitive* FunctionOf(const Gene& node) {
  const Problem& problem = TheProblem();
  if (node.Value < 1 || node.Value > problem.Functions.size()) return nullptr;
  const Primitive& function = problem.Functions[node.Value - 1];
  return node.Arity() == function.Arity ? &function : nullptr;
}

bool Infix(const Primitive* function) {
  return function != nullptr && function->Arity == 2 &&
         function->Infix != Notation::Call;
}

Binding BindingOf(const Gene& node) {
  const Primitive* function = FunctionOf(node);
  if (!Infix(function)) return Atom;
  return function->Infix == Notation::Product ? Multiplicative : Additive;
}

void Write(const Gene& node, std::string& out);

// Writes `node`, bracketed when it binds looser than `least`.
void WriteOperand(const Gene& node, Binding least, std::string& out) {
  const bool bracket = BindingOf(node) < least;
  if (bracket) out += '(';
  Write(node, out);
  if (bracket) out += ')';
}

void Write(const Gene& node, std::string& out) {
  const Problem& problem = TheProblem();
  const std::size_t functions = problem.Functions.size();
  const std::uint32_t value = node.Value;
  if (value > functions && value - functions <= problem.Terminals.size()) {
    out +=
        problem.Terminals[value - functions - 1].Token;  // whatever it carries
    return;
  }
  if (value >= ERCBase && value - ERCBase < problem.ConstantRange) {
    const std::string text = NumberText(problem.Constant(value - ERCBase));
    out += text[0] == '-' ? "(" + text + ")" : text;
    return;
  }
  if (problem.ArgumentOf(value) < Problem::MaxADFArguments) {
    out += "ARG" + std::to_string(problem.ArgumentOf(value));
    return;
  }
  const std::uint32_t called = problem.CalledADF(value);
  if (called < problem.ADFs && node.Arity() == problem.ADFArities[called]) {
    out += "ADF" + std::to_string(called);
    if (!node.IsFunction()) return;
    const char* separator = "(";
    for (const Gene& a : node.Arguments()) {
      out += separator;
      Write(a, out);
      separator = ", ";
    }
    out += ')';
    return;
  }
  const Primitive* function = FunctionOf(node);
  if (function == nullptr) {  // evaluates to 0
    out += '0';
    return;
  }
  if (!Infix(function)) {
    out += function->Name + "(";
    const char* separator = "";
    for (const Gene& a : node.Arguments()) {
      out += separator;
      Write(a, out);
      separator = ", ";
    }
    out += ')';
    return;
  }
  const Gene& first = node.Argument(0);
  const Gene& second = *first.End();
  switch (function->Infix) {
    case Notation::Sum:  // a + (b - c) is a + b - c
      WriteOperand(first, Additive, out);
      out += " " + function->Token + " ";
      WriteOperand(second, Additive, out);
      return;
    case Notation::Difference:  // a - (b + c) and a - (b - c) keep brackets
      WriteOperand(first, Additive, out);
      out += " " + function->Token + " ";
      WriteOperand(second, Multiplicative, out);
      return;
    default:
      WriteOperand(first, Multiplicative, out);
      out += " " + function->Token + " ";
      WriteOperand(second, Multiplicative, out);
  }
}

}  // namespace

std::string InfixForm(const Gene& root) {
  const Problem& problem = TheProblem();
  std::string out;
  if (problem.ADFs == 0) {
    Write(root, out);
    return out;
  }
  const std::vector<const Gene*> trees = problem.TreesOf(root);
  out += "result: ";
  Write(root, out);
  for (std::uint32_t i = 0; i < problem.ADFs; ++i) {
    out += "; ADF" + std::to_string(i);
    for (std::uint32_t j = 0; j < problem.ADFArities[i]; ++j) {
      out += (j == 0 ? "(ARG" : ", ARG") + std::to_string(j);
    }
    out += problem.ADFArities[i] > 0 ? ") = " : " = ";
    Write(*trees[i + 1], out);
  }
  return out;
}

}  // namespace kelvra
