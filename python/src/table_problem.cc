#include "python/src/table_problem.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/fitness.h"
#include "kernel/registry.h"
#include "problems/benchmarks/regression.h"
#include "problems/tables.h"
#include "problems/tuning.h"

namespace kelvra_python {

namespace {

using Real = CaseProblem<ValueType::Real>;
using Case = Real::Case;

// constants=real draws a constant as one generator value, 0 to 242999.
constexpr std::uint32_t RealDraws = 243000;

// Shared, so that making a problem copies no cases until SetUp.
std::shared_ptr<const std::vector<Case>> HandedOver =
    std::make_shared<const std::vector<Case>>();

// The functions "table" offers, of the real table (problems/tables.h).
constexpr RealOp TableFunctions[] = {
    RealOp::Add,  RealOp::Sub,  RealOp::Mul,    RealOp::Div,
    RealOp::Neg,  RealOp::Sin,  RealOp::Cos,    RealOp::Exp,
    RealOp::Rlog, RealOp::Sqrt, RealOp::Square, RealOp::Aq,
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

const RealFunction* FindFunction(const std::string& name) {
  for (const RealOp op : TableFunctions) {
    const RealFunction& function = RealFunctionOf(op);
    if (name == function.Name || name == function.Token) return &function;
  }
  return nullptr;
}

std::string FunctionNames() {
  std::string names;
  for (const RealOp op : TableFunctions) {
    names += (names.empty() ? "" : ", ") + std::string(RealFunctionOf(op).Name);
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

class TableProblem : public tuning::TunedProblem<Real> {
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
    Parameters = {
        {"variables", "x", "the variables' names, comma-separated"},
        {"functions", "add,sub,mul,pdiv",
         "the function set, a comma list of " + FunctionNames()},
        {"constants", "0",
         "N constants evenly spread over [-R, R], or real: constants that "
         "hold values of their own, drawn uniform on [-R, R], changed by "
         "constant mutation and tuning"},
        {"constant-range", "1", "R, the constants' bound"},
        {"scaling", "none",
         "linear: the output fitted as a + b * output by least squares"},
        {"measure", "rmse", "the fitness: sae, mse, rmse, nmse or r2"},
    };
    for (const ProblemParameter& parameter : tuning::TuneParameters()) {
      Parameters.push_back(parameter);
    }
  }

  std::string SetUp(const ProblemSettings& settings) override {
    ClearPrimitives();
    TuneCases.Functions.clear();
    for (const std::string& name : SplitList(settings.at("functions"))) {
      const RealFunction* function = FindFunction(name);
      if (function == nullptr) {
        return "functions: no function '" + name + "'; there are " +
               FunctionNames();
      }
      AddFunction(*function);
      TuneCases.Functions.push_back(function);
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
    RealConstants = settings.at("constants") == "real";
    if (RealConstants) {
      count = RealDraws;
    } else if (!ParseNumber(settings.at("constants"), count) || count < 0 ||
               count > 65536 || count != std::floor(count)) {
      return "constants: '" + settings.at("constants") +
             "' is not a whole number from 0 to 65536, nor real";
    }
    ConstantRange = static_cast<std::uint32_t>(count);
    if (!ParseNumber(settings.at("constant-range"), range_) || !(range_ > 0) ||
        !std::isfinite(range_)) {
      return "constant-range: '" + settings.at("constant-range") +
             "' is not a finite number above 0";
    }
    ConstantScale = 2 * range_;
    const std::string tuneError = ReadTuning(settings);
    if (!tuneError.empty()) return tuneError;
    if (Iterations > 0 && !RealConstants) {
      return "tune: tuning needs constants that hold their own values "
             "(constants=real)";
    }
    const std::string& scaling = settings.at("scaling");
    if (scaling != "none" && scaling != "linear") {
      return "scaling: expected none or linear, found '" + scaling + "'";
    }
    const benchmarks::MeasureChoice* measure =
        benchmarks::FindMeasure(settings.at("measure"));
    if (measure == nullptr) {
      return "measure: expected sae, mse, rmse, nmse or r2, found '" +
             settings.at("measure") + "'";
    }
    benchmarks::UseRegressionMeasure(*measure, scaling == "linear", *this);
    // The table's own rule: no cap, no floor, an exact fit the success.
    SuccessFitness = measure->Ideal;
    MeasureNote =
        std::string(LinearScaling ? "output: a + b * the program's, a and b "
                                    "the least-squares fit on the cases; "
                                  : "") +
        "error: |output - target|; fitness: " + measure->Fitness;
    SetCases(*cases_);
    TuneCases.Scaled = LinearScaling;
    TuneCases.Columns.assign(Terminals.size(),
                             std::vector<double>(cases_->size()));
    TuneCases.Targets.resize(cases_->size());
    for (std::size_t i = 0; i < cases_->size(); ++i) {
      for (std::size_t k = 0; k < Terminals.size(); ++k) {
        TuneCases.Columns[k][i] = (*cases_)[i].Inputs[k];
      }
      TuneCases.Targets[i] = (*cases_)[i].Target;
    }
    return "";
  }

  // An even grid from -R to R, both included: the k-th of N is
  // (2k - (N - 1)) R / (N - 1), so that 0, R and round fractions of R are
  // among them (N odd) and print as such; one constant alone is 0.
  double Constant(std::uint32_t index) const override {
    if (RealConstants) {
      // Uniform on [-R, R]: the draw's midpoint as the variate.
      return -range_ + 2 * range_ * ((index + 0.5) / RealDraws);
    }
    if (ConstantRange < 2) return 0;
    const double steps = ConstantRange - 1.0;
    return (2.0 * index - steps) * range_ / steps;
  }

 private:
  std::shared_ptr<const std::vector<Case>> cases_;
  double range_ = 1;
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
