#include "python/src/table_problem.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/fitness.h"
#include "kernel/registry.h"

namespace kelvra_python {

namespace {

using Real = CaseProblem<ValueType::Real>;
using Case = Real::Case;

// Shared, so that making a problem copies no cases until SetUp.
std::shared_ptr<const std::vector<Case>> HandedOver =
    std::make_shared<const std::vector<Case>>();

template <typename Apply>
void Map(double* out, const double* a, std::size_t n, Apply apply) {
  for (std::size_t i = 0; i < n; ++i) out[i] = apply(a[i]);
}

void Add(double* out, const double* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = a[0][i] + a[1][i];
}
void Sub(double* out, const double* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = a[0][i] - a[1][i];
}
void Mul(double* out, const double* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = a[0][i] * a[1][i];
}
void Div(double* out, const double* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = a[1][i] == 0 ? 1 : a[0][i] / a[1][i];
  }
}
void Neg(double* out, const double* const* a, std::size_t n) {
  Map(out, a[0], n, [](double v) { return -v; });
}
void Sin(double* out, const double* const* a, std::size_t n) {
  Map(out, a[0], n, [](double v) { return std::sin(v); });
}
void Cos(double* out, const double* const* a, std::size_t n) {
  Map(out, a[0], n, [](double v) { return std::cos(v); });
}
void Exp(double* out, const double* const* a, std::size_t n) {
  Map(out, a[0], n, [](double v) { return std::exp(v); });
}
void Rlog(double* out, const double* const* a, std::size_t n) {
  Map(out, a[0], n,
      [](double v) { return v == 0 ? 0 : std::log(std::fabs(v)); });
}
void Sqrt(double* out, const double* const* a, std::size_t n) {
  Map(out, a[0], n, [](double v) { return std::sqrt(v); });
}
void Square(double* out, const double* const* a, std::size_t n) {
  Map(out, a[0], n, [](double v) { return v * v; });
}

struct TableFunction {
  const char* Name;
  const char* Token;
  std::uint32_t Arity;
  Real::Operation Operation;
  Notation Infix;
};

constexpr TableFunction TableFunctions[] = {
    {"add", "+", 2, Add, Notation::Sum},
    {"sub", "-", 2, Sub, Notation::Difference},
    {"mul", "*", 2, Mul, Notation::Product},
    {"pdiv", "%", 2, Div, Notation::Call},
    {"neg", "neg", 1, Neg, Notation::Call},
    {"sin", "sin", 1, Sin, Notation::Call},
    {"cos", "cos", 1, Cos, Notation::Call},
    {"exp", "exp", 1, Exp, Notation::Call},
    {"rlog", "rlog", 1, Rlog, Notation::Call},
    {"sqrt", "sqrt", 1, Sqrt, Notation::Call},
    {"square", "square", 1, Square, Notation::Call},
};

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

const TableFunction* FindFunction(const std::string& name) {
  for (const TableFunction& function : TableFunctions) {
    if (name == function.Name || name == function.Token) return &function;
  }
  return nullptr;
}

std::string FunctionNames() {
  std::string names;
  for (const TableFunction& function : TableFunctions) {
    names += (names.empty() ? "" : ", ") + std::string(function.Name);
  }
  return names;
}

bool IsVariableName(const std::string& name) {
  const auto letter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  if (name.empty() || !letter(name[0])) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.') return false;
  }
  return true;
}

class TableProblem : public Real {
 public:
  explicit TableProblem(std::shared_ptr<const std::vector<Case>> cases)
      : cases_(std::move(cases)) {
    Name = TableProblemName;
    Summary =
        "regression on cases given in memory (KelvraRegressor.fit); root "
        "mean square error";
    Order = FitnessOrder::LowerIsBetter;
    Measuring = CaseMeasure::RootMeanSquareError;
    SuccessFitness = 0;
    IdealFitness = 0;
    MeasureNote = "error: |output - target|; fitness: the root mean square";
    Parameters = {{"variables", "x", "the variables' names, comma-separated"},
                  {"functions", "add,sub,mul,pdiv",
                   "the function set, a comma list of " + FunctionNames()},
                  {"constants", "0", "constants evenly spread over (-1, 1)"}};
  }

  std::string SetUp(const ProblemSettings& settings) override {
    ClearPrimitives();
    for (const std::string& name : SplitList(settings.at("functions"))) {
      const TableFunction* function = FindFunction(name);
      if (function == nullptr) {
        return "functions: no function '" + name + "'; there are " +
               FunctionNames();
      }
      AddFunction(function->Name, function->Token, function->Arity,
                  function->Operation, function->Infix);
    }
    const std::vector<std::string> names = SplitList(settings.at("variables"));
    for (const std::string& name : names) {
      if (!IsVariableName(name) || FindFunction(name) != nullptr) {
        return "variables: '" + name +
               "' cannot name a variable (a letter or _ followed by letters, "
               "digits, _ and ., and no function's name)";
      }
      for (const Primitive& earlier : Terminals) {
        if (earlier.Name == name) return "variables: '" + name + "' twice";
      }
      AddVariable(name, name);
    }
    if (!cases_->empty() && (*cases_)[0].Inputs.size() != names.size()) {
      return "variables: " + std::to_string(names.size()) +
             " names for a table of " +
             std::to_string((*cases_)[0].Inputs.size()) + " columns";
    }
    double count = 0;
    if (!ParseNumber(settings.at("constants"), count) || count < 0 ||
        count > 65536 || count != std::floor(count)) {
      return "constants: '" + settings.at("constants") +
             "' is not a whole number from 0 to 65536";
    }
    ConstantRange = static_cast<std::uint32_t>(count);
    SetCases(*cases_);
    return "";
  }

  double Constant(std::uint32_t index) const override {
    return -1 + (2.0 * index + 1) / ConstantRange;
  }

 private:
  std::shared_ptr<const std::vector<Case>> cases_;
};

}  // namespace

void HandOverTable(std::vector<Case> cases) {
  HandedOver = std::make_shared<const std::vector<Case>>(std::move(cases));
}

void RegisterTableProblem() {
  RegisterProblem(TableProblemName,
                  [] { return std::make_unique<TableProblem>(HandedOver); });
}

}  // namespace kelvra_python
