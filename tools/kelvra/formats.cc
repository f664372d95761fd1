#include "tools/kelvra/formats.h"

#include <cstdint>
#include <string>

#include "kernel/gene.h"

namespace kelvra {
namespace {

// Binding strength of a node's text: sums and differences bind loosest,
// products tighter, the variable, constants and calls tightest.
enum Binding { Additive = 1, Multiplicative = 2, Atom = 3 };

constexpr std::uint32_t Multiply = 1, Add = 2, Subtract = 3, Divide = 4,
                        TerminalX = 5;

bool HasTwoArguments(const Gene& node) {
  return node.IsFunction() && node.Argument(0).End() != node.End();
}

Binding BindingOf(const Gene& node) {
  if (node.Value == TerminalX || !HasTwoArguments(node)) return Atom;
  switch (node.Value) {
    case Add:
    case Subtract:
      return Additive;
    case Multiply:
      return Multiplicative;
    default:
      return Atom;
  }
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
  if (node.Value == TerminalX) {  // X whatever it carries
    out += 'X';
    return;
  }
  if (!HasTwoArguments(node)) {
    out += '0';
    return;
  }
  const Gene& first = node.Argument(0);
  const Gene& second = *first.End();
  switch (node.Value) {
    case Add:  // a + (b - c) is a + b - c in wrapping arithmetic
      WriteOperand(first, Additive, out);
      out += " + ";
      WriteOperand(second, Additive, out);
      return;
    case Subtract:  // a - (b + c) and a - (b - c) keep their brackets
      WriteOperand(first, Additive, out);
      out += " - ";
      WriteOperand(second, Multiplicative, out);
      return;
    case Multiply:
      WriteOperand(first, Multiplicative, out);
      out += " * ";
      WriteOperand(second, Multiplicative, out);
      return;
    case Divide:
      out += "pdiv(";
      Write(first, out);
      out += ", ";
      Write(second, out);
      out += ')';
      return;
    default:
      out += '0';
  }
}

}  // namespace

std::string InfixForm(const Gene& root) {
  std::string out;
  Write(root, out);
  return out;
}

}  // namespace kelvra
