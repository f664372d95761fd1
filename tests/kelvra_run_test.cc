// kelvra run's parts as a library: the infix form, the history rows, the run
// record, the choice of parameters from files and --set, and the run driven
// in its steps.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "kernel/gene.h"
#include "kernel/individual.h"
#include "kernel/primitives.h"
#include "kernel/problem.h"
#include "kernel/registry.h"
#include "problems/benchmarks/classic.h"
#include "problems/builtin.h"
#include "tests/infix_eval.h"
#include "tests/test_util.h"
#include "tools/kelvra/besttrees.h"
#include "tools/kelvra/breeding_text.h"
#include "tools/kelvra/commands.h"
#include "tools/kelvra/formats.h"
#include "tools/kelvra/problem_choice.h"
#include "tools/kelvra/record.h"
#include "tools/kelvra/research_run.h"

namespace {

// ---------------------------------------------------------------------------
// The infix form.

struct InfixCase {
  const char* prefix;
  const char* infix;
};

// Parentheses stand exactly where leaving them out would change the value
// under wrapping arithmetic.
const InfixCase InfixCases[] = {
    {"X", "X"},
    {"(+ X X)", "X + X"},
    {"(+ X (+ X X))", "X + X + X"},
    {"(+ X (- X X))", "X + X - X"},
    {"(+ (- X X) X)", "X - X + X"},
    {"(- X (+ X X))", "X - (X + X)"},
    {"(- X (- X X))", "X - (X - X)"},
    {"(- (- X X) X)", "X - X - X"},
    {"(- X (* X X))", "X - X * X"},
    {"(* X (* X X))", "X * X * X"},
    {"(* (* X X) X)", "X * X * X"},
    {"(* (+ X X) X)", "(X + X) * X"},
    {"(* X (- X X))", "X * (X - X)"},
    {"(+ (* X X) (* X X))", "X * X + X * X"},
    {"(% X X)", "pdiv(X, X)"},
    {"(% (+ X X) (- X (* X X)))", "pdiv(X + X, X - X * X)"},
    {"(* (% X X) (+ X X))", "pdiv(X, X) * (X + X)"},
    {"(- X (% X (- X X)))", "X - pdiv(X, X - X)"},
    // Outside the built-in primitives every node evaluates to 0, and X is X
    // whatever it carries.
    {"(7 X X)", "0"},
    {"9", "0"},
    {"(5 X X)", "X"},
};

TEST(InfixFormTest, WritesTheFewestParenthesesThatKeepTheMeaning) {
  for (const InfixCase& c : InfixCases) {
    EXPECT_EQ(kelvra::InfixForm(*Tree(c.prefix)), c.infix) << c.prefix;
  }
}

TEST(InfixFormTest, WritesASubtreeAlone) {
  const OwnedTree tree = Tree("(+ X (* X X))");
  EXPECT_EQ(kelvra::InfixForm(tree->Argument(1)), "X * X");
}

using InfixRandomTest = KernelTest;

// Random programs of every creation method and a range of depths: the
// formula, read by an evaluator of its own, gives the program's outputs on
// the ten cases, including values that wrap.
TEST_F(InfixRandomTest, FormulaComputesWhatTheProgramComputes) {
  const std::vector<std::uint32_t> xs = {0u, 1u,     2u,         5u,
                                         9u, 65537u, 4294967295u};
  CappedErrorProblem outputs;
  outputs.UseCases(xs, std::vector<std::uint32_t>(xs.size(), 0));
  int checked = 0;
  for (int method = 0; method < 2; ++method) {
    for (std::int32_t depth = 1; depth <= 9; ++depth) {
      for (int n = 0; n < 25; ++n) {
        GP gp(GP::Empty{});
        gp.Create(method, depth);
        const std::string formula = kelvra::InfixForm(*gp.Tree(0));
        const std::vector<double> expected = outputs.Outputs(*gp.Tree(0));
        for (std::size_t i = 0; i < xs.size(); ++i) {
          const std::optional<std::uint32_t> got =
              infix::Evaluate(formula, xs[i]);
          ASSERT_TRUE(got.has_value()) << formula;
          ASSERT_EQ(*got, expected[i]) << "x = " << xs[i] << ": " << formula;
        }
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 450);
}

// The infix reader is the inverse of the infix writer: on random programs
// of every shipped problem but data (which needs a file), what the formula
// reads back to is written as the same formula. Sums and products group
// from the left when read, so only the formula, not the tree, comes back;
// under wrapping arithmetic it also computes the same fitness.
TEST_F(InfixRandomTest, ReadingTheFormulaGivesItBackOnEveryShippedProblem) {
  ClearProblems();
  RegisterBuiltInProblems();
  benchmarks::RegisterBenchmarkProblems();
  const std::vector<std::string> names = ProblemNames();
  int checked = 0;
  for (const std::string& name : names) {
    if (name == "data") continue;
    SCOPED_TRACE(name);
    kelvra::UseChosenProblem({name, {}});
    const kelvra::Primitives primitives = kelvra::Primitives::OfProblem();
    const bool whole = TheProblem().Type == ValueType::Unsigned32;
    for (int method = 0; method < 2; ++method) {
      for (std::int32_t depth = 1; depth <= 7; depth += 2) {
        GP gp(GP::Empty{});
        gp.Create(method, depth);
        const std::string formula = kelvra::InfixForm(*gp.Tree(0));
        const OwnedTree read = kelvra::ParseInfix(formula, primitives);
        ASSERT_EQ(kelvra::InfixForm(*read), formula);
        if (whole) {
          EXPECT_EQ(kelvra::FitnessOf(*read, 400),
                    kelvra::FitnessOf(*gp.Tree(0), 400))
              << formula;
        }
        ++checked;
      }
    }
  }
  ClearProblems();
  EXPECT_EQ(checked, 8 * static_cast<int>(names.size() - 1));
}

// Formulas the reader refuses, at the column of the fault, and the blanks
// and brackets it takes.
TEST_F(InfixRandomTest, ReaderRefusesAtTheColumnAndTakesBlanksAndBrackets) {
  const kelvra::Primitives primitives = kelvra::Primitives::OfProblem();
  EXPECT_EQ(kelvra::PrefixOfInfix("X*X+X", primitives),
            "( ( + ( * X X ) X ) )");
  EXPECT_EQ(kelvra::PrefixOfInfix(" ((X)) - pdiv( X , X-X )", primitives),
            "( ( - X ( % X ( - X X ) ) ) )");
  EXPECT_EQ(kelvra::PrefixOfInfix("X - X - X", primitives),
            "( ( - ( - X X ) X ) )");
  struct Case {
    const char* text;
    std::size_t column;
    const char* message;
  };
  const Case cases[] = {
      {"", 1,
       "expected a terminal (X), a call (pdiv) or '(', found the end of the "
       "formula"},
      {"X + Y", 5, "expected a terminal (X), a call (pdiv) or '(', found 'Y'"},
      {"X X", 3,
       "expected an operator (+ - *) or the end of the formula, found 'X'"},
      {"(X + X", 7,
       "expected ')' closing the '(' opened at column 1, found the end of "
       "the formula"},
      {"pdiv(X)", 1, "'pdiv' takes 2 arguments, given 1"},
      {"pdiv(X; X)", 7,
       "expected ',' or ')' in the call of 'pdiv' opened at column 1, found "
       "';'"},
      {"X + 2", 5, "'2' is not a constant of this problem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      kelvra::PrefixOfInfix(c.text, primitives);
      ADD_FAILURE() << "read";
    } catch (const kelvra::ProgramError& e) {
      EXPECT_EQ(e.column(), c.column);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Past the deepest tree a run can make, at column 1 however it nests.
  std::string deep = "X";
  for (int i = 0; i < 1001; ++i) deep += " + X";
  try {
    kelvra::ParseInfix(deep, primitives);
    ADD_FAILURE() << "read";
  } catch (const kelvra::ProgramError& e) {
    EXPECT_EQ(e.column(), 1u);
  }
  try {
    kelvra::ParseInfix(std::string(1001, '(') + "X" + std::string(1001, ')'),
                       primitives);
    ADD_FAILURE() << "read";
  } catch (const kelvra::ProgramError& e) {
    EXPECT_STREQ(e.what(), "the formula nests deeper than 1000 levels");
  }
}

// ---------------------------------------------------------------------------
// History rows.

TEST(HistoryTest, AveragesReadBackAsTheFloatsTheReportPrints) {
  struct Case {
    float value;
    const char* text;     // FullPrecision
    const char* printed;  // what the report shows (six digits)
  };
  const Case cases[] = {
      {static_cast<float>(808.0 / 3.0), "269.33334", "269.333"},
      {static_cast<float>(807.0 / 3.0), "269", "269"},
      {static_cast<float>(27.0 / 3.0), "9", "9"},
      {static_cast<float>(1.0 / 3.0), "0.33333334", "0.333333"},
      {static_cast<float>(1.0 / 100000.0), "1e-05", "1e-05"},
      {static_cast<float>(1234567.0), "1234567", "1.23457e+06"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kelvra::FullPrecision(c.value), c.text);
    std::ostringstream printed;
    printed << std::strtof(c.text, nullptr);
    EXPECT_EQ(printed.str(), c.printed);
    EXPECT_EQ(std::strtof(c.text, nullptr), c.value);
  }
  // Every quotient the report can print reads back exactly.
  for (std::uint32_t sum = 0; sum < 200000; sum += 7) {
    const float average = static_cast<float>(sum / 500.0);
    EXPECT_EQ(std::strtof(kelvra::FullPrecision(average).c_str(), nullptr),
              average)
        << sum;
  }
}

TEST(HistoryTest, RowHasTheColumnsOfTheHeader) {
  EXPECT_STREQ(kelvra::HistoryHeader,
               "generation,evaluations,best_fitness,best_length,"
               "average_fitness,average_length,best_of_run_fitness,"
               "best_of_run_length");
  GenerationStats stats;
  stats.Generation = 3;
  stats.Evaluations = 2000;
  stats.BestFitness = 734;
  stats.BestLength = 21;
  stats.AverageFitness = static_cast<float>(808.0 / 3.0);
  stats.AverageLength = 9;
  stats.BestOfRunFitness = 801;
  stats.BestOfRunLength = 17;
  EXPECT_EQ(kelvra::HistoryLine(stats), "3,2000,734,21,269.33334,9,801,17");
}

// The headers a run writes, in their one order (the front, the fit, the
// test fit, the hits last), and none else.
TEST(HistoryTest, LayoutFollowsTheHeadersColumnsInTheirOrder) {
  const std::string base = kelvra::HistoryHeader;
  const std::string front = kelvra::FrontHistoryColumns;
  const std::string fit = ",best_r2,best_rmse,best_nmse";
  const std::string test = ",best_test_r2,best_test_rmse,best_test_nmse";
  const std::string hits = ",best_hits";
  struct Case {
    std::string header;
    std::size_t columns;
    bool hits;
  };
  const Case cases[] = {
      {base, 8, false},
      {base + hits, 9, true},
      {base + front, 10, false},
      {base + front + hits, 11, true},
      {base + fit, 11, false},
      {base + fit + test, 14, false},
      {base + fit + test + hits, 15, true},
      {base + front + fit + test + hits, 17, true},
      {base + test, 0, false},
      {base + fit + front, 0, false},
      {base + hits + fit, 0, false},
      {base + ",best_r2,best_rmse", 0, false},
      {base + fit + ",extra", 0, false},
      {"generation,evaluations", 0, false},
  };
  for (const Case& c : cases) {
    const kelvra::HistoryLayout layout = kelvra::LayoutOfHistory(c.header);
    EXPECT_EQ(layout.Columns, c.columns) << c.header;
    if (c.columns > 0) {
      EXPECT_EQ(layout.Hits, c.hits) << c.header;
    }
  }
}

// ---------------------------------------------------------------------------
// The run record.

TEST(RecordTest, HoldsEveryMemberInOrder) {
  kelvra::RecordOfRun r;
  r.Version = "1.2.3";
  r.Seed = 4294967295u;
  r.Population = 500;
  r.Generations = 51;
  r.GenerationsRun = 7;
  r.Parameters = {0, 400, 100, 6, 17, 0, 3};
  r.Target = 1000;
  r.TargetGeneration = 7;
  r.Best = kelvra::BestProgram{1000,    13, 4,  7,  "( ( + X X ) )",
                               "X + X", {}, {}, {}, {}};
  r.Shortest = kelvra::BestProgram{1000, 3, 1, 5, "( X )", "X", {}, {}, {}, {}};
  r.Evaluations = 4000;
  r.NodeCaseEvaluations = 123456789012ull;
  r.WallSeconds = 1.5;
  r.Finished = true;
  r.ReportFile = "run.dat";
  r.BestTreesFile = "runb.dat";
  r.HistoryFile = "run.csv";
  EXPECT_EQ(
      kelvra::RecordJson(r).dump(),
      R"j({"program":"kelvra","version":"1.2.3","seed":4294967295,)j"
      R"j("population":500,"generations":51,"generations_run":7,)j"
      R"j("parameters":{"CreationType":0,"Evaluations":400,"MaxFitness":100,)j"
      R"j("MaxCreation":6,"MaxCrossover":17,"ADFs":0,"Mutation":3},)j"
      R"j("target":1000,"target_generation":7,)j"
      R"j("best":{"fitness":1000,"length":13,"depth":4,"generation":7,)j"
      R"j("prefix":"( ( + X X ) )","infix":"X + X"},)j"
      R"j("shortest":{"fitness":1000,"length":3,"depth":1,"generation":5,)j"
      R"j("prefix":"( X )","infix":"X"},)j"
      R"j("evaluations":4000,"node_case_evaluations":123456789012,)j"
      R"j("wall_seconds":1.5,"finished":true,)j"
      R"j("files":{"report":"run.dat","best_trees":"runb.dat",)j"
      R"j("history":"run.csv"}})j");

  r.TargetGeneration.reset();
  r.Best.reset();
  r.Shortest.reset();
  r.Finished = false;
  const nlohmann::ordered_json json = kelvra::RecordJson(r);
  EXPECT_TRUE(json.at("target_generation").is_null());
  EXPECT_TRUE(json.at("best").is_null());
  EXPECT_TRUE(json.at("shortest").is_null());
  EXPECT_FALSE(json.at("finished").get<bool>());
}

using RecordFileTest = TempDirTest;

TEST_F(RecordFileTest, IsReplacedWholeAndNeverLeftHalfWritten) {
  kelvra::RecordOfRun r;
  r.Seed = 1;
  kelvra::WriteRunRecord("run.json", r);
  r.Seed = 2;
  kelvra::WriteRunRecord("run.json", r);
  const std::string text = ReadFile("run.json");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(nlohmann::json::parse(text).at("seed"), 2);
  EXPECT_FALSE(FileExists("run.json.tmp"));
  EXPECT_THROW(kelvra::WriteRunRecord("no-such-folder/run.json", r),
               kelvra::CommandError);
}

using DescribeTest = KernelTest;

TEST_F(DescribeTest, BestProgramShowsTheReportsPrefixAndTheFormula) {
  std::unique_ptr<GP> gp = Individual("(* (+ X X) (- X (* X X)))");
  gp->Fitness = 321;
  const kelvra::BestProgram best = kelvra::DescribeProgram(*gp, 4);
  EXPECT_EQ(best.Fitness, 321u);
  EXPECT_EQ(best.Length, 9u);
  EXPECT_EQ(best.Depth, 3u);  // Child steps down to the innermost X
  EXPECT_EQ(best.Generation, 4);
  EXPECT_EQ(best.Prefix, "( ( * ( + X X ) ( - X ( * X X ) ) ) )");
  EXPECT_EQ(best.Infix, "(X + X) * (X - X * X)");
}

// ---------------------------------------------------------------------------
// The command line's numbers and the parameters.

TEST(ParseWholeTest, AcceptsPlainDecimalsInRangeOnly) {
  struct Case {
    const char* text;
    std::uint64_t low, high;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {"0", 0, 4294967295u, 0},
      {"4294967295", 0, 4294967295u, 4294967295u},
      {"4294967296", 0, 4294967295u, std::nullopt},
      {"99999999999999999999999", 0, 4294967295u, std::nullopt},
      {"007", 0, 10, 7},
      {"0", 1, 10, std::nullopt},
      {"", 0, 10, std::nullopt},
      {"-1", 0, 10, std::nullopt},
      {"+1", 0, 10, std::nullopt},
      {" 1", 0, 10, std::nullopt},
      {"1 ", 0, 10, std::nullopt},
      {"1e3", 0, 10000, std::nullopt},
      {"0x10", 0, 100, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kelvra::ParseWhole(c.text, c.low, c.high), c.value)
        << "'" << c.text << "'";
  }
}

std::string Ini7(const std::string& v) {
  // `v` holds up to seven words separated by blanks, in gp.ini's line order;
  // a line is written for each.
  const char* const keys[] = {"CreationType", "Evaluations",  "MaxFitness",
                              "MaxCreation",  "MaxCrossover", "ADFs",
                              "Mutation"};
  std::istringstream words(v);
  std::string text;
  for (const char* key : keys) {
    std::string word;
    if (!(words >> word)) break;
    text += std::string(key) + " : " + word + "\n";
  }
  return text;
}

enum class Refusal { None, Usage, Command };

struct ParameterCase {
  const char* name;
  const char* gpIni;     // null: no ./gp.ini
  const char* otherIni;  // written to other.ini when not null
  const char* iniArg;    // --ini
  std::vector<std::string> sets;
  Refusal refusal;
  const char* values;   // expected, seven numbers in gp.ini order
  const char* message;  // a fragment of the refusal
};

const ParameterCase ParameterCases[] = {
    {"Defaults",
     nullptr,
     nullptr,
     "",
     {},
     Refusal::None,
     "0 400 100 6 17 0 0",
     ""},
    {"GpIni",
     "1 2 3 4 5 0 7",
     nullptr,
     "",
     {},
     Refusal::None,
     "1 2 3 4 5 0 7",
     ""},
    {"IniArgumentBeforeGpIni",
     "1 2 3 4 5 0 7",
     "2 9 9 3 8 0 1",
     "other.ini",
     {},
     Refusal::None,
     "2 9 9 3 8 0 1",
     ""},
    {"SetOverDefaults",
     nullptr,
     nullptr,
     "",
     {"Mutation=5", "CreationType=2", "MaxCreation=007"},
     Refusal::None,
     "2 400 100 7 17 0 5",
     ""},
    {"LaterSetWins",
     "1 2 3 4 5 0 7",
     nullptr,
     "",
     {"Evaluations=9", "Evaluations=4294967295"},
     Refusal::None,
     "1 4294967295 3 4 5 0 7",
     ""},
    {"SetMendsAValueTheFileGetsWrong",
     "0 400 100 6 17 1 0",
     nullptr,
     "",
     {"ADFs=0"},
     Refusal::None,
     "0 400 100 6 17 0 0",
     ""},
    {"BadFileValue",
     "0 400 abc 6 17 0 0",
     nullptr,
     "",
     {},
     Refusal::Command,
     "",
     "gp.ini: value 3 (MaxFitness) must be a whole number"},
    {"BadOtherFileIsNamed",
     nullptr,
     "0 400 100 6",
     "other.ini",
     {},
     Refusal::Command,
     "",
     "other.ini: value 5 (MaxCrossover) is missing"},
    {"MissingIniArgument",
     "0 400 100 6 17 0 0",
     nullptr,
     "absent.ini",
     {},
     Refusal::Command,
     "",
     "no parameter file 'absent.ini'"},
    {"FileAskingForAdfs",
     "0 400 100 6 17 1 0",
     nullptr,
     "",
     {},
     Refusal::Command,
     "",
     "gp.ini: ADFs is 1, but"},
    {"SetAskingForAdfs",
     nullptr,
     nullptr,
     "",
     {"ADFs=2"},
     Refusal::Command,
     "",
     "parameters from the built-in defaults and --set: ADFs is 2, but"},
    {"SetCrossoverBelowCreation",
     "0 400 100 6 17 0 0",
     nullptr,
     "",
     {"MaxCrossover=5"},
     Refusal::Command,
     "",
     "parameters from gp.ini and --set: MaxCrossover (5) is below "
     "MaxCreation (6)"},
    {"SetWithoutEquals",
     nullptr,
     nullptr,
     "",
     {"ADFs"},
     Refusal::Usage,
     "",
     "--set 'ADFs': expected KEY=VALUE"},
    {"SetUnknownKey",
     nullptr,
     nullptr,
     "",
     {"adfs=0"},
     Refusal::Usage,
     "",
     "no key 'adfs'; the keys are CreationType, Evaluations"},
    {"SetEmptyValue",
     nullptr,
     nullptr,
     "",
     {"Mutation="},
     Refusal::Usage,
     "",
     "Mutation must be a whole number from 0 to 4294967295, found ''"},
    {"SetNegative",
     nullptr,
     nullptr,
     "",
     {"Mutation=-1"},
     Refusal::Usage,
     "",
     "found '-1'"},
    {"SetTooLarge",
     nullptr,
     nullptr,
     "",
     {"Evaluations=4294967296"},
     Refusal::Usage,
     "",
     "found '4294967296'"},
};

class ParameterTest : public TempDirTest,
                      public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(ParameterTest, ComeFromTheIniFileThenGpIniThenDefaultsThenSet) {
  const ParameterCase& c = GetParam();
  if (c.gpIni != nullptr) WriteFile("gp.ini", Ini7(c.gpIni));
  if (c.otherIni != nullptr) WriteFile("other.ini", Ini7(c.otherIni));
  const std::string gpIniBefore = c.gpIni != nullptr ? ReadFile("gp.ini") : "";
  try {
    const GPVariables p = kelvra::ResolveParameters(500, 51, c.iniArg, c.sets);
    ASSERT_EQ(c.refusal, Refusal::None) << "accepted";
    std::ostringstream values;
    values << p.CreationType << ' ' << p.Evaluations << ' ' << p.MaxFitness
           << ' ' << p.MaxCreation << ' ' << p.MaxCrossover << ' ' << p.ADFs
           << ' ' << p.Mutation;
    EXPECT_EQ(values.str(), c.values);
    EXPECT_EQ(p.PopulationSize, 500u);
    EXPECT_EQ(p.Generations, 51u);
    EXPECT_EQ(p.MaxSumFitness, 500u * p.MaxFitness);
  } catch (const kelvra::UsageError& e) {
    EXPECT_EQ(c.refusal, Refusal::Usage) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
        << e.what();
  } catch (const kelvra::CommandError& e) {
    EXPECT_EQ(c.refusal, Refusal::Command) << e.what();
    EXPECT_EQ(e.status(), 1);
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
        << e.what();
  }
  // No parameter file is ever written or changed.
  EXPECT_EQ(FileExists("gp.ini"), c.gpIni != nullptr);
  if (c.gpIni != nullptr) {
    EXPECT_EQ(ReadFile("gp.ini"), gpIniBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ParameterTest, ::testing::ValuesIn(ParameterCases),
    [](const ::testing::TestParamInfo<ParameterCase>& info) {
      return std::string(info.param.name);
    });

// ---------------------------------------------------------------------------
// The run in its steps, driven as a program of one's own drives it.

const std::string GoldenDir = std::string(GP_GOLDEN_DIR) + "/kelvra";

using ResearchRunTest = TempDirTest;

// The recorded run of `kelvra run 60 6 run --seed 7 --set CreationType=2
// --set Mutation=3 --checkpoint-every 4` (tests/golden/kelvra/run.*): its
// target is reached in generation 3. Stepped to the end it writes the
// recorded files; with the stop on the target, stepping ends there.
TEST_F(ResearchRunTest, SteppedByHandWritesTheRecordedRun) {
  if (ProblemNames().empty()) RegisterBuiltInProblems();
  for (const bool stopOnTarget : {false, true}) {
    SCOPED_TRACE(stopOnTarget ? "stop on target" : "to the end");
    kelvra::UseChosenProblem({});
    kelvra::RunSettings settings;
    settings.Population = 60;
    settings.Generations = 6;
    settings.Name = stopOnTarget ? "stop" : "run";
    settings.Seed = 7;
    settings.Target = SuccessFitness();
    settings.StopOnTarget = stopOnTarget;
    settings.CheckpointEvery = 4;
    settings.Breeding = kelvra::ResolveBreeding(60, {});
    const GPVariables parameters = kelvra::ResolveParameters(
        60, 6, "", {"CreationType=2", "Mutation=3"}, nullptr, false);
    kelvra::ResearchRun run(settings, parameters);
    std::vector<std::int64_t> seen;
    run.OnGeneration(
        [&](::Run& kernel) { seen.push_back(kernel.Generation()); });
    // Nothing is written before Open.
    EXPECT_FALSE(FileExists(settings.Name + ".dat"));
    run.Open();
    EXPECT_EQ(run.Kernel().Generation(), 0);
    EXPECT_TRUE(FileExists(settings.Name + ".ckpt"));
    while (run.Step()) {
      EXPECT_EQ(run.Kernel().Generation(), seen.back());
    }
    EXPECT_FALSE(run.Step());  // an ended run breeds no more
    run.Finish();
    const std::int64_t last = stopOnTarget ? 3 : 6;
    std::vector<std::int64_t> generations;
    for (std::int64_t g = 0; g <= last; ++g) generations.push_back(g);
    EXPECT_EQ(seen, generations);
    EXPECT_EQ(run.Record().GenerationsRun, last);
    EXPECT_EQ(run.Record().TargetGeneration, 3);
    EXPECT_TRUE(run.Record().Finished);
    if (stopOnTarget) continue;
    EXPECT_EQ(run.Summary() + "\n", ReadFile(GoldenDir + "/run.out"));
    for (const char* name : {"run.dat", "runb.dat", "run.csv"}) {
      EXPECT_TRUE(ReadFile(name) == ReadFile(GoldenDir + "/" + name)) << name;
    }
  }
}

}  // namespace
