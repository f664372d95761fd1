// The benchmark problems through the kelvra program: every problem of the
// tables is registered and sets up, known programs score what the
// definitions give by hand, every command refuses bad problem inputs (a
// data file, a trail, a setting), and regression on CSV data refuses
// changed files.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/checkpoint.h"
#include "kernel/registry.h"
#include "problems/benchmarks/classic.h"
#include "tests/kelvra_process.h"
#include "tests/test_util.h"
#include "tools/kelvra/record.h"

namespace {

using KelvraBenchmarksTest = TempDirTest;

nlohmann::json EvalJson(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {"eval", "--json"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const KelvraFinished done = RunKelvra(words);
  EXPECT_EQ(done.status, 0) << done.err;
  return nlohmann::json::parse(done.out, nullptr, false);
}

TEST_F(KelvraBenchmarksTest, EveryProblemOfTheTablesRuns) {
  benchmarks::RegisterBenchmarkProblems();
  const std::vector<std::string> names = ProblemNames();
  ClearProblems();
  // 52 regression problems, 5 Boolean ones, the ant and data.
  ASSERT_EQ(names.size(), 59u);
  for (const std::string& name : names) {
    if (name == "data") continue;
    const KelvraFinished run =
        RunKelvra({"run", "--problem", name, "--seed", "7", "4", "1", "r"});
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    EXPECT_NE(ReadFile("r.json").find("\"finished\": true"), std::string::npos)
        << name;
  }
}

TEST_F(KelvraBenchmarksTest, KnownProgramsScoreTheHandCountedFitness) {
  struct Case {
    std::vector<std::string> arguments;
    double fitness;
    unsigned hits;
    bool success;
  };
  const Case cases[] = {
      {{"--problem", "multiplexer-6",
        "( IF A0 ( IF A1 D3 D1 ) ( IF A1 D2 D0 ) )"},
       64,
       64,
       true},
      // D0 is right on the 16 cases of address 0 and half of the other 48.
      {{"--problem", "multiplexer-6", "D0"}, 40, 40, false},
      {{"--problem", "even-3-parity",
        "( OR ( AND ( AND ( OR D0 D1 ) ( NAND D0 D1 ) ) D2 ) ( NOR ( AND ( OR "
        "D0 D1 ) ( NAND D0 D1 ) ) D2 ) )"},
       8,
       8,
       true},
      {{"--problem", "even-3-parity", "D0"}, 4, 4, false},
      {{"--problem", "koza-1",
        "( + ( * ( * x x ) ( * x x ) ) ( + ( * x ( * x x ) ) ( + ( * x x ) x "
        ") ) )"},
       0,
       20,
       true},
      // The ant follows the trail for 11 pellets, then only turns.
      {{"--problem", "santa-fe-ant", "( IF-FOOD-AHEAD MOVE RIGHT )"},
       11,
       11,
       false},
      // Three east, RIGHT, one south: the fifth step is the last.
      {{"--problem", "santa-fe-ant", "--problem-set", "steps=5",
        "( IF-FOOD-AHEAD MOVE RIGHT )"},
       4,
       4,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const nlohmann::json out = EvalJson(c.arguments);
    ASSERT_TRUE(out.is_object());
    EXPECT_EQ(out["problem"], c.arguments[1]);
    EXPECT_EQ(out["fitness"].get<double>(), c.fitness);
    EXPECT_EQ(out["hits"].get<unsigned>(), c.hits);
    EXPECT_EQ(out["success"].get<bool>(), c.success);
  }
}

TEST_F(KelvraBenchmarksTest, RegressionCasesAndErrorsFollowTheDefinitions) {
  // keijzer-1: training E[-1, 1, 0.1], test E[-1, 1, 0.001].
  const nlohmann::json out = EvalJson({"--problem", "keijzer-1", "( neg x )"});
  ASSERT_EQ(out["cases"].size(), 21u);
  ASSERT_EQ(out["test_cases"].size(), 2001u);
  double sum = 0;
  unsigned hits = 0;
  for (int i = 0; i <= 20; ++i) {
    const nlohmann::json& c = out["cases"][static_cast<std::size_t>(i)];
    const double x = -1 + 0.1 * i;
    EXPECT_NEAR(c["inputs"][0].get<double>(), x, 1e-12);
    const double target = 0.3 * x * std::sin(2 * 3.14159265358979323846 * x);
    EXPECT_NEAR(c["target"].get<double>(), target, 1e-12);
    const double error = std::fabs(-x - target);
    sum += error;
    hits += error <= 0.01;
  }
  EXPECT_NEAR(out["fitness"].get<double>(), sum, 1e-9);
  EXPECT_EQ(out["hits"].get<unsigned>(), hits);  // at x = 0 alone
  EXPECT_EQ(hits, 1u);

  // inv of 0 is infinite: the capped error, whatever the target.
  const nlohmann::json capped =
      EvalJson({"--problem", "keijzer-6", "( inv ( + x ( neg x ) ) )"});
  EXPECT_EQ(capped["cases"][0]["error"].get<double>(), 1e15);
  EXPECT_EQ(capped["fitness"].get<double>(), 50 * 1e15);

  // Drawn sets are the same in every process.
  const nlohmann::json again = EvalJson({"--problem", "korns-12", "x1"});
  const nlohmann::json first = EvalJson({"--problem", "korns-12", "x1"});
  EXPECT_EQ(again["cases"], first["cases"]);
  EXPECT_EQ(again["cases"].size(), 10000u);
}

// The rows of a history, each split at its commas.
std::vector<std::vector<std::string>> CsvRows(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : SplitLines(ReadFile(path))) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != line.npos;
         start = comma + 1) {
      fields.push_back(line.substr(start, comma - start));
    }
    fields.push_back(line.substr(start));
    rows.push_back(fields);
  }
  return rows;
}

// success=hits: the history's added column and the record's list hold the
// hits of each generation's best, a best within the summed-error success
// hits every case (each error is at most the sum), one that hits every
// case errs at most 20 x 0.01 in all, and the success is the first
// generation whose best hits all 20; the run draws and breeds as the
// default one, whose files are those of before; a resumed run ends alike;
// kelvra stats counts the success by hits.
TEST_F(KelvraBenchmarksTest, SuccessByHitsIsTheFirstBestToHitEveryCase) {
  const std::vector<std::string> run = {
      "run",           "-q",          "--seed", "5",
      "--problem",     "koza-1",      "--set",  "CreationType=2",
      "--problem-set", "success=hits"};
  const auto with = [&](std::vector<std::string> words) {
    std::vector<std::string> all = run;
    all.insert(all.end(), words.begin(), words.end());
    return all;
  };
  ASSERT_EQ(RunKelvra(with({"500", "8", "hits"})).status, 0);
  std::vector<std::string> plain = run;
  plain.resize(plain.size() - 2);
  plain.insert(plain.end(), {"500", "8", "sum"});
  ASSERT_EQ(RunKelvra(plain).status, 0);

  const auto hits = CsvRows("hits.csv");
  const auto sum = CsvRows("sum.csv");
  ASSERT_EQ(hits.size(), 10u);
  ASSERT_EQ(hits[0].size(), 9u);
  EXPECT_EQ(hits[0].back(), "best_hits");
  ASSERT_EQ(sum[0].size(), 8u);
  const nlohmann::json record = nlohmann::json::parse(ReadFile("hits.json"));
  const nlohmann::json sumRecord = nlohmann::json::parse(ReadFile("sum.json"));
  EXPECT_EQ(record["problem"]["parameters"]["success"], "hits");
  EXPECT_FALSE(sumRecord["problem"]["parameters"].contains("success"));
  EXPECT_FALSE(sumRecord.contains("best_hits"));
  ASSERT_EQ(record["best_hits"].size(), 9u);
  std::optional<std::size_t> first;
  for (std::size_t g = 0; g <= 8; ++g) {
    const auto& row = hits[g + 1];
    SCOPED_TRACE("generation " + std::to_string(g));
    EXPECT_EQ(std::vector<std::string>(row.begin(), row.end() - 1), sum[g + 1]);
    const unsigned long count = std::stoul(row.back());
    EXPECT_EQ(record["best_hits"][g].get<unsigned long>(), count);
    const double fitness = std::stod(row[2]);
    if (fitness <= 0.01) {
      EXPECT_EQ(count, 20u);
    }
    if (count == 20) {
      EXPECT_LE(fitness, 20 * 0.01);
    }
    if (count == 20 && !first) first = g;
  }
  ASSERT_TRUE(first.has_value()) << "seed 5 hits every case by generation 8";
  EXPECT_EQ(record["target_generation"], *first);

  // Resumed from generation 3: the same history and list of hits.
  ASSERT_EQ(
      RunKelvra(with({"--checkpoint-every", "1", "500", "3", "part"})).status,
      0);
  ASSERT_EQ(
      RunKelvra({"resume", "-q", "--generations", "8", "part.ckpt"}).status, 0);
  EXPECT_EQ(ReadFile("part.csv"), ReadFile("hits.csv"));
  const nlohmann::json resumed = nlohmann::json::parse(ReadFile("part.json"));
  EXPECT_EQ(resumed["best_hits"], record["best_hits"]);
  EXPECT_EQ(resumed["target_generation"], record["target_generation"]);

  std::filesystem::create_directory("runs");
  std::filesystem::rename("hits.json", "runs/hits.json");
  std::filesystem::rename("hits.csv", "runs/hits.csv");
  const KelvraFinished stats = RunKelvra({"stats", "runs"});
  ASSERT_EQ(stats.status, 0) << stats.err;
  EXPECT_NE(stats.out.find("success: every case a hit"), std::string::npos)
      << stats.out;
  EXPECT_NE(stats.out.find("Successes: 1 of 1"), std::string::npos)
      << stats.out;
}

// A regression run that scales its outputs or fits a measure of squares
// gives its best's R^2, RMSE and NMSE each generation (on the test cases
// too, which are the training ones where no others are given, and before
// the hits); one that sums the errors keeps the history of before. The
// measure fitted is one of them, so the column repeats the fitness; stats
// and plot read every such history.
TEST_F(KelvraBenchmarksTest, RegressionHistoryGivesTheBestsFitWhereMeaningful) {
  WriteFile("d.csv", "x,y\n1,5\n2,7\n3,9\n4,11.5\n0.5,3\n");
  WriteFile("t.csv", "x,y\n5,13\n6,15.5\n");
  const std::string base = kelvra::HistoryHeader;
  const std::string fit = ",best_r2,best_rmse,best_nmse";
  const std::string test = ",best_test_r2,best_test_rmse,best_test_nmse";
  struct Case {
    const char* name;
    std::vector<std::string> sets;
    std::string header;
    int fitnessColumn;  // the fit column that is the fitness, or -1
    bool testIsTraining = false;
  };
  const std::vector<std::string> data = {"data", "file=d.csv", "test=t.csv"};
  const Case cases[] = {
      {"sum", data, base, -1},
      {"rmse",
       {"data", "file=d.csv", "test=t.csv", "measure=rmse"},
       base + fit + test,
       9},
      {"train",
       {"data", "file=d.csv", "measure=nmse"},
       base + fit + test,
       10,
       true},
      {"scaled",
       {"data", "file=d.csv", "scaling=linear"},
       base + fit + test,
       -1,
       true},
      {"hits",
       {"keijzer-1", "scaling=linear", "measure=r2", "success=hits"},
       base + fit + test + ",best_hits",
       8},
      {"plain", {"keijzer-1"}, base, -1},
  };
  std::filesystem::create_directory("runs");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words = {"run", "-q",        "--seed",
                                      "4",   "--problem", c.sets[0]};
    for (std::size_t i = 1; i < c.sets.size(); ++i) {
      words.insert(words.end(), {"--problem-set", c.sets[i]});
    }
    words.insert(words.end(), {"60", "4", c.name});
    const KelvraFinished run = RunKelvra(words);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string csv = std::string(c.name) + ".csv";
    const auto rows = CsvRows(csv);
    ASSERT_EQ(rows.size(), 6u);
    std::string header;
    for (const std::string& column : rows[0]) header += "," + column;
    EXPECT_EQ(header.substr(1), c.header);
    for (std::size_t g = 1; g < rows.size(); ++g) {
      ASSERT_EQ(rows[g].size(), rows[0].size());
      if (rows[0].size() < 11) continue;
      const double r2 = std::stod(rows[g][8]), nmse = std::stod(rows[g][10]);
      EXPECT_NEAR(r2, 1 - nmse, 1e-12);
      if (c.testIsTraining) {
        EXPECT_EQ(
            std::vector<std::string>(rows[g].begin() + 8, rows[g].begin() + 11),
            std::vector<std::string>(rows[g].begin() + 11,
                                     rows[g].begin() + 14));
      }
      if (c.fitnessColumn >= 0) {
        const double fitness = std::stod(rows[g][2]);
        EXPECT_NEAR(
            std::stod(rows[g][static_cast<std::size_t>(c.fitnessColumn)]),
            fitness, 1e-12 * std::max(1.0, std::fabs(fitness)));
      }
    }
    const KelvraFinished plot =
        RunKelvra({"plot", csv, "--script", std::string(c.name) + ".gp"});
    EXPECT_EQ(plot.status, 0) << plot.err;
  }
  // The last generation's best is the record's where it is the best of the
  // run.
  const nlohmann::json record = nlohmann::json::parse(ReadFile("rmse.json"));
  const auto last = CsvRows("rmse.csv").back();
  ASSERT_EQ(last[2], last[6]);
  EXPECT_EQ(std::stod(last[8]), record["best"]["r2"].get<double>());
  EXPECT_EQ(std::stod(last[11]), record["best"]["test_r2"].get<double>());
  for (const char* name : {"hits.json", "hits.csv"}) {
    std::filesystem::rename(name, std::string("runs/") + name);
  }
  const KelvraFinished stats = RunKelvra({"stats", "runs"});
  ASSERT_EQ(stats.status, 0) << stats.err;
  EXPECT_NE(stats.out.find("Test R^2 of the best"), std::string::npos)
      << stats.out;
}

// cases=per-run: the 20 training points of koza-1 drawn for each run's
// seed, from -1 to 1 as the definition draws them, the same for the same
// seed and others for another; eval and show measure on the run's points;
// the run's draws are its own (creation, which no case enters, makes the
// same initial population); a grid set is refused.
TEST_F(KelvraBenchmarksTest, CasesPerRunAreDrawnFromTheRunsSeed) {
  const auto points = [](const std::vector<std::string>& extra) {
    std::vector<std::string> words = {"--problem", "koza-1"};
    words.insert(words.end(), extra.begin(), extra.end());
    words.push_back("x");
    std::vector<double> xs;
    const nlohmann::json out = EvalJson(words);
    for (const auto& c : out["cases"]) {
      xs.push_back(c["inputs"][0].get<double>());
    }
    return xs;
  };
  const std::vector<double> fixed = points({});
  const std::vector<double> seven =
      points({"--problem-set", "cases=per-run", "--seed", "7"});
  ASSERT_EQ(seven.size(), 20u);
  EXPECT_EQ(points({"--problem-set", "cases=per-run", "--seed", "7"}), seven);
  EXPECT_NE(points({"--problem-set", "cases=per-run", "--seed", "8"}), seven);
  EXPECT_NE(seven, fixed);
  EXPECT_EQ(points({"--problem-set", "cases=fixed", "--seed", "7"}), fixed);
  for (double x : seven) {
    EXPECT_GE(x, -1);
    EXPECT_LE(x, 1);
  }

  ASSERT_EQ(RunKelvra({"run", "-q", "--seed", "7", "--problem", "koza-1",
                       "--problem-set", "cases=per-run", "60", "2", "per"})
                .status,
            0);
  ASSERT_EQ(RunKelvra({"run", "-q", "--seed", "7", "--problem", "koza-1", "60",
                       "2", "fix"})
                .status,
            0);
  // generation 0's average length: the same creation.
  EXPECT_EQ(CsvRows("per.csv")[1][5], CsvRows("fix.csv")[1][5]);
  const nlohmann::json record = nlohmann::json::parse(ReadFile("per.json"));
  const std::string best = record["best"]["prefix"];
  const nlohmann::json measured =
      EvalJson({"--problem", "koza-1", "--problem-set", "cases=per-run",
                "--seed", "7", best});
  EXPECT_EQ(measured["fitness"], record["best"]["fitness"]);
  const KelvraFinished checked = RunKelvra({"show", "--check", "perb.dat"});
  EXPECT_EQ(checked.status, 0) << checked.err;

  const KelvraFinished grid =
      RunKelvra({"run", "--problem", "keijzer-1", "--problem-set",
                 "cases=per-run", "10", "1", "g"});
  EXPECT_EQ(grid.status, 1);
  EXPECT_NE(grid.err.find("per-run needs drawn training cases; those of "
                          "keijzer-1 are a grid"),
            std::string::npos)
      << grid.err;
}

TEST_F(KelvraBenchmarksTest, FunctionSetsAreChosenByNameOrList) {
  const KelvraFinished refused =
      RunKelvra({"eval", "--problem", "koza-1", "( neg x )"});
  EXPECT_EQ(refused.status, 1);  // neg is not in the koza set
  const nlohmann::json keijzer =
      EvalJson({"--problem", "koza-1", "--problem-set", "functions=keijzer",
                "( neg x )"});
  EXPECT_TRUE(keijzer.is_object());
  const nlohmann::json listed = EvalJson(
      {"--problem", "koza-1", "--problem-set", "functions=+,neg", "( neg x )"});
  EXPECT_TRUE(listed.is_object());
  const KelvraFinished unknown =
      RunKelvra({"eval", "--problem", "koza-1", "--problem-set",
                 "functions=+,sine", "x"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("'sine'"), std::string::npos) << unknown.err;
}

TEST_F(KelvraBenchmarksTest, DataProblemFitsTheFilesColumnsByName) {
  WriteFile("d.csv",
            "\xEF\xBB\xBF"
            "a,b,y\r\n1,2,3\r\n2,3,5.5\r\n");
  WriteFile("t.csv", "y,b,a\n10,4,6\n");
  const nlohmann::json out =
      EvalJson({"--problem", "data", "--problem-set", "file=d.csv",
                "--problem-set", "test=t.csv", "--problem-set", "scaling=none",
                "--problem-set", "measure=sae", "( + a b )"});
  // Outputs 3 and 5 against 3 and 5.5; on the test case 10 against 10.
  EXPECT_EQ(out["fitness"].get<double>(), 0.5);
  EXPECT_EQ(out["hits"].get<unsigned>(), 1u);
  EXPECT_EQ(out["success"].get<bool>(), false);
  EXPECT_EQ(out["cases"][1]["inputs"], nlohmann::json::parse("[2, 3]"));
  EXPECT_EQ(out["test_fitness"].get<double>(), 0);
  const KelvraFinished text =
      RunKelvra({"eval", "--problem", "data", "--problem-set", "file=d.csv",
                 "--problem-set", "target=a", "--problem-set", "scaling=none",
                 "( * y b )"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("infix    y * b"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("b    y"), std::string::npos) << text.out;
}

// Scaled, by the root mean square error (as the regressor fits):
// f = x^2 = 1, 4, 9, 16 against y = 5, 7, 9, 11.5: the centred sums are
// sum df dy = 54.25 and sum df^2 = 129, so b = 54.25 / 129 and a = 8.125 -
// 7.5 b = 641.25 / 129; the scaled outputs a + b f.
TEST_F(KelvraBenchmarksTest, DataFitsTheLeastSquaresLineThroughTheOutput) {
  WriteFile("d.csv", "x,y\n1,5\n2,7\n3,9\n4,11.5\n");
  const double a = 641.25 / 129, b = 54.25 / 129;
  const double y[] = {5, 7, 9, 11.5};
  double squares = 0;
  for (int i = 0; i < 4; ++i) {
    const double e = a + b * (i + 1) * (i + 1) - y[i];
    squares += e * e;
  }
  // The targets' variance: mean 8.125, deviations 3.125, 1.125, 0.875,
  // 3.375.
  const double variance = (9.765625 + 1.265625 + 0.765625 + 11.390625) / 4;
  const double mse = squares / 4;
  const nlohmann::json out = EvalJson(
      {"--problem", "data", "--problem-set", "file=d.csv", "--problem-set",
       "scaling=linear", "--problem-set", "measure=rmse", "( * x x )"});
  EXPECT_NEAR(out["scale"]["a"].get<double>(), a, 1e-14);
  EXPECT_NEAR(out["scale"]["b"].get<double>(), b, 1e-15);
  EXPECT_NEAR(out["cases"][0]["output"].get<double>(), a + b, 1e-14);
  EXPECT_NEAR(out["fitness"].get<double>(), std::sqrt(mse), 1e-14);
  EXPECT_NEAR(out["r2"].get<double>(), 1 - mse / variance, 1e-14);
  EXPECT_NEAR(out["nmse"].get<double>(), mse / variance, 1e-14);
  struct Measured {
    const char* measure;
    double fitness;
    bool success;
  };
  double absolute = 0;
  for (int i = 0; i < 4; ++i) {
    absolute += std::fabs(a + b * (i + 1) * (i + 1) - y[i]);
  }
  for (const Measured& m :
       {Measured{"sae", absolute, false}, Measured{"mse", mse, false},
        Measured{"rmse", std::sqrt(mse), false},
        Measured{"nmse", mse / variance, false},
        Measured{"r2", 1 - mse / variance, false}}) {
    const nlohmann::json measured = EvalJson(
        {"--problem", "data", "--problem-set", "file=d.csv", "--problem-set",
         "scaling=linear", "--problem-set", "measure=rmse", "--problem-set",
         std::string("measure=") + m.measure, "( * x x )"});
    EXPECT_NEAR(measured["fitness"].get<double>(), m.fitness, 1e-13)
        << m.measure;
    EXPECT_EQ(measured["success"].get<bool>(), m.success) << m.measure;
  }
  // On y = 3 + 2x, x scaled is a perfect fit: a success by every measure.
  WriteFile("e.csv", "x,y\n1,5\n2,7\n3,9\n4,11\n");
  for (const char* measure : {"sae", "mse", "rmse", "nmse", "r2"}) {
    const nlohmann::json exact = EvalJson(
        {"--problem", "data", "--problem-set", "file=e.csv", "--problem-set",
         "scaling=linear", "--problem-set", "measure=rmse", "--problem-set",
         "measure=" + std::string(measure), "x"});
    EXPECT_EQ(exact["success"].get<bool>(), true) << measure;
    EXPECT_EQ(exact["r2"].get<double>(), 1) << measure;
  }
  // Unscaled, x alone is off by 4, 5, 6, 7.5; a constant program is scaled
  // to the mean target.
  const nlohmann::json raw = EvalJson(
      {"--problem", "data", "--problem-set", "file=d.csv", "--problem-set",
       "scaling=linear", "--problem-set", "measure=rmse", "--problem-set",
       "scaling=none", "--problem-set", "measure=sae", "x"});
  EXPECT_EQ(raw["fitness"].get<double>(), 22.5);
  EXPECT_FALSE(raw.contains("scale"));
  const nlohmann::json constant = EvalJson(
      {"--problem", "data", "--problem-set", "file=d.csv", "--problem-set",
       "scaling=linear", "--problem-set", "measure=rmse", "( - x x )"});
  EXPECT_EQ(constant["scale"]["b"].get<double>(), 0);
  EXPECT_EQ(constant["scale"]["a"].get<double>(), 8.125);
  const KelvraFinished text =
      RunKelvra({"eval", "--problem", "data", "--problem-set", "file=d.csv",
                 "--problem-set", "scaling=linear", "--problem-set",
                 "measure=rmse", "( - x x )"});
  EXPECT_NE(text.out.find("infix    8.125\n"), std::string::npos) << text.out;
  // A run's record keeps its best program's a and b; eval of its program
  // fits them again, bit for bit, and the formula is the same.
  const KelvraFinished run = RunKelvra(
      {"run", "--quiet", "--problem", "data", "--problem-set", "file=d.csv",
       "--problem-set", "scaling=linear", "--problem-set", "measure=rmse",
       "--seed", "3", "40", "3", "r"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("; R^2 "), std::string::npos) << run.out;
  const nlohmann::json best = nlohmann::json::parse(ReadFile("r.json"))["best"];
  const nlohmann::json again =
      EvalJson({"--problem", "data", "--problem-set", "file=d.csv",
                "--problem-set", "scaling=linear", "--problem-set",
                "measure=rmse", best["prefix"].get<std::string>()});
  EXPECT_EQ(again["scale"], best["scale"]);
  EXPECT_EQ(again["fitness"], best["fitness"]);
  EXPECT_EQ(again["r2"], best["r2"]);
  EXPECT_EQ(again["rmse"].get<double>(), best["fitness"].get<double>());
  const KelvraFinished shown =
      RunKelvra({"show", "--format", "infix", "rb.dat"});
  EXPECT_EQ(shown.out, best["infix"].get<std::string>() + "\n") << shown.out;
  const KelvraFinished bad =
      RunKelvra({"eval", "--problem", "data", "--problem-set", "file=d.csv",
                 "--problem-set", "scaling=linear", "--problem-set",
                 "measure=rmse", "--problem-set", "measure=mae", "x"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("measure: expected sae, mse, rmse, nmse or r2"),
            std::string::npos)
      << bad.err;
}

// On the test cases, new inputs to the program, an output that overflows is
// the largest double of its sign, scaled or not; its error is capped as
// the infinity's was, so the test fitness is as before. The training
// cases' outputs are the measure's own, infinity and all.
TEST_F(KelvraBenchmarksTest, TestOutputsThatOverflowAreTheLargestDouble) {
  WriteFile("d.csv", "x,y\n1,2\n2,7\n800,0\n");
  WriteFile("t.csv", "x,y\n1000,0\n-1000,0\n1,3\n");
  const double top = std::numeric_limits<double>::max();
  for (const char* scaling : {"none", "linear"}) {
    SCOPED_TRACE(scaling);
    const nlohmann::json out =
        EvalJson({"--problem", "data", "--problem-set", "file=d.csv",
                  "--problem-set", "test=t.csv", "--problem-set",
                  "functions=add,sub,mul,pdiv,exp", "--problem-set",
                  std::string("scaling=") + scaling, "( - x ( exp x ) )"});
    EXPECT_EQ(out["cases"][2]["output"], "-inf");
    const nlohmann::json& tests = out["test_cases"];
    ASSERT_EQ(tests.size(), 3u);
    const double a =
        out.contains("scale") ? out["scale"]["a"].get<double>() : 0;
    const double b =
        out.contains("scale") ? out["scale"]["b"].get<double>() : 1;
    EXPECT_EQ(tests[0]["output"].get<double>(), -top);
    EXPECT_EQ(tests[0]["error"].get<double>(), 1e15);
    EXPECT_EQ(tests[1]["output"].get<double>(),
              a + b * (-1000 - std::exp(-1000.0)));
    EXPECT_EQ(tests[2]["output"].get<double>(), a + b * (1 - std::exp(1.0)));
    double sum = 1e15;
    for (int i = 1; i < 3; ++i) {
      sum += std::fabs(tests[i]["output"].get<double>() -
                       tests[i]["target"].get<double>());
    }
    EXPECT_EQ(out["test_fitness"].get<double>(), sum);
  }
}

// The formula of a + b * f leaves out what is 0 or 1: on targets that are
// exactly a line through the program's outputs (x is 1, 2, 4).
TEST_F(KelvraBenchmarksTest, TheScaledFormulaLeavesOutAZeroAndAOne) {
  struct Formula {
    const char* targets[3];
    const char* program;
    const char* infix;
  };
  for (const Formula& f : {
           Formula{{"1", "2", "4"}, "x", "x"},
           Formula{{"-1", "-2", "-4"}, "x", "-x"},
           Formula{{"-1", "-2", "-4"}, "( + x ( - x x ) )", "-(x + x - x)"},
           Formula{{"2", "1", "-1"}, "x", "3 - x"},
           Formula{{"2", "8", "32"}, "( * x x )", "2 * x * x"},
           Formula{{"1", "2", "4"}, "( + x x )", "0.5 * (x + x)"},
           Formula{{"3", "3", "3"}, "( - x x )", "3"},
       }) {
    WriteFile("f.csv", std::string("x,y\n1,") + f.targets[0] + "\n2," +
                           f.targets[1] + "\n4," + f.targets[2] + "\n");
    const KelvraFinished text =
        RunKelvra({"eval", "--problem", "data", "--problem-set", "file=f.csv",
                   "--problem-set", "scaling=linear", "--problem-set",
                   "measure=rmse", f.program});
    EXPECT_NE(text.out.find(std::string("infix    ") + f.infix + "\n"),
              std::string::npos)
        << f.program << "\n"
        << text.out;
  }
}

// What eval counts as a hit: an error of exactly the tolerance 0.01 is one,
// the next double above it is not.
TEST_F(KelvraBenchmarksTest, AHitIsAnErrorOfAtMostTheTolerance) {
  char above[32];
  char below[32];
  std::snprintf(above, sizeof above, "%.17g", std::nextafter(0.01, 1.0));
  std::snprintf(below, sizeof below, "%.17g", std::nextafter(0.01, 0.0));
  WriteFile("d.csv", std::string("x,y\n0,0.01\n0,") + above + "\n0," + below +
                         "\n0,-0.01\n0,-" + above + "\n");
  const nlohmann::json out =
      EvalJson({"--problem", "data", "--problem-set", "file=d.csv", "x"});
  ASSERT_EQ(out["cases"].size(), 5u);
  EXPECT_EQ(out["cases"][1]["error"].get<double>(), std::nextafter(0.01, 1.0));
  EXPECT_EQ(out["hits"].get<unsigned>(), 3u);
}

TEST_F(KelvraBenchmarksTest, BadProblemInputsAreRefusedByEveryCommand) {
  WriteFile("d.csv", "x,y\n1,2\n2,4\n");
  WriteFile("bad.csv", "x,y\n1,2\n3,abc\n");
  WriteFile("onecol.csv", "y\n1\n2\n3\n");
  WriteFile("quoted.csv", "x,y\n\"1,5\",2\n");
  WriteFile("nofood.txt", "-.-\n---\n");
  struct Case {
    std::vector<std::string> problem;  // --problem and --problem-set
    int status;
    std::string says;  // the first line of standard error
  };
  const Case cases[] = {
      {{"--problem", "data", "--problem-set", "file=bad.csv"},
       1,
       "kelvra: data: bad.csv:3:3: column 'y': expected a number, found "
       "'abc'"},
      // No column is left for a variable: the terminal set would be empty.
      {{"--problem", "data", "--problem-set", "file=onecol.csv"},
       1,
       "kelvra: data: onecol.csv: expected a column for a variable besides "
       "the target 'y', found no other column"},
      {{"--problem", "data", "--problem-set", "file=onecol.csv",
        "--problem-set", "functions=add,mul"},
       1,
       "kelvra: data: onecol.csv: expected a column for a variable besides "
       "the target 'y', found no other column"},
      // A quoted comma stays in its cell: two cells, the first no number.
      {{"--problem", "data", "--problem-set", "file=quoted.csv"},
       1,
       "kelvra: data: quoted.csv:2:1: column 'x': expected a number, found "
       "'1,5'"},
      {{"--problem", "data", "--problem-set", "file=d.csv", "--problem-set",
        "target="},
       2,
       "kelvra: --problem-set: 'target=': an empty value is not allowed; "
       "leave the setting out for the parameter's default"},
      {{"--problem", "data", "--problem-set", "file=d.csv", "--problem-set",
        "functions=add,sin,add"},
       1,
       "kelvra: data: functions: the primitive 'add' is listed twice"},
      {{"--problem", "santa-fe-ant", "--problem-set", "trail=nofood.txt"},
       1,
       "kelvra: santa-fe-ant: trail: nofood.txt: expected food ('#') on the "
       "trail, found none"},
  };
  for (const Case& c : cases) {
    // problems takes the name as its argument, the others --problem.
    std::vector<std::string> problems = {"problems", c.problem[1]};
    problems.insert(problems.end(), c.problem.begin() + 2, c.problem.end());
    std::vector<std::vector<std::string>> commands = {problems};
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"run", "--seed", "1", "20", "2", "r"},
          std::vector<std::string>{"eval", "x"},
          std::vector<std::string>{"batch", "--runs", "1", "20", "2", "b"}}) {
      std::vector<std::string> words = {command[0]};
      words.insert(words.end(), c.problem.begin(), c.problem.end());
      words.insert(words.end(), command.begin() + 1, command.end());
      commands.push_back(words);
    }
    for (const std::vector<std::string>& words : commands) {
      SCOPED_TRACE(words[0] + " " + c.problem.back());
      const KelvraFinished refused = RunKelvra(words);
      EXPECT_EQ(refused.status, c.status);
      EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')), c.says);
      EXPECT_EQ(refused.out, "");
      for (const char* made : {"r.json", "r.dat", "rb.dat", "r.csv", "b"}) {
        EXPECT_FALSE(FileExists(made)) << made;
      }
    }
  }
}

TEST_F(KelvraBenchmarksTest,
       DataRunRecordsTheChecksumAndAChangedFileIsRefused) {
  const std::string text = "x,y\n1,2\n2,4\n3,6\n";
  WriteFile("d.csv", text);
  const KelvraFinished run =
      RunKelvra({"run", "--problem", "data", "--problem-set", "file=d.csv",
                 "--seed", "1", "--checkpoint-every", "1", "20", "2", "r"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The checkpoint keeps every parameter, and takes the run further.
  const KelvraFinished further =
      RunKelvra({"resume", "--generations", "3", "r.ckpt"});
  EXPECT_EQ(further.status, 0) << further.err;
  const nlohmann::json record = nlohmann::json::parse(ReadFile("r.json"));
  char expected[9];
  std::snprintf(expected, sizeof expected, "%08x",
                Crc32c(text.data(), text.size()));
  EXPECT_EQ(record["problem"]["parameters"]["checksum"], expected);
  WriteFile("d.csv", "x,y\n1,2\n2,4\n3,7\n");
  const KelvraFinished changed =
      RunKelvra({"eval", "--problem", "data", "--problem-set", "file=d.csv",
                 "--problem-set", std::string("checksum=") + expected, "x"});
  EXPECT_EQ(changed.status, 1);
  EXPECT_NE(changed.err.find("d.csv: the file has changed since the run "
                             "began"),
            std::string::npos)
      << changed.err;
  const KelvraFinished resumed =
      RunKelvra({"resume", "--generations", "4", "r.ckpt"});
  EXPECT_EQ(resumed.status, 1);
  EXPECT_NE(resumed.err.find("d.csv: the file has changed"), std::string::npos)
      << resumed.err;
}

// The list of problems in columns: a cell longer than its column was (the
// korns problems' 10000+10000 cases, eleven characters) widens its column
// for every line, so that each column starts where its header does, after
// at least one blank, on every line.
TEST_F(KelvraBenchmarksTest, ProblemsListKeepsEveryColumnUnderItsHeader) {
  const KelvraFinished listed = RunKelvra({"problems"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::vector<std::string> lines = SplitLines(listed.out);
  ASSERT_FALSE(lines.empty());
  // NAME, TYPE and SUCCESS at their widths of 18, 9 and 18; CASES 11 + 1.
  EXPECT_EQ(lines[0], "NAME" + std::string(14, ' ') + "TYPE" +
                          std::string(5, ' ') + "CASES" + std::string(7, ' ') +
                          "SUCCESS" + std::string(11, ' ') + "SUMMARY");
  const std::vector<std::size_t> starts = {0, 18, 27, 39, 57};
  // The first cells of a line: the text from each column's start to the
  // next, without the blanks after it.
  const auto cells = [&](const std::string& line) {
    std::vector<std::string> texts;
    for (std::size_t c = 0; c + 1 < starts.size(); ++c) {
      std::string cell = line.substr(starts[c], starts[c + 1] - starts[c]);
      EXPECT_EQ(cell.back(), ' ') << "column " << c << " of\n" << line;
      cell.erase(cell.find_last_not_of(' ') + 1);
      texts.push_back(cell);
    }
    return texts;
  };
  // A few rows as the problems' definitions give them.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"korns-1", {"korns-1", "real", "10000+10000", "fitness <= 0.01"}},
      {"keijzer-11", {"keijzer-11", "real", "20+361201", "fitness <= 0.01"}},
      {"multiplexer-11",
       {"multiplexer-11", "boolean", "2048", "fitness >= 2048"}}};
  std::size_t rows = 0, found = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("  (", 0) == 0) continue;  // why a problem has no cases
    ++rows;
    ASSERT_GT(line.size(), starts.back()) << line;
    EXPECT_NE(line[starts.back()], ' ') << line;
    for (std::size_t c = 1; c < starts.size(); ++c)
      EXPECT_NE(line[starts[c]], ' ') << "column " << c << " of\n" << line;
    const std::vector<std::string> first = cells(line);
    const auto it = expected.find(first[0]);
    if (it != expected.end()) {
      EXPECT_EQ(first, it->second);
      ++found;
    }
  }
  EXPECT_EQ(found, expected.size());
  EXPECT_EQ(rows, 60u);  // the built-in problem and the tables' 59
}

}  // namespace
