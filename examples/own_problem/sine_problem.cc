#include "sine_problem.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/case_problem.h"
#include "kernel/registry.h"
#include "problems/operations.h"

namespace {

using Real = double;
using operations::Add;
using operations::Multiply;
using operations::Subtract;

// A function of one's own computes its value for every fitness case at
// once: here division, 1 where the divisor is 0.
void Divide(Real* out, const Real* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = a[1][i] == 0 ? 1 : a[0][i] / a[1][i];
  }
}

class Sine : public CaseProblem<ValueType::Real> {
 public:
  Sine() {
    Summary = "sin(x) on points of [0, pi]; the root-mean-square error";
    Order = FitnessOrder::LowerIsBetter;
    Measuring = CaseMeasure::RootMeanSquareError;
    SuccessFitness = 0.01;
    HitTolerance = 0.01;
    ConstantRange = 1001;  // -5, -4.99, ..., 5
    Parameters = {{"points", "16", "training points, 2 to 1000"}};
    AddFunction("add", "+", 2, Add, Notation::Sum);
    AddFunction("sub", "-", 2, Subtract, Notation::Difference);
    AddFunction("mul", "*", 2, Multiply, Notation::Product);
    AddFunction("pdiv", "%", 2, Divide);
    AddVariable("x", "X");
  }

  // The cases come from the parameters, when a run is set up.
  std::string SetUp(const ProblemSettings& settings) override {
    const std::string& text = settings.at("points");
    const int points =
        text.size() <= 4 && !text.empty() &&
                text.find_first_not_of("0123456789") == std::string::npos
            ? std::stoi(text)
            : 0;
    if (points < 2 || points > 1000) {
      return "points: expected 2 to 1000, found '" + text + "'";
    }
    const double pi = std::acos(-1.0);
    std::vector<Case> training, test;
    for (int i = 0; i < points; ++i) {
      const double x = pi * i / (points - 1);
      training.push_back({{x}, std::sin(x)});
      const double between = pi * (i + 0.5) / (points - 1);
      if (i + 1 < points) test.push_back({{between}, std::sin(between)});
    }
    SetCases(std::move(training));
    SetCases(std::move(test), /*test=*/true);
    return "";
  }

  // Constant `index` of the 1001: a full double, the same in every run.
  double Constant(std::uint32_t index) const override {
    return -5 + index * 0.01;
  }
};

}  // namespace

void RegisterSineProblem() {
  RegisterProblem("sine", [] { return std::make_unique<Sine>(); });
}
