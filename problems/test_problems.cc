#include "problems/test_problems.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/case_problem.h"
#include "kernel/registry.h"
#include "problems/tables.h"

namespace {

double Quartic(double x) { return x * x * x * x + x * x * x + x * x + x; }

class RealQuartic : public CaseProblem<ValueType::Real> {
 public:
  RealQuartic() {
    Summary =
        "x^4 + x^3 + x^2 + x on points of [-1, 1], tested between them; the "
        "sum of the errors";
    Order = FitnessOrder::LowerIsBetter;
    SuccessFitness = 0.01;
    IdealFitness = 0;
    HitTolerance = 0.01;
    ConstantRange = 2001;
    MeasureNote =
        "error: the distance of output and target; fitness: the sum "
        "of the errors";
    Parameters = {{"points", "20", "training points, 2 to 1000"}};
    for (const RealOp op :
         {RealOp::Add, RealOp::Sub, RealOp::Mul, RealOp::Div}) {
      AddFunction(RealFunctionOf(op));
    }
    AddVariable("x", "X");
  }

  std::string SetUp(const ProblemSettings& settings) override {
    const std::string& text = settings.at("points");
    const bool digits =
        !text.empty() && text.size() <= 4 &&
        text.find_first_not_of("0123456789") == std::string::npos;
    const int points = digits ? std::stoi(text) : 0;
    if (points < 2 || points > 1000) {
      return "points: expected a whole number from 2 to 1000, found '" + text +
             "'";
    }
    std::vector<Case> training, test;
    for (int i = 0; i < points; ++i) {
      const double x = -1 + 2.0 * i / (points - 1);
      training.push_back({{x}, Quartic(x)});
      if (i + 1 < points) {
        const double between = -1 + (2.0 * i + 1) / (points - 1);
        test.push_back({{between}, Quartic(between)});
      }
    }
    SetCases(std::move(training));
    SetCases(std::move(test), /*test=*/true);
    return "";
  }

  double Constant(std::uint32_t index) const override {
    return index / 1000.0 - 1;
  }
};

class Multiplexer6 : public CaseProblem<ValueType::Boolean> {
 public:
  Multiplexer6() {
    Summary = "the 6-multiplexer: A0 A1 choose one of D0 ... D3; cases met";
    Order = FitnessOrder::HigherIsBetter;
    Measuring = CaseMeasure::Hits;
    SuccessFitness = 64;
    IdealFitness = 64;
    ConstantRange = 2;
    MeasureNote = "error: 1 where the output is wrong; fitness: the cases met";
    // The Boolean table's operations, under names of this problem's own.
    AddFunction("and", "and", 2, BooleanFunctionOf(BoolOp::And).Apply);
    AddFunction("or", "or", 2, BooleanFunctionOf(BoolOp::Or).Apply);
    AddFunction("not", "not", 1, BooleanFunctionOf(BoolOp::Not).Apply);
    AddFunction("if", "if", 3, BooleanFunctionOf(BoolOp::If).Apply);
    for (const char* input : {"A0", "A1", "D0", "D1", "D2", "D3"}) {
      AddVariable(input, input);
    }
    std::vector<Case> cases;
    for (int i = 0; i < 64; ++i) {
      std::vector<double> bits;
      for (int b = 0; b < 6; ++b) bits.push_back((i >> b) & 1);
      const int address = (i & 1) | ((i >> 1) & 1) << 1;
      cases.push_back({bits, bits[2 + static_cast<std::size_t>(address)]});
    }
    SetCases(std::move(cases));
  }
};

}  // namespace

void RegisterTestProblems() {
  RegisterProblem("test-quartic-real",
                  [] { return std::make_unique<RealQuartic>(); });
  RegisterProblem("test-mux6", [] { return std::make_unique<Multiplexer6>(); });
}
