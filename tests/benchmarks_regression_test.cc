// The real-valued benchmark problems: targets against hand values, case sets
// against their definitions, the error rule, the protected operators and
// scores of known programs.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kernel/gplrand.h"
#include "problems/benchmarks/case_sets.h"
#include "problems/benchmarks/regression.h"

namespace benchmarks {
namespace {

const RegressionDefinition& Problem(const std::string& name) {
  const RegressionDefinition* definition = FindRegressionProblem(name);
  if (definition == nullptr) ADD_FAILURE() << "no problem " << name;
  return *definition;
}

// A postfix program from tokens: "x" / "y" / "z" / "x1".."x5" are
// variables, a number is a constant, anything else a primitive's name.
std::vector<RealInstr> Program(const std::vector<std::string>& tokens) {
  std::vector<RealInstr> program;
  const std::vector<std::string> small = VariableNames(3);
  for (const std::string& token : tokens) {
    RealInstr instr;
    if (const RealPrimitive* p = FindRealFunction(token)) {
      instr.Op = p->Op;
    } else if (token[0] == 'x' && token.size() == 2) {
      instr.Op = RealOp::Variable;
      instr.Variable = static_cast<std::uint32_t>(token[1] - '1');
    } else if (token == "x" || token == "y" || token == "z") {
      instr.Op = RealOp::Variable;
      instr.Variable = static_cast<std::uint32_t>(token == "x"   ? 0
                                                  : token == "y" ? 1
                                                                 : 2);
    } else {
      instr.Op = RealOp::Constant;
      instr.Constant = std::stod(token);
    }
    program.push_back(instr);
  }
  return program;
}

TEST(RegressionTargetTest, TargetsMatchHandValues) {
  struct Case {
    const char* name;
    std::vector<double> x;
    double expected;
  };
  const double e = std::exp(1.0);
  const Case cases[] = {
      {"koza-1", {0.5}, 0.0625 + 0.125 + 0.25 + 0.5},
      {"koza-2", {2}, 32 - 16 + 2},
      {"koza-3", {2}, 64 - 32 + 4},
      {"nguyen-1", {-2}, -8 + 4 - 2},
      {"nguyen-4", {1}, 6},
      {"nguyen-5", {0}, -1},
      {"nguyen-7", {e - 1}, 1 + std::log((e - 1) * (e - 1) + 1)},
      {"nguyen-10", {0, 0}, 0},
      {"pagie-1", {1, 1}, 1},
      {"pagie-1", {2, 1}, 16.0 / 17 + 0.5},
      {"keijzer-1", {0.25}, 0.075},
      {"keijzer-4", {0}, 0},
      {"keijzer-5", {1, 1, 1}, -30.0 / 9},
      {"keijzer-6", {3.7}, 1 + 0.5 + 1.0 / 3},
      {"keijzer-6", {1}, 1},
      {"keijzer-9", {0}, 0},
      {"keijzer-10", {0, 0}, 1},
      {"keijzer-12", {2, 2}, 16 - 8 + 2 - 2},
      {"keijzer-14", {0, 0}, 4},
      {"keijzer-15", {1, 2}, 0.2 + 4 - 2 - 1},
      {"korns-1", {0, 0, 0, 2, 0}, 1.57 + 48.6},
      {"korns-2", {0, 1, 0, 2, 1}, 0.23 + 14.2},
      {"korns-5", {0, 0, 0, 0, -e}, 3.0 + 2.13},
      {"korns-6", {-4, 0, 0, 0, 0}, 1.3 + 0.26},
      {"korns-7", {0, 0, 0, 0, 0}, 0},
      {"korns-12", {0, 0, 0, 0, 0}, 2},
      {"vladislavleva-1", {1, 2.5}, 1 / 1.2},
      {"vladislavleva-3", {0, 9}, 0},
      {"vladislavleva-4", {3, 3, 3, 3, 3}, 2},
      {"vladislavleva-5", {1, 1.5, 2}, 0},
      {"vladislavleva-7", {3, 4}, 0},
      {"vladislavleva-8", {3, 2}, (0 - 1 + 1) / 10.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(Problem(c.name).Target(c.x.data()), c.expected, 1e-12)
        << c.name;
  }
}

TEST(RegressionTargetTest, TableHoldsEveryProblemWithItsSet) {
  EXPECT_EQ(RegressionProblems().size(), 52u);
  FunctionSet unused;
  for (const RegressionDefinition& definition : RegressionProblems()) {
    EXPECT_TRUE(ParseFunctionSet(definition.FunctionSet, {}, &unused).empty())
        << definition.Name;
    EXPECT_EQ(unused.Name, definition.FunctionSet);
  }
}

TEST(CaseSetTest, SizesAndRangesFollowTheDefinitions) {
  struct Case {
    const char* name;
    bool test;
    std::size_t size;
    std::vector<double> low, high;  // one pair per variable
  };
  const Case cases[] = {
      {"koza-1", false, 20, {-1}, {1}},
      {"koza-1", true, 20, {-1}, {1}},  // the training set again
      {"nguyen-7", false, 20, {0}, {2}},
      {"nguyen-9", false, 100, {0, 0}, {1, 1}},
      {"pagie-1", false, 26 * 26, {-5, -5}, {5, 5}},
      {"keijzer-1", false, 21, {-1}, {1}},
      {"keijzer-1", true, 2001, {-1}, {1}},
      {"keijzer-4", false, 201, {0}, {10}},
      {"keijzer-4", true, 201, {0.05}, {10.05}},
      {"keijzer-5", false, 1000, {-1, 1, -1}, {1, 2, 1}},
      {"keijzer-5", true, 10000, {-1, 1, -1}, {1, 2, 1}},
      {"keijzer-6", true, 120, {1}, {120}},
      {"keijzer-7", true, 991, {1}, {100}},
      {"keijzer-10", true, 101 * 101, {0, 0}, {1, 1}},
      {"keijzer-11", true, 601 * 601, {-3, -3}, {3, 3}},
      {"korns-12",
       false,
       10000,
       {-50, -50, -50, -50, -50},
       {50, 50, 50, 50, 50}},
      {"vladislavleva-2", false, 100, {0.05}, {9.95}},
      {"vladislavleva-2", true, 221, {-0.5}, {10.5}},
      {"vladislavleva-3", false, 100 * 6, {0.05, 0.05}, {9.95, 10.05}},
      {"vladislavleva-3", true, 221 * 23, {-0.5, -0.5}, {10.5, 10.5}},
      {"vladislavleva-4",
       true,
       5000,
       {-0.25, -0.25, -0.25, -0.25, -0.25},
       {6.35, 6.35, 6.35, 6.35, 6.35}},
      {"vladislavleva-5",
       true,
       15 * 8 * 22,
       {-0.05, 0.95, -0.05},
       {2.05, 2.0, 2.05}},
      {"vladislavleva-6", true, 306 * 306, {-0.05, -0.05}, {6.05, 6.05}},
      {"vladislavleva-8", true, 34 * 34, {-0.25, -0.25}, {6.35, 6.35}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.test ? " test" : " training"));
    const RealCases set = MakeCases(Problem(c.name), c.test);
    ASSERT_EQ(set.Size(), c.size);
    ASSERT_EQ(set.Inputs.Cases, c.size);
    for (std::size_t v = 0; v < c.low.size(); ++v) {
      const double* column = set.Inputs.Column(v);
      double least = column[0], most = column[0];
      for (std::size_t i = 0; i < set.Size(); ++i) {
        least = std::min(least, column[i]);
        most = std::max(most, column[i]);
      }
      // Grids reach both ends; 1000 or more drawn points come within 1%.
      const double slack = 0.01 * (c.high[v] - c.low[v]) + 1e-9;
      EXPECT_GE(least, c.low[v] - 1e-9) << "variable " << v;
      EXPECT_LE(most, c.high[v] + 1e-9) << "variable " << v;
      if (set.Size() >= 201) {
        EXPECT_LT(least, c.low[v] + slack) << "variable " << v;
        EXPECT_GT(most, c.high[v] - slack) << "variable " << v;
      }
    }
  }
}

TEST(CaseSetTest, GridListsTheMeshFirstVariableSlowest) {
  const Points points = MakePoints(Grid({0, 10}, {1, 12}, {0.5, 1}), 2, 0);
  ASSERT_EQ(points.Cases, 9u);
  const std::vector<double> x(points.Column(0), points.Column(0) + 9);
  const std::vector<double> y(points.Column(1), points.Column(1) + 9);
  EXPECT_EQ(x, (std::vector<double>{0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1}));
  EXPECT_EQ(y, (std::vector<double>{10, 11, 12, 10, 11, 12, 10, 11, 12}));
  // A quotient a rounding below a whole number still counts its last point.
  EXPECT_EQ(GridAxisPoints(0, 10, 0.05), 201u);
  EXPECT_EQ(GridAxisPoints(0.05, 10, 0.1), 100u);
}

TEST(CaseSetTest, SplitMixMatchesItsPublishedOutputs) {
  // The reference generator's first outputs for seed 0.
  SplitMix64 generator(0);
  EXPECT_EQ(generator.Next(), 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(generator.Next(), 0x6E789E6AA1B965F4ULL);
  EXPECT_EQ(generator.Next(), 0x06C45D188009454FULL);
  // FNV-1a of "a", from its definition.
  EXPECT_EQ(Fnv1a("a"), 0xAF63DC4C8601EC8CULL);
}

TEST(CaseSetTest, DrawnSetsRepeatAndTakeNothingFromTheRunsGenerator) {
  gplseed(1234);
  const std::uint32_t expected = gplrand();
  gplseed(1234);
  const RealCases first = MakeCases(Problem("keijzer-11"), false);
  EXPECT_EQ(gplrand(), expected);
  const RealCases again = MakeCases(Problem("keijzer-11"), false);
  EXPECT_EQ(first.Inputs.Columns, again.Inputs.Columns);
  EXPECT_EQ(first.Targets, again.Targets);
  // Training and test sets of one problem, and two problems, differ.
  EXPECT_NE(MakeCases(Problem("korns-1"), false).Inputs.Columns,
            MakeCases(Problem("korns-1"), true).Inputs.Columns);
  EXPECT_NE(MakeCases(Problem("korns-1"), false).Inputs.Columns,
            MakeCases(Problem("korns-2"), false).Inputs.Columns);
  ResetRandomState();
}

TEST(CaseErrorTest, CapsNonFiniteAndHugeErrorsAndFloorsTinyOnes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double output, target, error;
  };
  const Case cases[] = {
      {0.5, 0.25, 0.25},     {-1, 2, 3},
      {nan, 1, 1e15},        {1, nan, 1e15},
      {inf, 0, 1e15},        {-inf, 0, 1e15},
      {1e15, 0, 1e15},       {0, 1e15 * 0.99, 1e15 * 0.99},
      {1e300, -1e300, 1e15}, {1 + 2.2e-16, 1, 0},
      {1e-15, 0, 0},         {1.2e-15, 0, 1.2e-15},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaseError(c.output, c.target), c.error)
        << c.output << " against " << c.target;
  }
}

TEST(RealEvaluatorTest, PrimitivesFollowTheirDefinitions) {
  // One case at x = the given value; each program's single output.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<std::string> program;
    double x;
    double expected;
  };
  const Case cases[] = {
      {{"x", "0", "%"}, 5, 1},  // protected division
      {{"x", "2", "%"}, 5, 2.5},
      {{"x", "rlog"}, 0, 0},  // log |n|, 0 at 0
      {{"x", "rlog"}, -std::exp(2.0), 2},
      {{"x", "inv"}, 4, 0.25},
      {{"x", "neg"}, 4, -4},
      {{"x", "sqrt"}, -1, nan},  // unprotected
      {{"x", "square"}, -3, 9},
      {{"x", "cube"}, -2, -8},
      {{"x", "expneg"}, 0, 1},
      {{"x", "2", "pow"}, 3, 9},
      {{"x", "1", "-", "x", "*"}, 3, 6},  // arguments in order
      {{"x", "tanh"}, 0, 0},
  };
  RealCases set;
  set.Inputs.Variables = 1;
  set.Inputs.Cases = 1;
  set.Inputs.Columns = {0};
  set.Targets = {0};
  RealEvaluator evaluator;
  for (const Case& c : cases) {
    set.Inputs.Columns[0] = c.x;
    std::vector<double> out;
    evaluator.Outputs(Program(c.program), set, &out);
    ASSERT_EQ(out.size(), 1u);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(out[0])) << c.program.back();
    } else {
      EXPECT_DOUBLE_EQ(out[0], c.expected) << c.program.back();
    }
  }
}

TEST(RealEvaluatorTest, ExactKozaOneFormulaSucceeds) {
  // x*x*x*x + x*x*x + x*x + x, postfix.
  const auto program =
      Program({"x", "x", "*", "x", "*", "x", "*", "x", "x", "*", "x", "*", "+",
               "x", "x", "*", "+", "x", "+"});
  RealEvaluator evaluator;
  const RealScore score =
      evaluator.Score(program, MakeCases(Problem("koza-1"), false));
  EXPECT_EQ(score.Hits, 20u);
  EXPECT_EQ(score.ErrorSum, 0.0);
  EXPECT_EQ(score.Rmse, 0.0);
}

TEST(RealEvaluatorTest, ImperfectProgramScoresTheHandCountedHits) {
  // x - x is 0; keijzer-1's target 0.3 x sin(2 pi x) on -1, -0.9, ..., 1 is
  // within 0.01 of 0 at -1, -0.5, 0, 0.5 and 1 only (at +-0.1 it is 0.0176).
  RealEvaluator evaluator;
  const RealCases set = MakeCases(Problem("keijzer-1"), false);
  const RealScore score = evaluator.Score(Program({"x", "x", "-"}), set);
  EXPECT_EQ(score.Hits, 5u);
  double sum = 0;
  for (int i = 0; i <= 20; ++i) {
    const double x = -1 + 0.1 * i;
    sum += std::fabs(0.3 * x * std::sin(2 * 3.14159265358979323846 * x));
  }
  EXPECT_NEAR(score.ErrorSum, sum, 1e-12);
}

TEST(RealEvaluatorTest, AHitIsAnErrorOfAtMostTheTolerance) {
  // x on x = 0 against targets at -0.01, one double either side of it, and
  // their mirror images: the errors are exactly the targets' magnitudes.
  const double above = std::nextafter(HitError, 1.0);
  const double below = std::nextafter(HitError, 0.0);
  RealCases set;
  set.Inputs.Variables = 1;
  set.Targets = {-HitError, -above, -below, HitError, above};
  set.Inputs.Cases = set.Targets.size();
  set.Inputs.Columns.assign(set.Targets.size(), 0.0);
  RealEvaluator evaluator;
  const RealScore score = evaluator.Score(Program({"x"}), set);
  EXPECT_EQ(score.Hits, 3u);  // -0.01, -below and 0.01
  EXPECT_EQ(score.ErrorSum, HitError + above + below + HitError + above);
}

TEST(RealEvaluatorTest, BlocksCoverEveryCaseOfALargeSet) {
  // More cases than one block, not a multiple of it: each output is x + 1.
  RealCases set;
  set.Inputs.Variables = 1;
  set.Inputs.Cases = 3 * RealEvaluator::Block + 7;
  for (std::size_t i = 0; i < set.Inputs.Cases; ++i) {
    set.Inputs.Columns.push_back(static_cast<double>(i));
    set.Targets.push_back(static_cast<double>(i) + 1);
  }
  RealEvaluator evaluator;
  const RealScore score = evaluator.Score(Program({"x", "1", "+"}), set);
  EXPECT_EQ(score.Hits, set.Size());
  const RealScore off = evaluator.Score(Program({"x"}), set);
  EXPECT_EQ(off.Hits, 0u);
  EXPECT_DOUBLE_EQ(off.ErrorSum, static_cast<double>(set.Size()));
  EXPECT_DOUBLE_EQ(off.Rmse, 1.0);
}

TEST(RealEvaluatorTest, ConstantSubtreesFoldToTheValueTheyEvaluateTo) {
  // x + cos(2 * 3): the product and the cosine fold, the sum does not.
  std::vector<RealInstr> folded = Program({"x", "2", "3"});
  AppendOperation(folded, RealOp::Mul);
  AppendOperation(folded, RealOp::Cos);
  AppendOperation(folded, RealOp::Add);
  ASSERT_EQ(folded.size(), 3u);
  EXPECT_EQ(folded[1].Op, RealOp::Constant);
  EXPECT_EQ(folded[1].Constant, std::cos(6.0));
  EXPECT_EQ(folded[2].Op, RealOp::Add);
  RealEvaluator evaluator;
  const RealCases set = MakeCases(Problem("koza-1"), false);
  const auto unfolded = Program({"x", "2", "3", "*", "cos", "+"});
  EXPECT_EQ(evaluator.Score(folded, set).ErrorSum,
            evaluator.Score(unfolded, set).ErrorSum);
}

TEST(FunctionSetTest, ConstantsFollowTheirDistributions) {
  // Standard normal quantiles from the tables.
  EXPECT_NEAR(NormalQuantile(0.5), 0, 1e-12);
  EXPECT_NEAR(NormalQuantile(0.975), 1.959963985, 1e-8);
  EXPECT_NEAR(NormalQuantile(0.01), -2.326347874, 1e-8);
  EXPECT_NEAR(NormalQuantile(0.8413447461), 1.0, 1e-8);
  const std::uint32_t range = 1000;
  EXPECT_NEAR(ConstantFromDraw(ConstantKind::Normal, 499, range),
              5 * -0.00125331, 1e-6);
  EXPECT_DOUBLE_EQ(ConstantFromDraw(ConstantKind::Range5, 0, range), -4.995);
  EXPECT_DOUBLE_EQ(ConstantFromDraw(ConstantKind::Range5, 999, range), 4.995);
  // Even draws positive, odd ones negative; magnitudes from 1e-10 to 1e10.
  EXPECT_NEAR(ConstantFromDraw(ConstantKind::AnyFinite, 0, range), 1.047e-10,
              1e-12);
  EXPECT_NEAR(ConstantFromDraw(ConstantKind::AnyFinite, 999, range), -9.55e9,
              1e8);
  EXPECT_NEAR(ConstantFromDraw(ConstantKind::AnyFinite, 500, range), 1.047,
              1e-3);
}

TEST(FunctionSetTest, NamedSetsAndCommaLists) {
  FunctionSet set;
  ASSERT_TRUE(ParseFunctionSet("korns", {}, &set).empty());
  EXPECT_EQ(set.Functions.size(), 13u);
  EXPECT_EQ(set.Constants, ConstantKind::AnyFinite);
  ASSERT_TRUE(ParseFunctionSet("vlad-C", {}, &set).empty());
  EXPECT_EQ(set.Functions.size(), 10u);
  const FunctionSet keijzer = FunctionSets()[1];
  ASSERT_TRUE(ParseFunctionSet("+,sin,pdiv", keijzer, &set).empty());
  EXPECT_EQ(set.Functions,
            (std::vector<RealOp>{RealOp::Add, RealOp::Sin, RealOp::Div}));
  EXPECT_EQ(set.Constants, ConstantKind::Normal);  // the problem's own
  const std::string error = ParseFunctionSet("+,sine", keijzer, &set);
  EXPECT_NE(error.find("'sine'"), std::string::npos) << error;
  EXPECT_NE(error.find("koza"), std::string::npos) << error;
  EXPECT_FALSE(ParseFunctionSet("+,", keijzer, &set).empty());
  // A primitive listed twice, by the same name or by name and token.
  const struct {
    const char* text;
    const char* message;
  } twice[] = {
      {"add,add", "the primitive 'add' is listed twice"},
      {"add,sin,+", "the primitive '+' is listed twice (first as 'add')"},
      {"%,mul,pdiv", "the primitive 'pdiv' is listed twice (first as '%')"},
  };
  for (const auto& c : twice) {
    EXPECT_EQ(ParseFunctionSet(c.text, keijzer, &set), c.message) << c.text;
  }
}

}  // namespace
}  // namespace benchmarks
