// The real-valued benchmark problems: targets against hand values, case sets
// against their definitions, the error rule, the protected operators and
// scores of known programs.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kernel/case_problem.h"
#include "kernel/constants.h"
#include "kernel/gplrand.h"
#include "kernel/primitives.h"
#include "kernel/registry.h"
#include "problems/benchmarks/case_sets.h"
#include "problems/benchmarks/classic.h"
#include "problems/benchmarks/regression.h"
#include "problems/builtin.h"
#include "problems/tables.h"
#include "tests/test_util.h"

namespace benchmarks {
namespace {

void RegisterOnce() {
  if (MakeProblem("koza-1") == nullptr) {
    RegisterBuiltInProblems();
    RegisterBenchmarkProblems();
  }
}

const RegressionDefinition& Problem(const std::string& name) {
  const RegressionDefinition* definition = FindRegressionProblem(name);
  if (definition == nullptr) ADD_FAILURE() << "no problem " << name;
  return *definition;
}

// A tree of `problem` from prefix text whose symbols are its functions'
// and variables' tokens, and #K for constant K: "(+ x #3)".
OwnedTree ProgramOf(const ::Problem& problem, const std::string& prefix) {
  std::string labelled, token;
  auto flush = [&] {
    if (token.empty()) return;
    std::string label = token;
    for (std::size_t i = 0; i < problem.Functions.size(); ++i) {
      if (token == problem.Functions[i].Token) {
        label = std::to_string(problem.FunctionLabel(i));
      }
    }
    for (std::size_t j = 0; j < problem.Terminals.size(); ++j) {
      if (token == problem.Terminals[j].Token) {
        label = std::to_string(problem.TerminalLabel(j));
      }
    }
    if (token[0] == '#')
      label = std::to_string(ERCBase + std::stoul(token.substr(1)));
    labelled += label;
    token.clear();
  };
  for (const char c : prefix) {
    if (c == '(' || c == ')' || c == ' ') {
      flush();
      labelled += c;
    } else {
      token += c;
    }
  }
  flush();
  return Tree(labelled);
}

std::unique_ptr<::Problem> Made(const std::string& name,
                                const std::vector<std::string>& settings) {
  RegisterOnce();
  std::string error;
  std::unique_ptr<::Problem> problem = SetUpProblem(name, settings, error);
  EXPECT_NE(problem, nullptr) << error;
  return problem;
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

TEST(RegressionProblemTest, ExactKozaOneFormulaSucceeds) {
  const auto koza = Made("koza-1", {});
  const OwnedTree tree = ProgramOf(
      *koza, "(+ (+ (+ (* (* (* x x) x) x) (* (* x x) x)) (* x x)) x)");
  EXPECT_EQ(koza->Measure(*tree, 0), 0.0);
  const Explanation explained = koza->Explain(*tree, 0);
  EXPECT_EQ(explained.Hits, 20u);
  EXPECT_EQ(explained.Fitness, 0.0);
}

TEST(RegressionProblemTest, ImperfectProgramScoresTheHandCountedHits) {
  // x - x is 0; keijzer-1's target 0.3 x sin(2 pi x) on -1, -0.9, ..., 1 is
  // within 0.01 of 0 at -1, -0.5, 0, 0.5 and 1 only (at +-0.1 it is 0.0176).
  const auto keijzer = Made("keijzer-1", {"functions=+,-"});
  const OwnedTree tree = ProgramOf(*keijzer, "(- x x)");
  const Explanation explained = keijzer->Explain(*tree, 0);
  EXPECT_EQ(explained.Hits, 5u);
  double sum = 0;
  for (int i = 0; i <= 20; ++i) {
    const double x = -1 + 0.1 * i;
    sum += std::fabs(0.3 * x * std::sin(2 * 3.14159265358979323846 * x));
  }
  EXPECT_NEAR(explained.Fitness, sum, 1e-12);
  EXPECT_EQ(keijzer->Measure(*tree, 0), explained.Fitness);
}

// Regression's error rule on a case problem of its own: cases x = i with
// targets of the test's choosing, constants their index.
class RuleProblem : public CaseProblem<ValueType::Real> {
 public:
  RuleProblem() {
    ErrorCap = benchmarks::ErrorCap;
    ErrorFloor = benchmarks::ErrorFloor;
    HitTolerance = HitError;
    ConstantRange = 10;
    for (const RealFunction& function : RealFunctions()) AddFunction(function);
    AddVariable("x", "x");
  }
};

TEST(RegressionProblemTest, AHitIsAnErrorOfAtMostTheTolerance) {
  // x on x = 0 against targets at -0.01, one double either side of it, and
  // their mirror images: the errors are exactly the targets' magnitudes.
  const double above = std::nextafter(HitError, 1.0);
  const double below = std::nextafter(HitError, 0.0);
  RuleProblem problem;
  const std::vector<double> target = {-HitError, -above, -below, HitError,
                                      above};
  problem.SetColumns({std::vector<double>(target.size(), 0.0)}, target);
  problem.Measuring = CaseMeasure::Hits;
  EXPECT_EQ(problem.Measure(*ProgramOf(problem, "x"), 0), 3.0);
  problem.Measuring = CaseMeasure::SumOfErrors;
  EXPECT_EQ(problem.Measure(*ProgramOf(problem, "x"), 0),
            HitError + above + below + HitError + above);
}

TEST(RegressionProblemTest, BlocksCoverEveryCaseOfALargeSet) {
  // More cases than one block, not a multiple of it: each output is x + 1.
  RuleProblem problem;
  const std::size_t n = 3 * RuleProblem::Block + 7;
  std::vector<double> x, target;
  for (std::size_t i = 0; i < n; ++i) {
    x.push_back(static_cast<double>(i));
    target.push_back(static_cast<double>(i) + 1);
  }
  problem.SetColumns({x}, target);
  problem.Measuring = CaseMeasure::Hits;
  EXPECT_EQ(problem.Measure(*ProgramOf(problem, "(+ x #1)"), 0),
            static_cast<double>(n));
  EXPECT_EQ(problem.Measure(*ProgramOf(problem, "x"), 0), 0.0);
  problem.Measuring = CaseMeasure::SumOfErrors;
  EXPECT_EQ(problem.Measure(*ProgramOf(problem, "x"), 0),
            static_cast<double>(n));
  problem.Measuring = CaseMeasure::RootMeanSquareError;
  EXPECT_EQ(problem.Measure(*ProgramOf(problem, "x"), 0), 1.0);
  const std::vector<double> outputs =
      problem.Outputs(*ProgramOf(problem, "(* x #2)"));
  ASSERT_EQ(outputs.size(), n);
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(outputs[i], 2.0 * i);
}

TEST(RegressionProblemTest, CaseErrorsFollowTheRuleOnEveryCase) {
  // Outputs 1 / (x - 3) on x = 0 ... 5 against targets chosen so that the
  // errors are capped (infinity at x = 3, a NaN target), floored, or kept.
  RuleProblem problem;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  problem.SetColumns({{0, 1, 2, 3, 4, 5}},
                     {-1.0 / 3, 0, -1 - 2.220446049250313e-16, 0, nan, 0.25});
  const Explanation explained =
      problem.Explain(*ProgramOf(problem, "(inv (- x #3))"), 0);
  const double errors[] = {0, 0.5, 0, 1e15, 1e15, 0.25};
  ASSERT_EQ(explained.Cases.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(explained.Cases[i].Error, errors[i]) << i;
  }
  EXPECT_EQ(explained.Fitness, 0.5 + 2e15 + 0.25);
  EXPECT_EQ(explained.Hits, 2u);
}

TEST(RegressionProblemTest, ConstantSubtreesGiveTheValueTheyEvaluateTo) {
  // x + cos(2 * 3): the product and the cosine are computed once.
  RuleProblem problem;
  problem.SetColumns({{0.5, -2}}, {0, 0});
  const std::vector<double> outputs =
      problem.Outputs(*ProgramOf(problem, "(+ x (cos (* #2 #3)))"));
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0], 0.5 + std::cos(6.0));
  EXPECT_EQ(outputs[1], -2 + std::cos(6.0));
}

TEST(FunctionSetTest, ConstantsFollowTheirDistributions) {
  // Standard normal quantiles from the tables.
  EXPECT_NEAR(StandardNormalQuantile(0.5), 0, 1e-12);
  EXPECT_NEAR(StandardNormalQuantile(0.975), 1.959963985, 1e-8);
  EXPECT_NEAR(StandardNormalQuantile(0.01), -2.326347874, 1e-8);
  EXPECT_NEAR(StandardNormalQuantile(0.8413447461), 1.0, 1e-8);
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
