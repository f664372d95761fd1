// The table of classic real-valued problems: Koza, Nguyen, Pagie, Keijzer,
// Korns and Vladislavleva, as the collected benchmark tables define them.
//
// The Korns targets that take a logarithm or a square root of a variable
// drawn from [-50, 50] (korns-5, -6, -8, -9, -15) take it of the absolute
// value, as the korns set's own rlog does: read literally they are NaN on
// about half the cases, and every program would score the capped error
// there.

#include <cmath>
#include <string>

#include "problems/benchmarks/regression.h"

namespace benchmarks {

namespace {

constexpr double Pi = 3.14159265358979323846;

double Square(double v) { return v * v; }
double Cube(double v) { return v * v * v; }

double Quartic(const double* x) {
  return std::pow(x[0], 4) + Cube(x[0]) + Square(x[0]) + x[0];
}

double KeijzerSine(const double* x) {
  return 0.3 * x[0] * std::sin(2 * Pi * x[0]);
}

// x^3 e^-x cos x sin x (sin^2 x cos x - 1): keijzer-4 and vladislavleva-2.
double Salustowicz(const double* x) {
  const double v = x[0];
  return Cube(v) * std::exp(-v) * std::cos(v) * std::sin(v) *
         (Square(std::sin(v)) * std::cos(v) - 1);
}

double Harmonic(const double* x) {
  double sum = 0;
  const double last = std::floor(x[0]);
  for (double i = 1; i <= last; ++i) sum += 1 / i;
  return sum;
}

double Sqrt0(const double* x) { return std::sqrt(x[0]); }

const SetDefinition KornsSet = Uniform(-50, 50, 10000);
const SetDefinition KozaSet = Uniform(-1, 1, 20);
const SetDefinition NoTest{};

}  // namespace

const std::vector<RegressionDefinition>& RegressionProblems() {
  using std::cos;
  using std::exp;
  using std::fabs;
  using std::log;
  using std::sin;
  using std::sqrt;
  using std::tan;
  using std::tanh;
  static const std::vector<RegressionDefinition> problems = {
      {"koza-1", "x^4 + x^3 + x^2 + x", 1, Quartic, KozaSet, NoTest, "koza"},
      {"koza-2", "x^5 - 2x^3 + x", 1,
       [](const double* x) {
         return std::pow(x[0], 5) - 2 * Cube(x[0]) + x[0];
       },
       KozaSet, NoTest, "koza"},
      {"koza-3", "x^6 - 2x^4 + x^2", 1,
       [](const double* x) {
         return std::pow(x[0], 6) - 2 * std::pow(x[0], 4) + Square(x[0]);
       },
       KozaSet, NoTest, "koza"},
      {"nguyen-1", "x^3 + x^2 + x", 1,
       [](const double* x) { return Cube(x[0]) + Square(x[0]) + x[0]; },
       KozaSet, NoTest, "koza"},
      {"nguyen-2", "x^4 + x^3 + x^2 + x", 1, Quartic, KozaSet, NoTest, "koza"},
      {"nguyen-3", "x^5 + x^4 + x^3 + x^2 + x", 1,
       [](const double* x) { return std::pow(x[0], 5) + Quartic(x); }, KozaSet,
       NoTest, "koza"},
      {"nguyen-4", "x^6 + x^5 + x^4 + x^3 + x^2 + x", 1,
       [](const double* x) {
         return std::pow(x[0], 6) + std::pow(x[0], 5) + Quartic(x);
       },
       KozaSet, NoTest, "koza"},
      {"nguyen-5", "sin(x^2) cos(x) - 1", 1,
       [](const double* x) { return sin(Square(x[0])) * cos(x[0]) - 1; },
       KozaSet, NoTest, "koza"},
      {"nguyen-6", "sin(x) + sin(x + x^2)", 1,
       [](const double* x) { return sin(x[0]) + sin(x[0] + Square(x[0])); },
       KozaSet, NoTest, "koza"},
      {"nguyen-7", "ln(x + 1) + ln(x^2 + 1)", 1,
       [](const double* x) { return log(x[0] + 1) + log(Square(x[0]) + 1); },
       Uniform(0, 2, 20), NoTest, "koza"},
      {"nguyen-8", "sqrt(x)", 1, Sqrt0, Uniform(0, 4, 20), NoTest, "koza"},
      {"nguyen-9", "sin(x) + sin(y^2)", 2,
       [](const double* x) { return sin(x[0]) + sin(Square(x[1])); },
       Uniform(0, 1, 100), NoTest, "koza"},
      {"nguyen-10", "2 sin(x) cos(y)", 2,
       [](const double* x) { return 2 * sin(x[0]) * cos(x[1]); },
       Uniform(0, 1, 100), NoTest, "koza"},
      {"pagie-1", "1/(1 + x^-4) + 1/(1 + y^-4)", 2,
       [](const double* x) {
         return 1 / (1 + std::pow(x[0], -4)) + 1 / (1 + std::pow(x[1], -4));
       },
       Grid(-5, 5, 0.4), NoTest, "koza"},
      {"keijzer-1", "0.3 x sin(2 pi x)", 1, KeijzerSine, Grid(-1, 1, 0.1),
       Grid(-1, 1, 0.001), "keijzer"},
      {"keijzer-2", "0.3 x sin(2 pi x)", 1, KeijzerSine, Grid(-2, 2, 0.1),
       Grid(-2, 2, 0.001), "keijzer"},
      {"keijzer-3", "0.3 x sin(2 pi x)", 1, KeijzerSine, Grid(-3, 3, 0.1),
       Grid(-3, 3, 0.001), "keijzer"},
      {"keijzer-4", "x^3 e^-x cos x sin x (sin^2 x cos x - 1)", 1, Salustowicz,
       Grid(0, 10, 0.05), Grid(0.05, 10.05, 0.05), "keijzer"},
      {"keijzer-5", "30xz / ((x - 10) y^2)", 3,
       [](const double* x) {
         return 30 * x[0] * x[2] / ((x[0] - 10) * Square(x[1]));
       },
       Uniform({-1, 1, -1}, {1, 2, 1}, 1000),
       Uniform({-1, 1, -1}, {1, 2, 1}, 10000), "keijzer"},
      {"keijzer-6", "sum of 1/i for i = 1 ... floor(x)", 1, Harmonic,
       Grid(1, 50, 1), Grid(1, 120, 1), "keijzer"},
      {"keijzer-7", "ln x", 1, [](const double* x) { return log(x[0]); },
       Grid(1, 100, 1), Grid(1, 100, 0.1), "keijzer"},
      {"keijzer-8", "sqrt(x)", 1, Sqrt0, Grid(0, 100, 1), Grid(0, 100, 0.1),
       "keijzer"},
      {"keijzer-9", "asinh x = ln(x + sqrt(x^2 + 1))", 1,
       [](const double* x) { return log(x[0] + sqrt(Square(x[0]) + 1)); },
       Grid(0, 100, 1), Grid(0, 100, 0.1), "keijzer"},
      {"keijzer-10", "x^y", 2,
       [](const double* x) { return std::pow(x[0], x[1]); }, Uniform(0, 1, 100),
       Grid(0, 1, 0.01), "keijzer"},
      {"keijzer-11", "xy + sin((x - 1)(y - 1))", 2,
       [](const double* x) {
         return x[0] * x[1] + sin((x[0] - 1) * (x[1] - 1));
       },
       Uniform(-3, 3, 20), Grid(-3, 3, 0.01), "keijzer"},
      {"keijzer-12", "x^4 - x^3 + y^2/2 - y", 2,
       [](const double* x) {
         return std::pow(x[0], 4) - Cube(x[0]) + Square(x[1]) / 2 - x[1];
       },
       Uniform(-3, 3, 20), Grid(-3, 3, 0.01), "keijzer"},
      {"keijzer-13", "6 sin(x) cos(y)", 2,
       [](const double* x) { return 6 * sin(x[0]) * cos(x[1]); },
       Uniform(-3, 3, 20), Grid(-3, 3, 0.01), "keijzer"},
      {"keijzer-14", "8 / (2 + x^2 + y^2)", 2,
       [](const double* x) { return 8 / (2 + Square(x[0]) + Square(x[1])); },
       Uniform(-3, 3, 20), Grid(-3, 3, 0.01), "keijzer"},
      {"keijzer-15", "x^3/5 + y^3/2 - y - x", 2,
       [](const double* x) {
         return Cube(x[0]) / 5 + Cube(x[1]) / 2 - x[1] - x[0];
       },
       Uniform(-3, 3, 20), Grid(-3, 3, 0.01), "keijzer"},
      {"korns-1", "1.57 + 24.3 x4", 5,
       [](const double* x) { return 1.57 + 24.3 * x[3]; }, KornsSet, KornsSet,
       "korns"},
      {"korns-2", "0.23 + 14.2 (x4 + x2) / (3 x5)", 5,
       [](const double* x) { return 0.23 + 14.2 * (x[3] + x[1]) / (3 * x[4]); },
       KornsSet, KornsSet, "korns"},
      {"korns-3", "-5.41 + 4.9 ((x4 - x1) + x2/x5) / (3 x5)", 5,
       [](const double* x) {
         return -5.41 + 4.9 * ((x[3] - x[0]) + x[1] / x[4]) / (3 * x[4]);
       },
       KornsSet, KornsSet, "korns"},
      {"korns-4", "-2.3 + 0.13 sin(x3)", 5,
       [](const double* x) { return -2.3 + 0.13 * sin(x[2]); }, KornsSet,
       KornsSet, "korns"},
      {"korns-5", "3.0 + 2.13 ln|x5|", 5,
       [](const double* x) { return 3.0 + 2.13 * log(fabs(x[4])); }, KornsSet,
       KornsSet, "korns"},
      {"korns-6", "1.3 + 0.13 sqrt|x1|", 5,
       [](const double* x) { return 1.3 + 0.13 * sqrt(fabs(x[0])); }, KornsSet,
       KornsSet, "korns"},
      {"korns-7", "213.80940889 - 213.80940889 e^(-0.54723748542 x1)", 5,
       [](const double* x) {
         return 213.80940889 - 213.80940889 * exp(-0.54723748542 * x[0]);
       },
       KornsSet, KornsSet, "korns"},
      {"korns-8", "6.87 + 11 sqrt|7.23 x1 x4 x5|", 5,
       [](const double* x) {
         return 6.87 + 11 * sqrt(fabs(7.23 * x[0] * x[3] * x[4]));
       },
       KornsSet, KornsSet, "korns"},
      {"korns-9", "sqrt|x1| / ln|x2| e^x3 / x4^2", 5,
       [](const double* x) {
         return sqrt(fabs(x[0])) / log(fabs(x[1])) * exp(x[2]) / Square(x[3]);
       },
       KornsSet, KornsSet, "korns"},
      {"korns-10", "0.81 + 24.3 (2 x2 + 3 x3^2) / (4 x4^3 + 5 x5^4)", 5,
       [](const double* x) {
         return 0.81 + 24.3 * (2 * x[1] + 3 * Square(x[2])) /
                           (4 * Cube(x[3]) + 5 * std::pow(x[4], 4));
       },
       KornsSet, KornsSet, "korns"},
      {"korns-11", "6.87 + 11 cos(7.23 x1^3)", 5,
       [](const double* x) { return 6.87 + 11 * cos(7.23 * Cube(x[0])); },
       KornsSet, KornsSet, "korns"},
      {"korns-12", "2 - 2.1 cos(9.8 x1) sin(1.3 x5)", 5,
       [](const double* x) {
         return 2 - 2.1 * cos(9.8 * x[0]) * sin(1.3 * x[4]);
       },
       KornsSet, KornsSet, "korns"},
      {"korns-13", "32 - 3 (tan x1 / tan x2)(tan x3 / tan x4)", 5,
       [](const double* x) {
         return 32 - 3 * (tan(x[0]) / tan(x[1])) * (tan(x[2]) / tan(x[3]));
       },
       KornsSet, KornsSet, "korns"},
      {"korns-14", "22 - 4.2 (cos x1 - tan x2)(tanh x3 / sin x4)", 5,
       [](const double* x) {
         return 22 - 4.2 * (cos(x[0]) - tan(x[1])) * (tanh(x[2]) / sin(x[3]));
       },
       KornsSet, KornsSet, "korns"},
      {"korns-15", "12 - 6 (tan x1 / e^x2) (ln|x3| - tan x4)", 5,
       [](const double* x) {
         return 12 -
                6 * (tan(x[0]) / exp(x[1])) * (log(fabs(x[2])) - tan(x[3]));
       },
       KornsSet, KornsSet, "korns"},
      {"vladislavleva-1", "e^(-(x-1)^2) / (1.2 + (y - 2.5)^2)", 2,
       [](const double* x) {
         return exp(-Square(x[0] - 1)) / (1.2 + Square(x[1] - 2.5));
       },
       Uniform(0.3, 4, 100), Grid(-0.2, 4.2, 0.1), "vlad-B"},
      {"vladislavleva-2", "e^-x x^3 cos x sin x (cos x sin^2 x - 1)", 1,
       Salustowicz, Grid(0.05, 10, 0.1), Grid(-0.5, 10.5, 0.05), "vlad-C"},
      {"vladislavleva-3", "vladislavleva-2's target (y - 5)", 2,
       [](const double* x) { return Salustowicz(x) * (x[1] - 5); },
       Grid({0.05, 0.05}, {10, 10.05}, {0.1, 2}),
       Grid({-0.5, -0.5}, {10.5, 10.5}, {0.05, 0.5}), "vlad-C"},
      {"vladislavleva-4", "10 / (5 + sum of (x_i - 3)^2 for i = 1 ... 5)", 5,
       [](const double* x) {
         double sum = 0;
         for (int i = 0; i < 5; ++i) sum += Square(x[i] - 3);
         return 10 / (5 + sum);
       },
       Uniform(0.05, 6.05, 1024), Uniform(-0.25, 6.35, 5000), "vlad-A"},
      {"vladislavleva-5", "30 (x - 1)(z - 1) / (y^2 (x - 10))", 3,
       [](const double* x) {
         return 30 * (x[0] - 1) * (x[2] - 1) / (Square(x[1]) * (x[0] - 10));
       },
       Uniform({0.05, 1, 0.05}, {2, 2, 2}, 300),
       Grid({-0.05, 0.95, -0.05}, {2.1, 2.05, 2.1}, {0.15, 0.15, 0.1}),
       "vlad-A"},
      {"vladislavleva-6", "6 sin(x) cos(y)", 2,
       [](const double* x) { return 6 * sin(x[0]) * cos(x[1]); },
       Uniform(0.1, 5.9, 30), Grid(-0.05, 6.05, 0.02), "vlad-B"},
      {"vladislavleva-7", "(x - 3)(y - 3) + 2 sin((x - 4)(y - 4))", 2,
       [](const double* x) {
         return (x[0] - 3) * (x[1] - 3) + 2 * sin((x[0] - 4) * (x[1] - 4));
       },
       Uniform(0.05, 6.05, 300), Uniform(-0.25, 6.35, 1000), "vlad-C"},
      {"vladislavleva-8",
       "((x - 3)^4 + (y - 3)^3 - (y - 3)) / ((y - 2)^4 + 10)", 2,
       [](const double* x) {
         return (std::pow(x[0] - 3, 4) + Cube(x[1] - 3) - (x[1] - 3)) /
                (std::pow(x[1] - 2, 4) + 10);
       },
       Uniform(0.05, 6.05, 50), Grid(-0.25, 6.35, 0.2), "vlad-A"},
  };
  return problems;
}

const RegressionDefinition* FindRegressionProblem(const std::string& name) {
  for (const RegressionDefinition& definition : RegressionProblems()) {
    if (name == definition.Name) return &definition;
  }
  return nullptr;
}

RealCases MakeCases(const RegressionDefinition& definition, bool test,
                    std::optional<std::uint32_t> runSeed) {
  const bool ownTest = test && definition.Test.Type != SetDefinition::None;
  const SetDefinition& set = ownTest ? definition.Test : definition.Training;
  std::string role = ownTest ? "/test" : "/training";
  if (!test && runSeed) role += "/" + std::to_string(*runSeed);
  RealCases cases;
  cases.Inputs = MakePoints(set, definition.Variables,
                            Fnv1a(std::string(definition.Name) + role));
  cases.Targets.resize(cases.Inputs.Cases);
  double row[MaxVariables] = {};
  for (std::size_t i = 0; i < cases.Inputs.Cases; ++i) {
    for (std::size_t v = 0; v < definition.Variables; ++v) {
      row[v] = cases.Inputs.Column(v)[i];
    }
    cases.Targets[i] = definition.Target(row);
  }
  return cases;
}

}  // namespace benchmarks
