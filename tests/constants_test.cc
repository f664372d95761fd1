// Constants that hold their own value: the pool, the derivatives of the
// real table, tuning by Levenberg-Marquardt against fits known by hand,
// Lamarckian and Baldwinian tuning through a problem, constant mutation,
// and the settings that ask for them.

#include "kernel/constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/breeding.h"
#include "kernel/gplrand.h"
#include "kernel/individual.h"
#include "kernel/parallel.h"
#include "kernel/population.h"
#include "kernel/primitives.h"
#include "kernel/problem.h"
#include "kernel/registry.h"
#include "problems/benchmarks/classic.h"
#include "problems/builtin.h"
#include "problems/tables.h"
#include "problems/tuning.h"
#include "tests/test_util.h"

namespace {

std::unique_ptr<Problem> Made(const std::vector<std::string>& settings,
                              const std::string& name = "koza-1") {
  if (MakeProblem("koza-1") == nullptr) {
    RegisterBuiltInProblems();
    benchmarks::RegisterBenchmarkProblems();
  }
  std::string error;
  std::unique_ptr<Problem> problem = SetUpProblem(name, settings, error);
  EXPECT_NE(problem, nullptr) << error;
  return problem;
}

// A program of `problem` in prefix form, "(+ (* 2.5 x) -0.75)": its
// functions' and variables' tokens, and numbers as pooled constants.
class Reader {
 public:
  Reader(const Problem& problem, const std::string& text) : problem_(problem) {
    std::string spaced;
    for (const char c : text) {
      if (c == '(' || c == ')') {
        spaced += std::string(" ") + c + " ";
      } else {
        spaced += c;
      }
    }
    std::istringstream in(spaced);
    for (std::string word; in >> word;) words_.push_back(word);
  }
  std::vector<Gene> Read() {
    Node();
    return nodes_;
  }

 private:
  void Node() {
    const std::string word = words_[next_++];
    const std::size_t at = nodes_.size();
    if (word == "(") {
      const std::string name = words_[next_++];
      for (std::size_t i = 0; i < problem_.Functions.size(); ++i) {
        if (problem_.Functions[i].Token == name) {
          nodes_.push_back({problem_.FunctionLabel(i), 0});
        }
      }
      ASSERT_EQ(nodes_.size(), at + 1) << name;
      while (words_[next_] != ")") Node();
      ++next_;
      nodes_[at].Size = static_cast<std::uint32_t>(nodes_.size() - at);
      return;
    }
    for (std::size_t j = 0; j < problem_.Terminals.size(); ++j) {
      if (problem_.Terminals[j].Token == word) {
        nodes_.push_back({problem_.TerminalLabel(j), 1});
        return;
      }
    }
    nodes_.push_back({PooledLabel(std::stod(word)), 1});
  }

  const Problem& problem_;
  std::vector<std::string> words_;
  std::size_t next_ = 0;
  std::vector<Gene> nodes_;
};

std::vector<Gene> Program(const Problem& problem, const std::string& text) {
  return Reader(problem, text).Read();
}

TEST(ConstantPoolTest, OneLabelPerValueAndNoneForMinusZero) {
  const std::uint32_t a = PooledLabel(0.1 + std::ldexp(1.0, -50));
  EXPECT_TRUE(IsPooled(a));
  EXPECT_EQ(PooledLabel(0.1 + std::ldexp(1.0, -50)), a);
  EXPECT_NE(PooledLabel(0.1), a);
  EXPECT_EQ(PooledValue(a), 0.1 + std::ldexp(1.0, -50));
  // -0 is 0, so that equal labels are equal values and printing (which
  // writes -0 as 0) loses nothing.
  EXPECT_EQ(PooledLabel(-0.0), PooledLabel(0.0));
  EXPECT_FALSE(std::signbit(PooledValue(PooledLabel(-0.0))));
  EXPECT_FALSE(IsPooled(PoolBase + static_cast<std::uint32_t>(PoolSize())));
  EXPECT_FALSE(IsPooled(ERCBase));
}

// Every real function's partial derivatives against central differences
// of the function itself, at points where it is smooth.
TEST(TableDerivativeTest, EveryRealFunctionsPartialsMatchDifferences) {
  const std::vector<std::pair<double, double>> points = {
      {0.7, 1.3}, {-0.4, 2.1}, {1.9, -0.6}, {0.3, 0.45}};
  for (const RealFunction& f : RealFunctions()) {
    ASSERT_NE(f.Derivative, nullptr) << f.Name;
    for (const auto& [x, y] : points) {
      const bool positive =
          std::string(f.Name) == "sqrt" || std::string(f.Name) == "pow";
      const double a = positive ? std::fabs(x) : x, b = y;
      for (std::uint32_t k = 0; k < f.Arity; ++k) {
        const auto value = [&](double da, double db) {
          const double u = a + da, v = b + db;
          const double* arguments[] = {&u, &v};
          double out = 0;
          f.Apply(&out, arguments, 1);
          return out;
        };
        const double h = 1e-6;
        const double difference = k == 0
                                      ? (value(h, 0) - value(-h, 0)) / (2 * h)
                                      : (value(0, h) - value(0, -h)) / (2 * h);
        const double* arguments[] = {&a, &b};
        double partial = 0;
        f.Derivative(&partial, arguments, k, 1);
        EXPECT_NEAR(partial, difference, 1e-6 * (1 + std::fabs(difference)))
            << f.Name << " argument " << k << " at " << a << ", " << b;
      }
    }
  }
}

// Cases of y = 2.5 x - 0.75 on x = -1, -0.9, ..., 1, the functions + and *.
tuning::TuningCases Line(bool scaled) {
  tuning::TuningCases cases;
  cases.Functions = {&RealFunctionOf(RealOp::Add),
                     &RealFunctionOf(RealOp::Mul)};
  cases.Columns.emplace_back();
  for (int i = 0; i <= 20; ++i) {
    const double x = -1 + 0.1 * i;
    cases.Columns[0].push_back(x);
    cases.Targets.push_back(2.5 * x - 0.75);
  }
  cases.Scaled = scaled;
  return cases;
}

// (+ (* c0 x) c1) as labels: + is 1, * is 2, x is 3.
std::vector<Gene> LineProgram(double c0, double c1) {
  return {{1, 5}, {2, 3}, {PooledLabel(c0), 1}, {3, 1}, {PooledLabel(c1), 1}};
}

class TuningTest : public KernelTest {};

TEST_F(TuningTest, MovesTheConstantsOfALineToTheLineItFits) {
  if (!tuning::Available()) GTEST_SKIP() << "built without Eigen";
  const std::unique_ptr<Problem> problem = Made({});
  const std::vector<Gene> program = LineProgram(1, 0.5);
  const std::vector<double> tuned =
      tuning::TuneConstants(program[0], *problem, Line(false), 10);
  ASSERT_EQ(tuned.size(), 2u);
  EXPECT_DOUBLE_EQ(tuned[0], 2.5);
  EXPECT_DOUBLE_EQ(tuned[1], -0.75);
  // Scaled, a line is already fitted; a + b (x + c0)(x + c1) fits
  // 3 (x + 0.4)^2 once c0 + c1 = 0.8, a and b tuned beside them.
  EXPECT_TRUE(
      tuning::TuneConstants(program[0], *problem, Line(true), 10).empty());
  tuning::TuningCases square = Line(true);
  for (std::size_t i = 0; i < square.Targets.size(); ++i) {
    const double x = square.Columns[0][i];
    square.Targets[i] = 3 * (x + 0.4) * (x + 0.4);
  }
  const std::vector<Gene> product = {{2, 7},
                                     {1, 3},
                                     {3, 1},
                                     {PooledLabel(0.1), 1},
                                     {1, 3},
                                     {3, 1},
                                     {PooledLabel(0.2), 1}};
  const std::vector<double> shifts =
      tuning::TuneConstants(product[0], *problem, square, 30);
  ASSERT_EQ(shifts.size(), 2u);
  EXPECT_NEAR(shifts[0] + shifts[1], 0.8, 1e-9);
  const std::vector<Gene> shifted = tuning::WithConstants(product[0], shifts);
  EXPECT_EQ(tuning::ConstantsOf(shifted[0]), shifts);
  EXPECT_EQ(shifted[0].Size, 7u);
}

TEST_F(TuningTest, LeavesAProgramItCannotImprove) {
  if (!tuning::Available()) GTEST_SKIP() << "built without Eigen";
  const std::unique_ptr<Problem> problem = Made({});
  const tuning::TuningCases cases = Line(false);
  struct Case {
    const char* why;
    std::vector<Gene> program;
    tuning::TuningCases cases;
  };
  tuning::TuningCases two = cases;
  two.Columns[0].resize(1);
  two.Targets.resize(1);
  const Case unchanged[] = {
      {"already exact", LineProgram(2.5, -0.75), cases},
      {"no constant", {{2, 3}, {3, 1}, {3, 1}}, cases},
      {"fewer cases than constants", LineProgram(1, 0.5), two},
  };
  for (const Case& c : unchanged) {
    EXPECT_TRUE(
        tuning::TuneConstants(c.program[0], *problem, c.cases, 10).empty())
        << c.why;
  }
}

// Tuned on the first 5 cases only, which lie on the line, the constants
// reach it however far the other cases are from it; on all of them, not.
TEST_F(TuningTest, TunesOnTheFirstRowsWhenAsked) {
  if (!tuning::Available()) GTEST_SKIP() << "built without Eigen";
  const std::unique_ptr<Problem> problem = Made({});
  tuning::TuningCases cases = Line(false);
  for (std::size_t i = 5; i < cases.Targets.size(); ++i) cases.Targets[i] = 7;
  const std::vector<Gene> program = LineProgram(1, 0.5);
  const std::vector<double> all =
      tuning::TuneConstants(program[0], *problem, cases, 10);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_GT(std::fabs(all[0] - 2.5), 1);
  for (const std::size_t rows : {5u, 2u}) {
    cases.Rows = rows;
    const std::vector<double> first =
        tuning::TuneConstants(program[0], *problem, cases, 10);
    ASSERT_EQ(first.size(), 2u) << rows;
    EXPECT_NEAR(first[0], 2.5, 1e-12) << rows;
    EXPECT_NEAR(first[1], -0.75, 1e-12) << rows;
  }
  // Fewer rows than constants: nothing to tune.
  cases.Rows = 1;
  EXPECT_TRUE(tuning::TuneConstants(program[0], *problem, cases, 10).empty());
}

// The share chosen: about that share of distinct programs, those chosen
// at a smaller share among those at a larger, every program at 1.
TEST(ChosenToTuneTest, ChoosesANestedShareOfPrograms) {
  constexpr int Programs = 4000;
  int atTenth = 0;
  int atHalf = 0;
  for (int i = 0; i < Programs; ++i) {
    const std::vector<Gene> program = LineProgram(1 + i * 1e-3, 0.5);
    const bool tenth = tuning::ChosenToTune(program[0], 0.1);
    const bool half = tuning::ChosenToTune(program[0], 0.5);
    EXPECT_TRUE(!tenth || half) << i;
    EXPECT_TRUE(tuning::ChosenToTune(program[0], 1)) << i;
    atTenth += tenth;
    atHalf += half;
  }
  // Binomial: within six standard deviations of the share.
  EXPECT_NEAR(atTenth, 0.1 * Programs, 6 * std::sqrt(0.09 * Programs));
  EXPECT_NEAR(atHalf, 0.5 * Programs, 6 * std::sqrt(0.25 * Programs));
}

// koza-1, x^4 + x^3 + x^2 + x, from a program that has its shape with
// constants 0.5: Lamarckian tuning writes constants near 1 into it,
// Baldwinian leaves them and measures the tuned program.
TEST_F(TuningTest, LamarckianWritesBackAndBaldwinianOnlyMeasures) {
  if (!tuning::Available()) GTEST_SKIP() << "built without Eigen";
  const std::string shape =
      "(+ (* 0.5 (* x (* x (* x x)))) (+ (* 0.5 (* x (* x x))) (+ (* 0.5 (* x "
      "x)) (* 0.5 x))))";
  const std::vector<std::string> common = {"constants=real", "functions=+,-,*",
                                           "tune=20"};
  std::vector<std::string> baldwinian = common;
  baldwinian.push_back("tune-write=baldwinian");
  const std::unique_ptr<Problem> lamarck = Made(common);
  const std::unique_ptr<Problem> baldwin = Made(baldwinian);

  std::vector<Gene> program = Program(*lamarck, shape);
  UseProblem(lamarck.get());
  const double untuned = lamarck->Measure(program[0], 0);
  EXPECT_GT(untuned, 1);
  lamarck->Improve(program[0]);
  for (const double c : tuning::ConstantsOf(program[0])) {
    EXPECT_NEAR(c, 1, 1e-9);
  }
  EXPECT_LT(lamarck->Measure(program[0], 0), 1e-6);

  std::vector<Gene> kept = Program(*baldwin, shape);
  UseProblem(baldwin.get());
  baldwin->Improve(kept[0]);
  EXPECT_EQ(tuning::ConstantsOf(kept[0]),
            std::vector<double>(4, 0.5));  // the program is left as it was
  EXPECT_LT(baldwin->Measure(kept[0], 0), 1e-6);

  // A program outside a tiny share is left and measured as it is, either
  // way (the chance that it is chosen is below 2^-50).
  for (const char* write : {"tune-write=lamarckian", "tune-write=baldwinian"}) {
    std::vector<std::string> few = common;
    few.push_back(write);
    few.push_back("tune-share=1e-15");
    const std::unique_ptr<Problem> sparse = Made(few);
    std::vector<Gene> left = Program(*sparse, shape);
    UseProblem(sparse.get());
    sparse->Improve(left[0]);
    EXPECT_EQ(tuning::ConstantsOf(left[0]), std::vector<double>(4, 0.5))
        << write;
    EXPECT_EQ(sparse->Measure(left[0], 0), untuned) << write;
  }
  UseProblem(nullptr);
}

TEST(RealConstantSettingsTest, RefusalsNameTheKey) {
  if (MakeProblem("koza-1") == nullptr) {
    RegisterBuiltInProblems();
    benchmarks::RegisterBenchmarkProblems();
  }
  const struct {
    std::vector<std::string> settings;
    const char* message;
  } cases[] = {
      {{"tune=3"}, "tune: tuning needs constants that hold their own values"},
      {{"constants=real", "tune=-1"}, "tune: expected a whole number"},
      {{"constants=real", "tune=2.5"}, "tune: expected a whole number"},
      {{"constants=real", "tune-write=both"},
       "tune-write: expected lamarckian or baldwinian"},
      {{"constants=real", "tune-share=0"}, "tune-share: expected a share"},
      {{"constants=real", "tune-share=1.5"}, "tune-share: expected a share"},
      {{"constants=real", "tune-share=nan"}, "tune-share: expected a share"},
      {{"constants=real", "tune-rows=-1"}, "tune-rows: expected a whole"},
      {{"constants=real", "tune-rows=2.5"}, "tune-rows: expected a whole"},
      {{"constants=real", "constant-range=0"},
       "constant-range: expected a finite number above 0"},
      {{"constants=float"}, "expected none, normal, range5, any or real"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(SetUpProblem("koza-1", c.settings, error), nullptr);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// Real constants are drawn uniform on [-R, R]: the problem's own R, 5,
// or the one given.
TEST(RealConstantSettingsTest, ConstantsSpanTheRange) {
  for (const auto& [settings, range] :
       std::vector<std::pair<std::vector<std::string>, double>>{
           {{"constants=real"}, 5},
           {{"constants=real", "constant-range=0.25"}, 0.25}}) {
    const std::unique_ptr<Problem> problem = Made(settings);
    EXPECT_TRUE(problem->RealConstants);
    const std::uint32_t last = problem->ConstantRange - 1;
    EXPECT_NEAR(problem->Constant(0), -range, range * 1e-5);
    EXPECT_NEAR(problem->Constant(last), range, range * 1e-5);
    EXPECT_NEAR(problem->Constant(last / 2 + 1) + problem->Constant(last / 2),
                0, 1e-12);
    EXPECT_EQ(problem->ConstantScale, 2 * range);
  }
  EXPECT_FALSE(Made({"constants=range5"})->RealConstants);
}

class ConstantMutationTest : public KernelTest {};

TEST_F(ConstantMutationTest, ChangesOnlyTheConstantsADrawEach) {
  const std::unique_ptr<Problem> problem = Made({"constants=real"});
  UseProblem(problem.get());
  Initialise();
  const std::vector<Gene> nodes =
      Program(*problem, "(+ (* 2.5 x) (- x (% -1e-300 12345.678901234567)))");
  GP gp;
  std::copy(nodes.begin(), nodes.end(),
            gp.Reserve(static_cast<std::uint32_t>(nodes.size()), "test"));
  gp.TreeCount = 1;
  gp.DepthBound = GP::UnknownDepth;
  const GeneratorState before = SaveGenerator();
  ASSERT_TRUE(ConstantMutationOf(gp));
  const GeneratorState after = SaveGenerator();
  RestoreGenerator(before);
  for (int i = 0; i < 3; ++i) gplrand();  // one draw per constant
  EXPECT_EQ(SaveGenerator().State1, after.State1);
  EXPECT_EQ(SaveGenerator().State2, after.State2);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(gp.Nodes[i].Size, nodes[i].Size);
    if (IsPooled(nodes[i].Value)) {
      EXPECT_TRUE(IsPooled(gp.Nodes[i].Value));
      const double was = PooledValue(nodes[i].Value);
      const double is = PooledValue(gp.Nodes[i].Value);
      EXPECT_NE(is, was);
      // A step of about a tenth of the constant, plus a hundredth of the
      // range's width: well within 1 of it plus its size over 2.
      EXPECT_LT(std::fabs(is - was), 0.5 * std::fabs(was) + 1);
    } else {
      EXPECT_EQ(gp.Nodes[i].Value, nodes[i].Value);
    }
  }
  // A program without constants is left alone, with no draw.
  const std::vector<Gene> plain = Program(*problem, "(* x x)");
  GP none;
  std::copy(plain.begin(), plain.end(), none.Reserve(3, "test"));
  none.TreeCount = 1;
  const GeneratorState unchanged = SaveGenerator();
  EXPECT_FALSE(ConstantMutationOf(none));
  EXPECT_EQ(SaveGenerator().State1, unchanged.State1);
  Finalise();
  UseProblem(nullptr);
}

// A generation of constant mutation alone is, on any number of threads,
// the one-at-a-time loop: per member a tournament, a copy of its winner and
// ConstantMutationOf of the copy, the generator ending where that leaves it.
TEST_F(ConstantMutationTest, AGenerationOnThreadsIsTheLoopOneAtATime) {
  const std::unique_ptr<Problem> problem = Made({"constants=real"});
  UseProblem(problem.get());
  Initialise();
  GPVariables parameters = GPVariables::WithDefaults(60, 10);
  parameters.MaxCreation = 5;
  BreedingSettings settings;
  ASSERT_EQ(ApplyBreedingSetting(settings, "loop", "generational"), "");
  ASSERT_EQ(ApplyBreedingSetting(settings, "crossover", "0"), "");
  ASSERT_EQ(ApplyBreedingSetting(settings, "constant-mutation", "1"), "");
  const auto made = [&] {
    gplseed(3);
    auto population = std::make_unique<Population>(parameters);
    population->Evaluate();
    population->ComputeSumFitness();
    gplseed(4);
    return population;
  };
  const auto image = [](const GP& gp) { return PrintTree(*gp.Tree(0)); };
  std::unique_ptr<Population> model = made();
  std::vector<std::string> expected;
  std::size_t unchanged = 0;
  for (std::uint32_t i = 0; i < model->PopulationSize; ++i) {
    GP child;
    child.Copy(Tournament(*model, settings, /*best=*/true));
    if (!ConstantMutationOf(child)) ++unchanged;
    expected.push_back(image(child));
  }
  const std::uint32_t state = SaveGenerator().State1;
  ASSERT_LT(unchanged, expected.size());  // most members hold constants
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    SetThreads(threads);
    std::unique_ptr<Population> population = made();
    EXPECT_TRUE(BreedGeneration(*population, settings));
    SetThreads(1);
    for (std::uint32_t i = 0; i < population->PopulationSize; ++i) {
      EXPECT_EQ(image(population->Members[i]), expected[i]) << i;
    }
    EXPECT_EQ(SaveGenerator().State1, state);
  }
  Finalise();
  UseProblem(nullptr);
}

TEST(ConstantMutationSettingTest, ARateOfItsOwnInTheSum) {
  BreedingSettings settings;
  EXPECT_EQ(ApplyBreedingSetting(settings, "constant-mutation", "0.25"), "");
  EXPECT_NE(
      CheckBreedingSettings(settings, 10)
          .find("crossover, reproduction, mutation and constant-mutation must "
                "sum to 1"),
      std::string::npos);
  EXPECT_EQ(ApplyBreedingSetting(settings, "crossover", "0.75"), "");
  EXPECT_EQ(CheckBreedingSettings(settings, 10), "");
  const auto texts = BreedingTexts(settings);
  EXPECT_EQ(texts.back(),
            (std::pair<std::string, std::string>{"constant-mutation", "0.25"}));
  EXPECT_EQ(BreedingTexts(BreedingSettings{}).size(), AlwaysListedKeys);
}

}  // namespace
