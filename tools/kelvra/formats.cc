#include "tools/kelvra/formats.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/fitness.h"
#include "kernel/gene.h"
#include "kernel/primitives.h"
#include "kernel/problem.h"
#include "tools/kelvra/besttrees.h"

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
  if (double constant = 0; ConstantValue(value, constant)) {
    const std::string text = NumberText(constant);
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

// Reads the infix form by recursive descent, one rule per binding strength,
// writing the prefix form of what it has read.
class InfixReader {
 public:
  InfixReader(const std::string& text, const Primitives& primitives)
      : text_(text) {
    const Problem& problem = TheProblem();
    for (std::size_t i = 0; i < problem.Functions.size(); ++i) {
      const Primitive& function = problem.Functions[i];
      const std::uint32_t value = static_cast<std::uint32_t>(i + 1);
      if (!primitives.IsFunction(value)) continue;
      if (Infix(&function)) {
        (function.Infix == Notation::Product ? products_ : sums_)
            .push_back(&function);
      } else {
        calls_.push_back(&function);
      }
    }
    for (std::size_t i = 0; i < problem.Terminals.size(); ++i) {
      const std::uint32_t value =
          static_cast<std::uint32_t>(problem.Functions.size() + i + 1);
      if (primitives.IsTerminal(value)) {
        terminals_.push_back(problem.Terminals[i].Token);
      }
    }
    primitives_ = &primitives;
  }

  std::string Read() {
    std::string program = Sum(0);
    Blanks();
    if (at_ != text_.size()) {
      Fail(at_, "expected " + OperatorList() +
                    " or the end of the formula, found " + Found(at_));
    }
    return "( " + program + " )";
  }

 private:
  // Deeper brackets than a tree may be deep are refused before they
  // exhaust the stack.
  static constexpr std::uint32_t MaxNesting = MaxReadDepth;

  [[noreturn]] void Fail(std::size_t at, const std::string& problem) const {
    throw ProgramError(at + 1, problem);
  }

  void Blanks() {
    while (at_ < text_.size() &&
           std::isspace(static_cast<unsigned char>(text_[at_])) != 0) {
      ++at_;
    }
  }

  bool Ahead(std::string_view token) const {
    return !token.empty() && text_.compare(at_, token.size(), token) == 0;
  }

  bool Take(char c) {
    Blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  // What stands at `at`, quoted up to the next blank or bracket.
  std::string Found(std::size_t at) const {
    if (at >= text_.size()) return "the end of the formula";
    std::size_t end = at + 1;
    while (end < text_.size() && end - at < 24 &&
           std::isspace(static_cast<unsigned char>(text_[end])) == 0 &&
           text_[end] != '(' && text_[end] != ')' && text_[end] != ',') {
      ++end;
    }
    return "'" + text_.substr(at, end - at) + "'";
  }

  std::string OperatorList() const {
    std::string list;
    for (const Primitive* f : sums_) list += " " + f->Token;
    for (const Primitive* f : products_) list += " " + f->Token;
    return list.empty() ? "no operator"
                        : "an operator (" + list.substr(1) + ")";
  }

  // The longest operator of `among` that stands here, or null.
  const Primitive* OperatorHere(const std::vector<const Primitive*>& among) {
    Blanks();
    const Primitive* longest = nullptr;
    for (const Primitive* f : among) {
      if (Ahead(f->Token) &&
          (longest == nullptr || f->Token.size() > longest->Token.size())) {
        longest = f;
      }
    }
    if (longest != nullptr) at_ += longest->Token.size();
    return longest;
  }

  std::string Sum(std::uint32_t nesting) {
    std::string left = Product(nesting);
    while (const Primitive* f = OperatorHere(sums_)) {
      left = "( " + f->Token + " " + left + " " + Product(nesting) + " )";
    }
    return left;
  }

  std::string Product(std::uint32_t nesting) {
    std::string left = Operand(nesting);
    while (const Primitive* f = OperatorHere(products_)) {
      left = "( " + f->Token + " " + left + " " + Operand(nesting) + " )";
    }
    return left;
  }

  // The length of the number that stands here, or 0.
  std::size_t NumberHere() const {
    std::size_t end = at_;
    if (end < text_.size() && text_[end] == '-') ++end;
    const std::size_t digits = end;
    while (end < text_.size() &&
           (std::isdigit(static_cast<unsigned char>(text_[end])) != 0 ||
            text_[end] == '.')) {
      ++end;
    }
    if (end == digits) return 0;
    if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
      std::size_t exponent = end + 1;
      if (exponent < text_.size() &&
          (text_[exponent] == '+' || text_[exponent] == '-')) {
        ++exponent;
      }
      const std::size_t first = exponent;
      while (exponent < text_.size() &&
             std::isdigit(static_cast<unsigned char>(text_[exponent])) != 0) {
        ++exponent;
      }
      if (exponent > first) end = exponent;
    }
    return end - at_;
  }

  std::string Operand(std::uint32_t nesting) {
    Blanks();
    const std::size_t start = at_;
    if (nesting >= MaxNesting) {
      Fail(start, "the formula nests deeper than " +
                      std::to_string(MaxNesting) + " levels");
    }
    if (Take('(')) {
      std::string inner = Sum(nesting + 1);
      if (!Take(')')) {
        Fail(at_, "expected ')' closing the '(' opened at column " +
                      std::to_string(start + 1) + ", found " + Found(at_));
      }
      return inner;
    }
    if (const std::size_t length = NumberHere(); length > 0) {
      const std::string number = text_.substr(at_, length);
      std::uint32_t value = 0;
      if (!primitives_->ConstantOf(number, value)) {
        Fail(start, "'" + number + "' is not a constant of this problem");
      }
      at_ += length;
      return number;
    }
    // The longest call name followed by '(', else the longest terminal.
    const Primitive* call = nullptr;
    for (const Primitive* f : calls_) {
      if (!Ahead(f->Name)) continue;
      std::size_t after = at_ + f->Name.size();
      while (after < text_.size() &&
             std::isspace(static_cast<unsigned char>(text_[after])) != 0) {
        ++after;
      }
      if (after < text_.size() && text_[after] == '(' &&
          (call == nullptr || f->Name.size() > call->Name.size())) {
        call = f;
      }
    }
    const std::string* terminal = nullptr;
    for (const std::string& token : terminals_) {
      if (Ahead(token) &&
          (terminal == nullptr || token.size() > terminal->size())) {
        terminal = &token;
      }
    }
    if (call != nullptr &&
        (terminal == nullptr || call->Name.size() >= terminal->size())) {
      return Call(*call, nesting);
    }
    if (terminal != nullptr) {
      at_ += terminal->size();
      return *terminal;
    }
    std::string expected = "expected a terminal (";
    const char* separator = "";
    for (const std::string& token : terminals_) {
      expected += separator + token;
      separator = " ";
    }
    expected += ")";
    if (!calls_.empty()) {
      expected += ", a call (";
      separator = "";
      for (const Primitive* f : calls_) {
        expected += separator + f->Name;
        separator = " ";
      }
      expected += ")";
    }
    if (primitives_->Constants > 0) expected += ", a constant";
    Fail(start, expected + " or '(', found " + Found(start));
  }

  // A call of a function named `named` here: its name, '(' and its
  // arguments, separated by commas, then ')'.
  std::string Call(const Primitive& named, std::uint32_t nesting) {
    const std::size_t start = at_;
    at_ += named.Name.size();
    Take('(');
    std::vector<std::string> arguments;
    if (!Take(')')) {
      while (true) {
        arguments.push_back(Sum(nesting + 1));
        if (Take(')')) break;
        if (!Take(',')) {
          Fail(at_, "expected ',' or ')' in the call of '" + named.Name +
                        "' opened at column " + std::to_string(start + 1) +
                        ", found " + Found(at_));
        }
      }
    }
    for (const Primitive* f : calls_) {
      if (f->Name == named.Name && f->Arity == arguments.size()) {
        std::string out = "( " + f->Token;
        for (const std::string& a : arguments) out += " " + a;
        return out + " )";
      }
    }
    Fail(start, "'" + named.Name + "' takes " + std::to_string(named.Arity) +
                    " arguments, given " + std::to_string(arguments.size()));
  }

  const std::string& text_;
  const Primitives* primitives_ = nullptr;
  std::size_t at_ = 0;
  std::vector<const Primitive*> sums_, products_, calls_;
  std::vector<std::string> terminals_;
};

}  // namespace

std::string InfixForm(const Gene& root) {
  const Problem& problem = TheProblem();
  const std::optional<LinearScale> scale = ScaleOfProgram(root);
  std::string out;
  const auto result = [&] {
    if (scale) {
      out += ScaledFormula(root, *scale);
    } else {
      Write(root, out);
    }
  };
  if (problem.ADFs == 0) {
    result();
    return out;
  }
  const std::vector<const Gene*> trees = problem.TreesOf(root);
  out += "result: ";
  result();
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

std::string ScaledFormula(const Gene& root, const LinearScale& scale) {
  const auto number = [](double value) {
    const std::string text = NumberText(value);
    return text[0] == '-' ? "(" + text + ")" : text;
  };
  if (scale.B == 0) return number(scale.A);
  std::string out = scale.A == 0 ? "" : number(scale.A);
  if (scale.B == 1) {
    if (!out.empty()) out += " + ";
    Write(root, out);
  } else if (scale.B == -1) {
    out += out.empty() ? "-" : " - ";
    WriteOperand(root, Atom, out);
  } else {
    if (!out.empty()) out += " + ";
    out += number(scale.B) + " * ";
    WriteOperand(root, Multiplicative, out);
  }
  return out;
}

CaseProblem<ValueType::Real>* ScalingProblem() {
  Problem* problem = ActiveProblem();
  auto* real = dynamic_cast<CaseProblem<ValueType::Real>*>(problem);
  return real != nullptr && real->LinearScaling ? real : nullptr;
}

bool HistoryGivesFit(const Problem& problem) {
  const auto* real =
      dynamic_cast<const CaseProblem<ValueType::Real>*>(&problem);
  if (real == nullptr) return false;
  switch (real->Measuring) {
    case CaseMeasure::MeanSquareError:
    case CaseMeasure::RootMeanSquareError:
    case CaseMeasure::NormalisedMeanSquareError:
    case CaseMeasure::RSquared:
      return true;
    case CaseMeasure::SumOfErrors:
    case CaseMeasure::Hits:
    case CaseMeasure::IdealLessErrors:
      break;
  }
  return real->LinearScaling;
}

std::optional<LinearScale> ScaleOfProgram(const Gene& root) {
  CaseProblem<ValueType::Real>* problem = ScalingProblem();
  if (problem == nullptr) return std::nullopt;
  return problem->ShownScale(root);
}

FitQuality QualityOf(const std::vector<double>& outputs,
                     const std::vector<double>& targets) {
  FitQuality quality;
  const std::size_t n = std::min(outputs.size(), targets.size());
  if (n == 0) return quality;
  double mean = 0;
  for (std::size_t i = 0; i < n; ++i) mean += targets[i];
  mean /= static_cast<double>(n);
  double squares = 0, deviations = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double error = CaseErrorOf(outputs[i], targets[i], 1e15, 0);
    squares += error * error;
    deviations += (targets[i] - mean) * (targets[i] - mean);
  }
  const double mse = squares / static_cast<double>(n);
  double variance = deviations / static_cast<double>(n);
  if (!(variance > 0)) variance = 1;
  quality.Rmse = std::sqrt(mse);
  quality.Nmse = mse / variance;
  quality.R2 = 1 - quality.Nmse;
  return quality;
}

std::optional<FitQuality> ProgramQuality(const Gene& root, bool test) {
  auto* problem = dynamic_cast<CaseProblem<ValueType::Real>*>(ActiveProblem());
  if (problem == nullptr ||
      (test ? problem->TestCaseCount() : problem->CaseCount()) == 0) {
    return std::nullopt;
  }
  return QualityOf(problem->Outputs(root, test), problem->CaseTargets(test));
}

std::string PrefixOfInfix(const std::string& text,
                          const Primitives& primitives) {
  return InfixReader(text, primitives).Read();
}

OwnedTree ParseInfix(const std::string& text, const Primitives& primitives) {
  const std::string prefix = PrefixOfInfix(text, primitives);
  try {
    return ParsePrefix(prefix, primitives);
  } catch (const ProgramError& e) {
    // Only a tree too deep is left to refuse; it has no one column.
    throw ProgramError(1, e.what());
  }
}

}  // namespace kelvra
