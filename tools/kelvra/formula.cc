#include "tools/kelvra/formula.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kernel/case_problem.h"
#include "kernel/fitness.h"
#include "kernel/gene.h"
#include "kernel/primitives.h"
#include "kernel/problem.h"
#include "tools/kelvra/formats.h"

namespace kelvra {
namespace {

// Binding strength of a piece: sums, differences and negative constants
// bind loosest, products tighter, everything else tightest.
enum Binding { Additive = 1, Multiplicative = 2, Atom = 3 };

struct Piece {
  std::string Text;
  Binding Strength = Atom;
  bool Constant = false;
  double Value = 0;
};

// Evaluations handed to a problem that folds a subtree: any budget will do
// for a formula of real values.
constexpr std::uint32_t FoldEvaluations = 400;

class Writer {
 public:
  explicit Writer(FormulaStyle style) : style_(style) {}

  // a + b * the tree: a alone for b = 0, "a + " left out for a = 0, "b * "
  // for b = 1, and a negative b written as a subtraction or a negation of
  // its size.
  Piece WriteScaled(const Gene& root, const LinearScale& scale) {
    if (scale.B == 0) return Number(scale.A);
    const Piece f = Write(root);
    const double size = std::fabs(scale.B);
    const Piece term =
        size == 1 ? f : Operator(Notation::Product, Number(size), f);
    const bool negative = std::signbit(scale.B);
    if (scale.A == 0) {
      if (!negative) return term;
      return {"-" + Bracket(term, Multiplicative), Additive};
    }
    return Operator(negative ? Notation::Difference : Notation::Sum,
                    Number(scale.A), term);
  }

  Piece Write(const Gene& node) {
    const Problem& problem = TheProblem();
    const std::size_t functions = problem.Functions.size();
    const std::uint32_t value = node.Value;
    if (value > functions && value - functions <= problem.Terminals.size()) {
      return {Variable(problem.Terminals[value - functions - 1].Token), Atom};
    }
    if (double constant = 0; ConstantValue(value, constant)) {
      return Number(constant);
    }
    const Primitive* function = FunctionOf(node);
    if (function == nullptr) return Number(0);  // evaluates to 0
    if (!HasVariable(node)) {
      if (const auto folded = Fold(node)) return Number(*folded);
    }
    std::vector<Piece> arguments;
    for (const Gene& a : node.Arguments()) arguments.push_back(Write(a));
    if (function->Arity == 2 && function->Infix != Notation::Call) {
      return Operator(function->Infix, arguments[0], arguments[1]);
    }
    return Call(function->Name, arguments);
  }

 private:
  static const Primitive* FunctionOf(const Gene& node) {
    const Problem& problem = TheProblem();
    if (node.Value < 1 || node.Value > problem.Functions.size()) {
      return nullptr;
    }
    const Primitive& function = problem.Functions[node.Value - 1];
    return node.Arity() == function.Arity ? &function : nullptr;
  }

  static bool HasVariable(const Gene& node) {
    const Problem& problem = TheProblem();
    const std::size_t functions = problem.Functions.size();
    for (const Gene* at = &node; at != node.End(); ++at) {
      if (at->Value > functions &&
          at->Value - functions <= problem.Terminals.size()) {
        return true;
      }
    }
    return false;
  }

  // The value a variable-free subtree takes on every case: of a case
  // problem, on one case of its own; of any other, on its first case.
  static std::optional<double> Fold(const Gene& node) {
    Problem& problem = TheProblem();
    if (auto* cases = dynamic_cast<CaseProblem<ValueType::Real>*>(&problem)) {
      std::vector<CaseProblem<ValueType::Real>::Case> saved = cases->Cases();
      std::vector<CaseProblem<ValueType::Real>::Case> one(1);
      one[0].Inputs.assign(problem.Terminals.size(), 0.0);
      // The subtree's own value: a scale fitted on the one case is no part
      // of it.
      const bool scaling = cases->LinearScaling;
      cases->LinearScaling = false;
      cases->SetCases(std::move(one));
      const std::vector<double> outputs = cases->Outputs(node);
      cases->SetCases(std::move(saved));
      cases->LinearScaling = scaling;
      if (outputs.empty()) return std::nullopt;
      return outputs.front();
    }
    if (problem.CaseCount() == 0) return std::nullopt;
    const Explanation explained = problem.Explain(node, FoldEvaluations);
    if (explained.Cases.empty()) return std::nullopt;
    return explained.Cases.front().Output;
  }

  std::string Variable(const std::string& token) const {
    if (style_ != FormulaStyle::Latex) return token;
    // x0 as x_{0}; other names upright, with _ escaped.
    std::size_t digits = token.size();
    while (digits > 0 && token[digits - 1] >= '0' && token[digits - 1] <= '9') {
      --digits;
    }
    const std::string stem = token.substr(0, digits);
    bool letters = !stem.empty();
    for (char c : stem) {
      letters = letters && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    }
    if (letters && stem.size() == 1) {
      return digits == token.size() ? stem
                                    : stem + "_{" + token.substr(digits) + "}";
    }
    std::string escaped;
    for (char c : token) {
      if (c == '_') escaped += '\\';
      escaped += c;
    }
    return "\\mathrm{" + escaped + "}";
  }

  std::string NumberWords(double value) const {
    if (std::isnan(value)) {
      return style_ == FormulaStyle::Sympy   ? "nan"
             : style_ == FormulaStyle::Latex ? "\\mathrm{NaN}"
                                             : "nan";
    }
    if (std::isinf(value)) {
      const char* sign = value < 0 ? "-" : "";
      return std::string(sign) + (style_ == FormulaStyle::Sympy   ? "oo"
                                  : style_ == FormulaStyle::Latex ? "\\infty"
                                                                  : "inf");
    }
    const std::string text = NumberText(value);
    if (style_ != FormulaStyle::Latex) return text;
    const std::size_t e = text.find('e');
    if (e == std::string::npos) return text;
    std::string exponent = text.substr(e + 1);
    if (!exponent.empty() && exponent[0] == '+') exponent.erase(0, 1);
    return text.substr(0, e) + " \\cdot 10^{" + exponent + "}";
  }

  Piece Number(double value) const {
    Piece piece{NumberWords(value), std::signbit(value) ? Additive : Atom};
    piece.Constant = true;
    piece.Value = value;
    return piece;
  }

  std::string Bracket(const Piece& piece, Binding least) const {
    if (piece.Strength >= least) return piece.Text;
    return style_ == FormulaStyle::Latex ? "\\left(" + piece.Text + "\\right)"
                                         : "(" + piece.Text + ")";
  }

  Piece Operator(Notation notation, const Piece& a, Piece b) const {
    // A negative constant on the right: x + -0.79 is x - 0.79.
    bool negated = false;
    if (notation != Notation::Product && b.Constant && std::signbit(b.Value) &&
        !std::isnan(b.Value)) {
      b = Number(-b.Value);
      negated = true;
    }
    switch (notation) {
      case Notation::Sum:
        return {Bracket(a, Additive) + (negated ? " - " : " + ") +
                    Bracket(b, negated ? Multiplicative : Additive),
                Additive};
      case Notation::Difference:
        return {Bracket(a, Additive) + (negated ? " + " : " - ") +
                    Bracket(b, negated ? Additive : Multiplicative),
                Additive};
      default: {
        const char* times = style_ == FormulaStyle::Latex   ? " \\cdot "
                            : style_ == FormulaStyle::Sympy ? "*"
                                                            : " * ";
        return {Bracket(a, Multiplicative) + times + Bracket(b, Multiplicative),
                Multiplicative};
      }
    }
  }

  Piece Call(const std::string& name, const std::vector<Piece>& arguments) {
    std::string list;
    for (const Piece& a : arguments) {
      list += (list.empty() ? "" : ", ") + a.Text;
    }
    if (style_ == FormulaStyle::Readable)
      return {name + "(" + list + ")", Atom};
    const Piece& a = arguments.front();
    if (style_ == FormulaStyle::Sympy) {
      if (name == "inv") return {"(1/" + Bracket(a, Atom) + ")", Atom};
      if (name == "neg") return {"(-" + Bracket(a, Atom) + ")", Atom};
      if (name == "square") return {"(" + Bracket(a, Atom) + "**2)", Atom};
      if (name == "cube") return {"(" + Bracket(a, Atom) + "**3)", Atom};
      if (name == "expneg") return {"exp(-" + Bracket(a, Atom) + ")", Atom};
      if (name == "aq" && arguments.size() == 2) {
        return {"(" + Bracket(a, Atom) + "/sqrt(1 + " +
                    Bracket(arguments[1], Atom) + "**2))",
                Atom};
      }
      if (name == "pow" && arguments.size() == 2) {
        return {
            "(" + Bracket(a, Atom) + "**" + Bracket(arguments[1], Atom) + ")",
            Atom};
      }
      return {name + "(" + list + ")", Atom};
    }
    const auto group = [](const std::string& text) {
      return "\\left(" + text + "\\right)";
    };
    if (name == "sin" || name == "cos" || name == "tan" || name == "tanh" ||
        name == "exp") {
      return {"\\" + name + group(list), Atom};
    }
    if (name == "sqrt") return {"\\sqrt{" + a.Text + "}", Atom};
    if (name == "inv") return {"\\frac{1}{" + a.Text + "}", Atom};
    if (name == "neg") return {"-" + Bracket(a, Multiplicative), Additive};
    if (name == "square") return {Bracket(a, Atom) + "^{2}", Atom};
    if (name == "cube") return {Bracket(a, Atom) + "^{3}", Atom};
    if (name == "expneg") return {"e^{-" + Bracket(a, Atom) + "}", Atom};
    if (name == "aq" && arguments.size() == 2) {
      return {"\\frac{" + a.Text + "}{\\sqrt{1 + " +
                  Bracket(arguments[1], Atom) + "^{2}}}",
              Atom};
    }
    if (name == "pow" && arguments.size() == 2) {
      return {Bracket(a, Atom) + "^{" + arguments[1].Text + "}", Atom};
    }
    return {"\\operatorname{" + name + "}" + group(list), Atom};
  }

  FormulaStyle style_;
};

}  // namespace

bool FormulasAreReal() { return TheProblem().Type == ValueType::Real; }

std::string FormulaForm(const Gene& root, FormulaStyle style) {
  if (!FormulasAreReal()) return InfixForm(root);
  return FormulaForm(root, style, ScaleOfProgram(root));
}

std::string FormulaForm(const Gene& root, FormulaStyle style,
                        const std::optional<LinearScale>& scale) {
  if (!FormulasAreReal()) return InfixForm(root);
  Writer writer(style);
  return (scale ? writer.WriteScaled(root, *scale) : writer.Write(root)).Text;
}

}  // namespace kelvra
