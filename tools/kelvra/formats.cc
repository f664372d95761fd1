#include "tools/kelvra/formats.h"

#include <cstdint>
#include <vector>

#include "kernel/gene.h"

namespace kelvra {

namespace {

// The node values of the built-in problem.
enum : std::uint32_t {
  Multiply = 1,
  Add = 2,
  Subtract = 3,
  Divide = 4,
  VariableX = 5,
};

// How tightly a written subtree binds: a sum or difference, a product, or
// something that never needs parentheses (X, a call).
enum class Binding { Sum, Product, Atom };

struct Written {
  std::string Text;
  Binding Binds;
};

std::vector<const Gene*> Arguments(const Gene& node) {
  std::vector<const Gene*> arguments;
  for (const Gene* a = node.Child; a != nullptr; a = a->Next) {
    arguments.push_back(a);
  }
  return arguments;
}

Written Write(const Gene& node);

std::string Parenthesised(const Written& w) { return "(" + w.Text + ")"; }

Written Call(const std::string& name, const std::vector<const Gene*>& args) {
  std::string text = name + "(";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text += ", ";
    text += Write(*args[i]).Text;
  }
  return {text + ")", Binding::Atom};
}

Written Write(const Gene& node) {
  const std::vector<const Gene*> args = Arguments(node);
  const std::uint32_t v = node.Value;
  if (args.empty()) {
    if (v == VariableX) return {"X", Binding::Atom};
    return {"node" + std::to_string(v), Binding::Atom};
  }
  const bool binary = args.size() == 2;
  if (binary && v == Divide) return Call("pdiv", args);
  if (!binary || (v != Multiply && v != Add && v != Subtract)) {
    return Call("node" + std::to_string(v), args);
  }
  const Written left = Write(*args[0]);
  const Written right = Write(*args[1]);
  if (v == Multiply) {
    // Products associate; a sum or difference below a product keeps its
    // parentheses on either side.
    const auto side = [](const Written& w) {
      return w.Binds == Binding::Sum ? Parenthesised(w) : w.Text;
    };
    return {side(left) + " * " + side(right), Binding::Product};
  }
  // Under wrapping arithmetic a + (b + c), a + (b - c) and a - (b * c) read
  // without parentheses; only a sum or difference right of a minus needs
  // them. The left side never does.
  const bool guard = v == Subtract && right.Binds == Binding::Sum;
  const std::string rightText = guard ? Parenthesised(right) : right.Text;
  return {left.Text + (v == Add ? " + " : " - ") + rightText, Binding::Sum};
}

}  // namespace

std::string InfixForm(const Gene& root) { return Write(root).Text; }

}  // namespace kelvra
