// The formulas a person reads: folding, negative constants in sums, and the
// SymPy and LaTeX styles, on a real-valued problem with constants.

#include "tools/kelvra/formula.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/fitness.h"
#include "kernel/primitives.h"
#include "kernel/problem.h"
#include "problems/benchmarks/classic.h"
#include "problems/builtin.h"
#include "tests/test_util.h"
#include "tools/kelvra/besttrees.h"
#include "tools/kelvra/formats.h"
#include "tools/kelvra/problem_choice.h"

namespace kelvra {
namespace {

class FormulaTest : public KernelTest {
 protected:
  static void SetUpTestSuite() {
    RegisterBuiltInProblems();
    benchmarks::RegisterBenchmarkProblems();
  }
  void SetUp() override {
    KernelTest::SetUp();
    UseChosenProblem({"keijzer-1",
                      {"functions=add,sub,mul,pdiv,sin,rlog,inv,neg,sqrt,"
                       "square,aq"}});
    // A negative constant and a positive one of the problem's range.
    for (std::uint32_t i = 0; i < TheProblem().ConstantRange; ++i) {
      const double value = TheProblem().Constant(i);
      if (value < -0.1 && negative_ == 0) negative_ = value;
      if (value > 0.1 && positive_ == 0) positive_ = value;
    }
    ASSERT_LT(negative_, 0);
    ASSERT_GT(positive_, 0);
  }
  std::string Form(const std::string& prefix, FormulaStyle style) {
    const OwnedTree tree = ParsePrefix(prefix, Primitives::OfProblem());
    return FormulaForm(*tree, style);
  }
  double negative_ = 0;
  double positive_ = 0;
};

TEST_F(FormulaTest, ConstantsFoldAndNegativeOnesSubtract) {
  const std::string c = NumberText(negative_);   // "-0.123..."
  const std::string m = NumberText(-negative_);  // its size
  const std::string p = NumberText(positive_);
  const struct {
    std::string prefix;
    std::string formula;
  } cases[] = {
      {"( + x " + c + " )", "x - " + m},
      {"( - x " + c + " )", "x + " + m},
      {"( + " + c + " x )", c + " + x"},
      {"( * x " + c + " )", "x * (" + c + ")"},
      {"( - x ( + x x ) )", "x - (x + x)"},
      {"( + x ( - x x ) )", "x + x - x"},
      {"( % x x )", "pdiv(x, x)"},
      // (p + p) / p is 2 exactly; p * -p is -(p^2), a subtraction.
      {"( % ( + " + p + " " + p + " ) " + p + " )", "2"},
      {"( + x ( * " + p + " ( neg " + p + " ) ) )",
       "x - " + NumberText(positive_ * positive_)},
      // Protected division by 0 is 1; rlog of 0 is 0.
      {"( * x ( % " + p + " ( - " + p + " " + p + " ) ) )", "x * 1"},
      {"( + x ( rlog ( - " + p + " " + p + " ) ) )", "x + 0"},
      {"( sin x )", "sin(x)"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(Form(k.prefix, FormulaStyle::Readable), k.formula) << k.prefix;
  }
  // The stored program is not changed: its infix form keeps every node.
  const OwnedTree tree = ParsePrefix(
      "( % ( + " + p + " " + p + " ) " + p + " )", Primitives::OfProblem());
  EXPECT_EQ(InfixForm(*tree), "pdiv(" + p + " + " + p + ", " + p + ")");
}

TEST_F(FormulaTest, SympyAndLatexStyles) {
  const std::string c = NumberText(negative_);
  const struct {
    const char* prefix;
    const char* sympy;
    const char* latex;
  } cases[] = {
      {"( * x ( + x x ) )", "x*(x + x)", "x \\cdot \\left(x + x\\right)"},
      {"( % x ( sin x ) )", "pdiv(x, sin(x))",
       "\\operatorname{pdiv}\\left(x, \\sin\\left(x\\right)\\right)"},
      {"( inv x )", "(1/x)", "\\frac{1}{x}"},
      {"( neg ( + x x ) )", "(-(x + x))", "-\\left(x + x\\right)"},
      {"( square ( + x x ) )", "((x + x)**2)", "\\left(x + x\\right)^{2}"},
      {"( sqrt x )", "sqrt(x)", "\\sqrt{x}"},
      {"( rlog x )", "rlog(x)", "\\operatorname{rlog}\\left(x\\right)"},
      {"( aq x ( + x x ) )", "(x/sqrt(1 + (x + x)**2))",
       "\\frac{x}{\\sqrt{1 + \\left(x + x\\right)^{2}}}"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(Form(k.prefix, FormulaStyle::Sympy), k.sympy) << k.prefix;
    EXPECT_EQ(Form(k.prefix, FormulaStyle::Latex), k.latex) << k.prefix;
  }
  EXPECT_EQ(Form("( + x " + c + " )", FormulaStyle::Sympy),
            "x - " + NumberText(-negative_));
}

TEST_F(FormulaTest, OtherValueTypesKeepTheInfixForm) {
  UseChosenProblem({"multiplexer-6", {}});
  EXPECT_FALSE(FormulasAreReal());
  const OwnedTree tree =
      ParsePrefix("( AND A0 ( NOT A1 ) )", Primitives::OfProblem());
  EXPECT_EQ(FormulaForm(*tree, FormulaStyle::Readable), InfixForm(*tree));
}

}  // namespace
}  // namespace kelvra
