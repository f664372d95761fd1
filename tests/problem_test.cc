// Problems as values: the built-in problem through the interface every
// problem has, case problems of real and Boolean values, the registry, and
// the text of numbers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/alloc.h"
#include "kernel/case_problem.h"
#include "kernel/gene.h"
#include "kernel/individual.h"
#include "kernel/primitives.h"
#include "kernel/registry.h"
#include "problems/builtin.h"
#include "tests/test_util.h"

namespace {

using ProblemTest = KernelTest;
using ProblemDeathTest = KernelTest;

TEST_F(ProblemTest, InitialiseBuildsTheSetsOfTheBuiltInProblem) {
  ASSERT_NE(FunctionSets[0], nullptr);
  const FS& functions = *FunctionSets[0];
  ASSERT_EQ(functions.Count, 4u);
  for (std::uint32_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(functions.FindNth(n).Function, n);
    EXPECT_EQ(functions.FindNth(n).Arguments, 2);
  }
  ASSERT_NE(TerminalSets[0], nullptr);
  ASSERT_EQ(TerminalSets[0]->Count, 1u);
  EXPECT_EQ(TerminalSets[0]->FindNth(1), 5u);
  EXPECT_EQ(ERCRange, 0u);  // no ephemeral constant
  EXPECT_EQ(CurrentOrder, FitnessOrder::HigherIsBetter);
  EXPECT_EQ(FitnessCaseCount(), 10u);
  EXPECT_EQ(SuccessFitness(), 1000);

  // x^4 + x^3 + x^2 + x, worked out by hand.
  const double targets[] = {0, 4, 30, 120, 340, 780, 1554, 2800, 4680, 7380};
  const auto& cases = BuiltInProblem().Cases();
  ASSERT_EQ(cases.size(), 10u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].Inputs, std::vector<double>{static_cast<double>(i)});
    EXPECT_EQ(cases[i].Target, targets[i]);
  }
}

TEST_F(ProblemTest, FitnessOfExampleTrees) {
  struct FitnessCase {
    const char* prefix;
    double fitness;
    double outputAtTwo;
    std::uint64_t hits;
  };
  const FitnessCase cases[] = {
      {"X", 269, 2, 1},  // distances 0, 3, 28 and then 100 seven times
      {"(* X X)", 271, 4, 1},
      {"(+ X (* X (+ X (* X (+ X (* X X))))))", 1000, 30, 10},
      {"(- X (* X X))", 196, 4294967294.0, 1},     // 2 - 4 wraps
      {"(% X X)", 268, 1, 1},                      // 0 at x = 0: division by 0
      {"(- X X)", 1000 - 4 - 30 - 7 * 100, 0, 1},  // at most 100 a case
      {"(- (- X X) X)", 1000 - 0 - 9 * 100, 4294967294.0, 1},
  };
  for (const FitnessCase& c : cases) {
    SCOPED_TRACE(c.prefix);
    auto gp = Individual(c.prefix);
    EXPECT_EQ(MeasureFitness(*gp, 400), c.fitness);
    // The Evaluations parameter plays no part.
    EXPECT_EQ(MeasureFitness(*gp, 0), c.fitness);
    EXPECT_EQ(BuiltInProblem().Outputs(*gp->Tree(0))[2], c.outputAtTwo);
    const Explanation explained = BuiltInProblem().Explain(*gp->Tree(0), 0);
    EXPECT_EQ(explained.Fitness, c.fitness);
    EXPECT_EQ(explained.Hits, c.hits);
    ASSERT_EQ(explained.Cases.size(), 10u);
    EXPECT_EQ(explained.Cases[2].Output, c.outputAtTwo);
    EXPECT_EQ(explained.Cases[2].Target, 30);
  }
}

TEST_F(ProblemTest, ArithmeticIsUnsignedAndWraps) {
  CappedErrorProblem problem;
  problem.UseCases({0, 5, 3, 65536, 7}, {0, 0, 0, 0, 0});
  struct ValueCase {
    const char* prefix;
    std::vector<double> values;
  };
  const ValueCase cases[] = {
      {"(% X X)", {0, 1, 1, 1, 1}},
      {"(% (* X X) (+ X X))", {0, 2, 1, 0, 3}},  // 25 / 10 truncates
      {"(% (- X (+ X X)) X)", {0, 858993458, 1431655764, 65535, 613566755}},
      {"(* (* X X) (* X X))", {0, 625, 81, 0, 2401}},  // 2^64 wraps to 0
      {"(+ (- X (+ X X)) X)", {0, 0, 0, 0, 0}},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(problem.Outputs(*Tree(c.prefix)), c.values);
  }
}

TEST_F(ProblemTest, ValuesOutsideThePrimitivesEvaluateToZeroAndPrintAsError) {
  for (std::uint32_t value : {0u, 6u, ERCBase}) {
    SCOPED_TRACE(value);
    const Gene leaf{value, 1};
    EXPECT_EQ(BuiltInProblem().Outputs(leaf)[3], 0);
    std::ostringstream out;
    PrintHook(out, leaf);
    EXPECT_EQ(out.str(), " Error");

    // Such a node gives 0 whatever its arguments.
    auto node = Tree("(" + std::to_string(value) + " X X)");
    EXPECT_EQ(BuiltInProblem().Outputs(*node)[3], 0);
  }
  // A function with other than its own number of arguments gives 0 too.
  EXPECT_EQ(BuiltInProblem().Outputs(*Tree("(+ X X X)"))[3], 0);
}

TEST_F(ProblemTest, PrintHookWritesOneTokenAndReturnsTheStream) {
  const char* const tokens[] = {" ( *", " ( +", " ( -", " ( %", " X"};
  for (std::uint32_t value = 1; value <= 5; ++value) {
    SCOPED_TRACE(value);
    // The token depends on the Value alone, not on any arguments.
    auto node = Tree(value == 5 ? "X" : "(" + std::to_string(value) + " X X)");
    std::ostringstream out;
    out << "[";
    std::ostream& returned = PrintHook(out, *node);
    EXPECT_EQ(&returned, &out);
    EXPECT_EQ(out.str(), std::string("[") + tokens[value - 1]);
  }
}

TEST_F(ProblemDeathTest, FailedSetAllocationEndsTheRun) {
  struct FailCase {
    std::uint64_t failing;  // allocations counted from the start of Initialise
    const char* message;
  };
  const FailCase cases[] = {
      {1, "^Initialise: out of memory\n"},  // the function set
      {2, "^FS::FS: out of memory\n"},      // its entries
      {3, "^Initialise: out of memory\n"},  // the terminal set
      {4, "^TS::TS: out of memory\n"},      // its slots
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.failing);
    EXPECT_EXIT(
        {
          PrepareDeathTest();
          ResetProcessState();
          FailAllocationAt = AllocationCount + c.failing;
          Initialise();
        },
        testing::ExitedWithCode(1), c.message);
  }
}

TEST_F(ProblemDeathTest, NoProblemChosenEndsTheRun) {
  EXPECT_EXIT(
      {
        PrepareDeathTest();
        UseProblem(nullptr);
        Initialise();
      },
      testing::ExitedWithCode(1), "^Initialise: no problem is chosen\n");
}

// --- Real values ----------------------------------------------------------

using Real = double;

void RealAdd(Real* out, const Real* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = a[0][i] + a[1][i];
}
void RealMultiply(Real* out, const Real* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = a[0][i] * a[1][i];
}
void RealDivide(Real* out, const Real* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = a[0][i] / a[1][i];
}

// y = x * x over three cases, constants -1, -0.9, ..., 1 (index / 10 - 1).
class SquareProblem : public CaseProblem<ValueType::Real> {
 public:
  SquareProblem() {
    AddFunction("add", "+", 2, RealAdd, Notation::Sum);
    AddFunction("mul", "*", 2, RealMultiply, Notation::Product);
    AddFunction("div", "/", 2, RealDivide);
    AddVariable("x", "X");
    ConstantRange = 21;
    SetCases({{{0.5}, 0.25}, {{-2}, 4}, {{3}, 9}});
    SetCases({{{10}, 100}}, /*test=*/true);
  }
  double Constant(std::uint32_t index) const override {
    return index / 10.0 - 1;
  }
};

TEST_F(ProblemTest, RealProblemsMeasureTheirErrorsInDoubles) {
  SquareProblem problem;
  UseProblem(&problem);
  Initialise();
  ASSERT_EQ(TerminalSets[0]->Count, 2u);  // X and the constant slot
  EXPECT_EQ(TerminalSets[0]->FindNth(2), ERCMarker);
  EXPECT_EQ(ERCRange, 21u);
  EXPECT_EQ(CurrentOrder, FitnessOrder::LowerIsBetter);

  const std::uint32_t c03 = ERCBase + 13;  // 13 / 10 - 1 = 0.30000000000000004
  const OwnedTree shifted = Tree("(1 4 " + std::to_string(c03) + ")");
  // x + 0.3 against x * x: 0.55, 5.7, 5.7 (in doubles).
  const double errors[] = {std::fabs(0.5 + (13 / 10.0 - 1) - 0.25),
                           std::fabs(-2 + (13 / 10.0 - 1) - 4),
                           std::fabs(3 + (13 / 10.0 - 1) - 9)};
  EXPECT_EQ(problem.Measure(*shifted, 0), errors[0] + errors[1] + errors[2]);
  problem.Measuring = CaseMeasure::RootMeanSquareError;
  EXPECT_EQ(problem.Measure(*shifted, 0),
            std::sqrt((errors[0] * errors[0] + errors[1] * errors[1] +
                       errors[2] * errors[2]) /
                      3));
  EXPECT_EQ(problem.MeasureTest(*shifted, 0),
            std::fabs(10 + (13 / 10.0 - 1) - 100));

  // Tokens: the constant in the shortest form that reads back exactly.
  std::ostringstream printed;
  PrintHook(printed, shifted->Argument(1));
  EXPECT_EQ(printed.str(), " 0.30000000000000004");
  EXPECT_EQ(TokenOf(ERCBase + 10), "0");
  EXPECT_EQ(TokenOf(ERCBase + 5), "-0.5");
  bool known = true;
  EXPECT_EQ(TokenOf(ERCBase + 21, &known), "Error");
  EXPECT_FALSE(known);

  // (-1 * 0) / (0 * 0) is not a number: its error, and the fitness, are
  // infinite, the worst there is.
  problem.SetCases({{{1}, 0}});
  problem.Measuring = CaseMeasure::SumOfErrors;
  const std::string zero = std::to_string(ERCBase + 10);
  const std::unique_ptr<GP> nan(Individual("(3 (2 " + std::to_string(ERCBase) +
                                           " " + zero + ") (2 " + zero + " " +
                                           zero + "))"));
  EXPECT_EQ(MeasureFitness(*nan, 0), std::numeric_limits<double>::infinity());
  UseProblem(&BuiltInProblem());
}

// --- Boolean values --------------------------------------------------------

using Bits = std::uint64_t;

void And(Bits* out, const Bits* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = a[0][i] & a[1][i];
}
void Not(Bits* out, const Bits* const* a, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = ~a[0][i];
}

// y = a and b over 70 cases (two words, the second part filled): case i has
// a = bit 0 of i, b = bit 1 of i.
class AndProblem : public CaseProblem<ValueType::Boolean> {
 public:
  AndProblem() {
    AddFunction("and", "and", 2, And);
    AddFunction("not", "not", 1, Not);
    AddVariable("a", "A");
    AddVariable("b", "B");
    ConstantRange = 2;
    std::vector<Case> cases;
    for (int i = 0; i < 70; ++i) {
      const double a = i & 1, b = (i >> 1) & 1;
      cases.push_back({{a, b}, a * b});
    }
    SetCases(std::move(cases));
  }
};

TEST_F(ProblemTest, BooleanProblemsCountWrongCasesWordByWord) {
  AndProblem problem;
  UseProblem(&problem);
  Initialise();
  struct Program {
    const char* prefix;
    double wrong;  // over the 70 cases, 17 of them with a = b = 1
  };
  const Program programs[] = {
      {"(1 3 4)", 0},       // a and b
      {"3", 18},            // a: wrong where a = 1, b = 0 (18 of 70)
      {"(2 (1 3 4))", 70},  // not (a and b)
      {"(1 3 (2 3))", 17},  // a and not a: false, wrong where both are 1
  };
  for (const Program& p : programs) {
    SCOPED_TRACE(p.prefix);
    const OwnedTree tree = Tree(p.prefix);
    problem.Measuring = CaseMeasure::SumOfErrors;
    EXPECT_EQ(problem.Measure(*tree, 0), p.wrong);
    problem.Measuring = CaseMeasure::Hits;
    EXPECT_EQ(problem.Measure(*tree, 0), 70 - p.wrong);
    const Explanation explained = problem.Explain(*tree, 0);
    EXPECT_EQ(explained.Fitness, 70 - p.wrong);
    EXPECT_EQ(explained.Hits, 70 - p.wrong);
    ASSERT_EQ(explained.Cases.size(), 70u);
    EXPECT_EQ(explained.Cases[69].Inputs, (std::vector<double>{1, 0}));
  }
  // The constants are false and true, every case of a word alike.
  const Gene truth[] = {{ERCBase + 1, 1}};
  EXPECT_EQ(problem.Outputs(*truth), std::vector<double>(70, 1));
  problem.Measuring = CaseMeasure::SumOfErrors;
  EXPECT_EQ(problem.Measure(*truth, 0), 70 - 17);  // right where a = b = 1
  UseProblem(&BuiltInProblem());
}

// --- The registry -------------------------------------------------------

class Configurable : public CappedErrorProblem {
 public:
  Configurable() {
    Parameters = {{"points", "3", "cases"}, {"shift", "0", "added to y"}};
  }
  std::string SetUp(const ProblemSettings& settings) override {
    const int points = std::stoi(settings.at("points"));
    if (points < 1) return "points: at least 1";
    std::vector<std::uint32_t> x, y;
    for (int i = 0; i < points; ++i) {
      x.push_back(static_cast<std::uint32_t>(i));
      y.push_back(
          static_cast<std::uint32_t>(i + std::stoi(settings.at("shift"))));
    }
    UseCases(x, y);
    return "";
  }
};

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearProblems();
    RegisterBuiltInProblems();
    RegisterProblem("configurable",
                    [] { return std::make_unique<Configurable>(); });
  }
  void TearDown() override { ClearProblems(); }
};

TEST_F(RegistryTest, SetsUpByNameWithDefaultsAndSettings) {
  EXPECT_EQ(DefaultProblemName(), BuiltInProblemName);
  EXPECT_EQ(ProblemNames(),
            (std::vector<std::string>{BuiltInProblemName, "configurable"}));
  std::string error;
  ProblemSettings settings;
  auto problem = SetUpProblem(
      "configurable", {"points=5", "shift=2", "points=4"}, error, &settings);
  ASSERT_NE(problem, nullptr) << error;
  EXPECT_EQ(problem->Name, "configurable");
  EXPECT_EQ(problem->CaseCount(), 4u);  // the later setting wins
  EXPECT_EQ(problem->SuccessFitness, 400);
  EXPECT_EQ(settings, (ProblemSettings{{"points", "4"}, {"shift", "2"}}));

  problem = SetUpProblem(BuiltInProblemName, {}, error);
  ASSERT_NE(problem, nullptr) << error;
  EXPECT_EQ(problem->CaseCount(), 10u);
}

TEST_F(RegistryTest, RefusesUnknownNamesKeysAndValuesSayingWhatThereIs) {
  struct Refusal {
    const char* name;
    std::vector<std::string> settings;
    const char* says;
  };
  const Refusal refusals[] = {
      {"quartic",
       {},
       "no problem 'quartic'; the problems are quartic-uint32, "
       "configurable"},
      {"configurable",
       {"size=3"},
       "--problem-set 'size=3': no key 'size'; the keys of configurable are "
       "points, shift"},
      {"configurable",
       {"points"},
       "--problem-set 'points': expected KEY=VALUE; the keys of configurable "
       "are points, shift"},
      {BuiltInProblemName,
       {"points=3"},
       "--problem-set 'points=3': no key 'points'; the keys of quartic-uint32 "
       "are none"},
      {"configurable", {"points=0"}, "configurable: points: at least 1"},
  };
  for (const Refusal& r : refusals) {
    std::string error;
    EXPECT_EQ(SetUpProblem(r.name, r.settings, error), nullptr);
    EXPECT_EQ(error, r.says);
  }
}

// The built-in problem with its functions or its terminals taken away, as
// `drop` says.
class Hollow : public CappedErrorProblem {
 public:
  Hollow() { Parameters = {{"drop", "nothing", "functions or terminals"}}; }
  std::string SetUp(const ProblemSettings& settings) override {
    UseCases({1, 2}, {1, 2});
    if (settings.at("drop") == "functions") Functions.clear();
    if (settings.at("drop") == "terminals") Terminals.clear();
    return "";
  }
};

TEST_F(RegistryTest, RefusesAProblemWithNoFunctionsOrNoTerminals) {
  RegisterProblem("hollow", [] { return std::make_unique<Hollow>(); });
  std::string error;
  EXPECT_NE(SetUpProblem("hollow", {}, error), nullptr) << error;
  EXPECT_EQ(SetUpProblem("hollow", {"drop=functions"}, error), nullptr);
  EXPECT_EQ(error,
            "hollow: the problem has no functions; a program needs at least "
            "one");
  EXPECT_EQ(SetUpProblem("hollow", {"drop=terminals"}, error), nullptr);
  EXPECT_EQ(error,
            "hollow: the problem has no terminals (no variables and no "
            "constants); a program needs at least one");
}

// A problem put in use without the registry: the kernel itself refuses an
// empty set before a draw from it would divide by zero.
TEST_F(ProblemDeathTest, InitialiseEndsTheRunOnAnEmptySet) {
  const struct {
    const char* drop;
    const char* message;
  } cases[] = {
      {"functions", "^Initialise: the problem 'hollow' has no functions\n"},
      {"terminals",
       "^Initialise: the problem 'hollow' has no terminals \\(no variables "
       "and no constants\\)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drop);
    Hollow hollow;
    hollow.Name = "hollow";
    hollow.SetUp({{"drop", c.drop}});
    EXPECT_EXIT(
        {
          PrepareDeathTest();
          UseProblem(&hollow);
          Initialise();
          GP gp;
          gp.Create(1, 2);
        },
        testing::ExitedWithCode(1), c.message);
  }
}

TEST_F(RegistryTest, RefusesATakenOrMalformedName) {
  EXPECT_EXIT(
      {
        PrepareDeathTest();
        RegisterBuiltInProblems();
      },
      testing::ExitedWithCode(1),
      "^RegisterProblem: a problem 'quartic-uint32' is registered\n");
  EXPECT_EXIT(
      {
        PrepareDeathTest();
        RegisterProblem("Two Words",
                        [] { return std::make_unique<Configurable>(); });
      },
      testing::ExitedWithCode(1), "^RegisterProblem: 'Two Words' is not a");
}

TEST(NumberTextTest, WholeNumbersAsDigitsElseShortestExactForm) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1000, "1000"},
      {-3, "-3"},
      {-0.0, "0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {9007199254740992.0, "9007199254740992"},  // 2^53: shortest form
      {1e300, "1e+300"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberText(c.value), c.text);
    double back = 0;
    ASSERT_TRUE(ParseNumber(c.text, back)) << c.text;
    EXPECT_EQ(back, c.value) << c.text;
  }
  double value = 7;
  for (const char* bad : {"", "+1", "1 ", "0x10", "1e", "one"}) {
    EXPECT_FALSE(ParseNumber(bad, value)) << bad;
  }
  EXPECT_EQ(value, 7);
}

TEST(SucceedsTest, ReachingTheSuccessFitnessInTheProblemsOrder) {
  BuiltInQuartic problem;
  SquareProblem errors;
  EXPECT_TRUE(errors.Succeeds(0));
  EXPECT_FALSE(errors.Succeeds(0.5));
  EXPECT_TRUE(problem.Succeeds(1000));
  EXPECT_FALSE(problem.Succeeds(999));
}

}  // namespace
