#include "tools/kelvra/formats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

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
  if (const std::optional<LinearScale> scale = ScaleOfProgram(root)) {
    return ScaledFormula(root, *scale);
  }
  std::string out;
  Write(root, out);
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

std::optional<LinearScale> ScaleOfProgram(const Gene& root) {
  CaseProblem<ValueType::Real>* problem = ScalingProblem();
  if (problem == nullptr) return std::nullopt;
  return problem->ScaleOf(root);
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

}  // namespace kelvra
