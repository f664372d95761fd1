// The tables of primitives through the case engine, on every instruction
// set the processor runs: each function of each table at hand-chosen
// values, against the function as its entry defines it, computed here one
// value at a time with the C library; and the measures from the case errors,
// the same on every path.

#include "problems/tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "kernel/case_problem.h"
#include "kernel/instruction_set.h"
#include "kernel/primitives.h"
#include "tests/test_util.h"

namespace {

const double Inf = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Values[] = {0, 1, -1, 1e300, NaN, Inf, -Inf, -0.0, 0.5, -2.5};
constexpr std::size_t ValueCount = sizeof Values / sizeof Values[0];

// Each real function as its table entry defines it, on one value.
const std::map<std::string, std::function<double(double, double)>>&
RealModels() {
  static const std::map<std::string, std::function<double(double, double)>>
      models = {
          {"add", [](double a, double b) { return a + b; }},
          {"sub", [](double a, double b) { return a - b; }},
          {"mul", [](double a, double b) { return a * b; }},
          {"pdiv", [](double a, double b) { return b == 0 ? 1 : a / b; }},
          {"sin", [](double a, double) { return std::sin(a); }},
          {"cos", [](double a, double) { return std::cos(a); }},
          {"exp", [](double a, double) { return std::exp(a); }},
          {"rlog", [](double a,
                      double) { return a == 0 ? 0 : std::log(std::fabs(a)); }},
          {"inv", [](double a, double) { return 1 / a; }},
          {"neg", [](double a, double) { return -a; }},
          {"sqrt", [](double a, double) { return std::sqrt(a); }},
          {"square", [](double a, double) { return a * a; }},
          {"cube", [](double a, double) { return a * a * a; }},
          {"tan", [](double a, double) { return std::tan(a); }},
          {"tanh", [](double a, double) { return std::tanh(a); }},
          {"pow", [](double a, double b) { return std::pow(a, b); }},
          {"expneg", [](double a, double) { return std::exp(-a); }},
          {"aq", [](double a, double b) { return a / std::sqrt(1 + b * b); }},
      };
  return models;
}

// The same bits, or both not a number.
bool Same(double a, double b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  std::uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

// Every function of the real table, variables a and b, constants their
// index; `copies` times every pair of Values as cases, a taken slowest.
class RealTable : public CaseProblem<ValueType::Real> {
 public:
  explicit RealTable(std::size_t copies) {
    for (const RealFunction& function : RealFunctions()) AddFunction(function);
    AddVariable("a", "a");
    AddVariable("b", "b");
    std::vector<double> a, b;
    for (std::size_t c = 0; c < copies; ++c) {
      for (const double x : Values) {
        for (const double y : Values) {
          a.push_back(x);
          b.push_back(y);
        }
      }
    }
    SetColumns({a, b}, std::vector<double>(a.size(), 0.5));
  }
};

// The tree applying function `i` of `problem` to its variables.
OwnedTree Apply(const Problem& problem, std::size_t i) {
  std::string text = "(" + std::to_string(problem.FunctionLabel(i));
  for (std::uint32_t k = 0; k < problem.Functions[i].Arity; ++k) {
    text += " " + std::to_string(problem.TerminalLabel(k));
  }
  return Tree(text + ")");
}

class TablesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    UseInstructionSet(SupportedInstructionSets().back());
  }
};

TEST_F(TablesTest, EveryRealFunctionGivesItsDefinitionOnEveryPath) {
  // Three copies of the 100 pairs: more than a block, and not a multiple of
  // any vector's width, so that whole vectors and the rest both run.
  RealTable problem(3);
  ASSERT_EQ(RealModels().size(), RealFunctions().size());
  for (const InstructionSet set : SupportedInstructionSets()) {
    UseInstructionSet(set);
    for (std::size_t i = 0; i < problem.Functions.size(); ++i) {
      const std::string& name = problem.Functions[i].Name;
      ASSERT_EQ(RealModels().count(name), 1u) << name;
      const auto& model = RealModels().at(name);
      const std::vector<double> outputs = problem.Outputs(*Apply(problem, i));
      ASSERT_EQ(outputs.size(), 3 * ValueCount * ValueCount);
      for (std::size_t c = 0; c < outputs.size(); ++c) {
        const double a = Values[c / ValueCount % ValueCount];
        const double b = Values[c % ValueCount];
        EXPECT_TRUE(Same(outputs[c], model(a, b)))
            << InstructionSetName(set) << " " << name << "(" << a << ", " << b
            << ") gave " << outputs[c] << ", not " << model(a, b);
      }
    }
  }
}

TEST_F(TablesTest, FunctionsOfConstantsGiveWhatTheyGiveOnCases) {
  // (f #k #m) is computed once when the program is compiled; it equals
  // (f a b) on the case a = k, b = m.
  RealTable problem(1);
  problem.ConstantRange = 3;
  for (std::size_t i = 0; i < problem.Functions.size(); ++i) {
    const std::string& name = problem.Functions[i].Name;
    std::string text = "(" + std::to_string(problem.FunctionLabel(i));
    for (std::uint32_t k = 0; k < problem.Functions[i].Arity; ++k) {
      text += " " + std::to_string(ERCBase + 2 - k);
    }
    const std::vector<double> outputs = problem.Outputs(*Tree(text + ")"));
    ASSERT_FALSE(outputs.empty());
    EXPECT_TRUE(Same(outputs[0], RealModels().at(name)(2, 1))) << name;
  }
}

TEST_F(TablesTest, KeptValuesOfFunctionsOfVariablesFollowTheirCases) {
  // sin a and cos(sin a) are computed once per set of cases and kept; a
  // new set of cases, and each of training and test, has its own.
  RealTable problem(3);
  const auto label = [&](const char* name) {
    for (std::size_t i = 0; i < problem.Functions.size(); ++i) {
      if (problem.Functions[i].Name == name) {
        return std::to_string(problem.FunctionLabel(i));
      }
    }
    return std::string();
  };
  const std::string a = std::to_string(problem.TerminalLabel(0));
  const std::string sinA = "(" + label("sin") + " " + a + ")";
  const OwnedTree tree = Tree("(" + label("add") + " (" + label("cos") + " " +
                              sinA + ") " + sinA + ")");
  const auto check = [&](const std::vector<double>& a,
                         const std::vector<double>& outputs) {
    ASSERT_EQ(outputs.size(), a.size());
    for (std::size_t c = 0; c < a.size(); ++c) {
      EXPECT_TRUE(Same(outputs[c], std::cos(std::sin(a[c])) + std::sin(a[c])))
          << a[c];
    }
  };
  for (int twice = 0; twice < 2; ++twice) {
    std::vector<double> a;
    for (std::size_t c = 0; c < 3 * ValueCount * ValueCount; ++c) {
      a.push_back(Values[c / ValueCount % ValueCount]);
    }
    check(a, problem.Outputs(*tree));
    for (double& value : a) value = value * 0.25 + 1;
    problem.SetColumns({a, a}, std::vector<double>(a.size()), /*test=*/true);
    check(a, problem.Outputs(*tree, /*test=*/true));
    problem.SetColumns({a, a}, std::vector<double>(a.size()));
    check(a, problem.Outputs(*tree));
    problem = RealTable(3);
  }
}

TEST_F(TablesTest, MeasuresAreTheSameOnEveryPath) {
  // The error rule with a cap and a floor, summed case by case, and the
  // hits, for each function against targets 0.5, and against targets that
  // vary with each output scaled by its least-squares line (the outputs
  // scaled apart from the measure, in passes of their own).
  RealTable problem(3);
  problem.ErrorCap = 1e15;
  problem.ErrorFloor = 1.11e-15;
  problem.HitTolerance = 0.6;
  const CaseMeasure measures[] = {CaseMeasure::SumOfErrors,
                                  CaseMeasure::RootMeanSquareError,
                                  CaseMeasure::Hits};
  for (const bool scaled : {false, true}) {
    if (scaled) {
      problem.LinearScaling = true;
      std::vector<std::vector<double>> columns(2);
      std::vector<double> targets;
      // Finite inputs, so that most outputs have a line of their own.
      for (const auto& row : problem.Cases()) {
        if (!(std::fabs(row.Inputs[0]) < 10 && std::fabs(row.Inputs[1]) < 10))
          continue;
        columns[0].push_back(row.Inputs[0]);
        columns[1].push_back(row.Inputs[1]);
        targets.push_back(0.5 + 0.25 * static_cast<double>(targets.size() % 7));
      }
      problem.SetColumns(columns, targets);
    }
    for (const CaseMeasure measure : measures) {
      problem.Measuring = measure;
      for (std::size_t i = 0; i < problem.Functions.size(); ++i) {
        const OwnedTree tree = Apply(problem, i);
        // The measure from its definition, on the outputs.
        const std::vector<double> outputs = problem.Outputs(*tree);
        const std::vector<double>& targets = problem.CaseTargets();
        double sum = 0, hits = 0;
        for (std::size_t c = 0; c < outputs.size(); ++c) {
          double error = std::fabs(outputs[c] - targets[c]);
          if (std::isnan(error) || error >= 1e15) error = 1e15;
          if (error < 1.11e-15) error = 0;
          sum += measure == CaseMeasure::RootMeanSquareError ? error * error
                                                             : error;
          hits += error <= 0.6;
        }
        const double expected =
            measure == CaseMeasure::Hits ? hits
            : measure == CaseMeasure::SumOfErrors
                ? sum
                : std::sqrt(sum / static_cast<double>(outputs.size()));
        for (const InstructionSet set : SupportedInstructionSets()) {
          UseInstructionSet(set);
          EXPECT_TRUE(Same(problem.Measure(*tree, 0), expected))
              << InstructionSetName(set) << " " << problem.Functions[i].Name
              << (scaled ? " scaled" : "");
        }
      }
    }
  }
}

// Every function of the Boolean table, inputs a, b and c: `copies` times
// the eight assignments, a the lowest bit.
class BooleanTable : public CaseProblem<ValueType::Boolean> {
 public:
  explicit BooleanTable(std::size_t copies) {
    for (const BooleanFunction& function : BooleanFunctions()) {
      AddFunction(function);
    }
    for (const char* name : {"a", "b", "c"}) AddVariable(name, name);
    std::vector<std::vector<double>> inputs(3);
    for (std::size_t i = 0; i < 8 * copies; ++i) {
      for (std::size_t k = 0; k < 3; ++k) {
        inputs[k].push_back(static_cast<double>((i >> k) & 1));
      }
    }
    SetColumns(inputs, std::vector<double>(8 * copies, 1));
  }
};

TEST_F(TablesTest, EveryBooleanFunctionGivesItsTruthTableOnEveryPath) {
  const std::map<std::string, std::function<bool(bool, bool, bool)>> models = {
      {"AND", [](bool a, bool b, bool) { return a && b; }},
      {"OR", [](bool a, bool b, bool) { return a || b; }},
      {"NOT", [](bool a, bool, bool) { return !a; }},
      {"IF", [](bool a, bool b, bool c) { return a ? b : c; }},
      {"NAND", [](bool a, bool b, bool) { return !(a && b); }},
      {"NOR", [](bool a, bool b, bool) { return !(a || b); }},
  };
  ASSERT_EQ(models.size(), BooleanFunctions().size());
  // 301 words of cases and 5 bits: whole vectors, the rest, and a last word
  // in part.
  const std::size_t copies = (301 * 64 + 5) / 8;
  BooleanTable problem(copies);
  for (const InstructionSet set : SupportedInstructionSets()) {
    UseInstructionSet(set);
    for (std::size_t i = 0; i < problem.Functions.size(); ++i) {
      const std::string& name = problem.Functions[i].Name;
      const OwnedTree tree = Apply(problem, i);
      const std::vector<double> outputs = problem.Outputs(*tree);
      ASSERT_EQ(outputs.size(), 8 * copies);
      std::size_t right = 0;
      for (std::size_t c = 0; c < outputs.size(); ++c) {
        const bool expected = models.at(name)(c & 1, c & 2, c & 4);
        EXPECT_EQ(outputs[c], expected ? 1.0 : 0.0)
            << InstructionSetName(set) << " " << name << " case " << c;
        right += expected;
      }
      problem.Measuring = CaseMeasure::Hits;
      EXPECT_EQ(problem.Measure(*tree, 0), static_cast<double>(right))
          << InstructionSetName(set) << " " << name;
    }
  }
}

}  // namespace
