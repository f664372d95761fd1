// kelvra plot: the history read strictly, charted by the real gnuplot, and
// the chart read back: the points of each line in the SVG are the CSV's
// values after scaling.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kelvra_call.h"
#include "tests/test_util.h"
#include "tools/kelvra/render.h"

namespace {

namespace fs = std::filesystem;
using kelvra::HistoryRow;

struct Point {
  double x, y;
};

// The data points of the line gnuplot drew for plot number `plot` (from 1):
// the first path of the plot's group holds the sample line of the key, then
// the data as its last subpath.
std::vector<Point> PlottedPoints(const std::string& svg, int plot) {
  const std::string open =
      "<g id=\"gnuplot_plot_" + std::to_string(plot) + "\"";
  const std::size_t begin = svg.find(open);
  if (begin == std::string::npos) return {};
  const std::size_t d = svg.find(" d='", begin);
  if (d == std::string::npos) return {};
  std::string path = svg.substr(d + 4, svg.find('\'', d + 4) - d - 4);
  path = path.substr(path.rfind('M'));
  // "M87.75,386.07 L347.73,342.06 ...": pairs after M and L.
  std::vector<Point> points;
  const char* at = path.c_str();
  while (*at != '\0') {
    if (*at == 'M' || *at == 'L' ||
        std::isspace(static_cast<unsigned char>(*at))) {
      ++at;
      continue;
    }
    char* end = nullptr;
    const double x = std::strtod(at, &end);
    if (end == at || *end != ',') return {};
    at = end + 1;
    const double y = std::strtod(at, &end);
    if (end == at) return {};
    at = end;
    points.push_back({x, y});
  }
  return points;
}

// Checks that `points` are `values` over the generations 0, 1, ... under one
// linear map per axis, with larger values drawn higher, to the 0.01 pixel
// the SVG is written with.
void ExpectScaledValues(const std::vector<Point>& points,
                        const std::vector<double>& values) {
  ASSERT_EQ(points.size(), values.size());
  std::size_t low = 0, high = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] < values[low]) low = i;
    if (values[i] > values[high]) high = i;
  }
  ASSERT_GT(values[high], values[low]);
  const double last = static_cast<double>(values.size() - 1);
  const double xScale = (points.back().x - points.front().x) / last;
  const double yScale =
      (points[high].y - points[low].y) / (values[high] - values[low]);
  EXPECT_GT(xScale, 0);
  EXPECT_LT(yScale, 0) << "larger values must be drawn higher";
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE("generation " + std::to_string(i));
    EXPECT_NEAR(points[i].x, points.front().x + xScale * static_cast<double>(i),
                0.02);
    EXPECT_NEAR(points[i].y, points[low].y + yScale * (values[i] - values[low]),
                0.02);
  }
}

class PlotTest : public TempDirTest {
 protected:
  // A history of 30 generations whose three charted series all vary, and
  // the run record beside it.
  void SetUp() override {
    TempDirTest::SetUp();
    std::ostringstream csv;
    csv << kelvra::HistoryHeader << "\n";
    for (int g = 0; g < 30; ++g) {
      const int best = 300 + 20 * g - (g % 4) * 15;
      const double average = 150.25 + 9.5 * g + (g % 3);
      const double length = 12.0 + 0.75 * g - (g % 5) * 0.5;
      best_.push_back(best);
      average_.push_back(average);
      length_.push_back(length);
      csv << g << "," << 100 * (g + 1) << "," << best << "," << 7 + g << ","
          << average << "," << length << "," << best << "," << 7 + g << "\n";
    }
    WriteFile("run.csv", csv.str());
    WriteFile("run.json", R"({"program": "kelvra", "seed": 42,
      "population": 100, "generations": 29, "parameters": {"ADFs": 0,
      "CreationType": 2, "Evaluations": 400, "MaxCreation": 6,
      "MaxCrossover": 17, "MaxFitness": 100, "Mutation": 3}})");
  }
  std::vector<double> best_, average_, length_;
};

TEST_F(PlotTest, SvgShowsTheHistoryAndTheRunInTheTitle) {
  const KelvraOutcome outcome = CallKelvra({"plot", "run.csv"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "run.svg\n");
  const std::string svg = ReadFile("run.svg");
  ExpectScaledValues(PlottedPoints(svg, 1), best_);
  ExpectScaledValues(PlottedPoints(svg, 2), average_);
  ExpectScaledValues(PlottedPoints(svg, 3), length_);
  // Fitness and length share the generation axis.
  EXPECT_NEAR(PlottedPoints(svg, 1).back().x, PlottedPoints(svg, 3).back().x,
              0.01);
  for (const char* text :
       {">best fitness<", ">average fitness<", ">average length<",
        ">generation<", ">seed 42, population 100, generations 29<",
        ">CreationType 2, Evaluations 400, MaxFitness 100, MaxCreation 6, "
        "MaxCrossover 17, ADFs 0, Mutation 3<"}) {
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  }
}

TEST_F(PlotTest, WithoutARecordTheTitleIsTheFileName) {
  fs::remove("run.json");
  ASSERT_EQ(CallKelvra({"plot", "run.csv", "-o", "chart.svg"}).status, 0);
  const std::string svg = ReadFile("chart.svg");
  EXPECT_NE(svg.find("<text>run.csv</text>"), std::string::npos);
  ExpectScaledValues(PlottedPoints(svg, 1), best_);
}

TEST_F(PlotTest, PngAndPdfByTheExtension) {
  ASSERT_EQ(CallKelvra({"plot", "run.csv", "-o", "run.png"}).status, 0);
  const std::string png = ReadFile("run.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  auto big = [&](std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at]))
            << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 1]))
            << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 2]))
            << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 3]));
  };
  EXPECT_EQ(big(16), 960u);
  EXPECT_EQ(big(20), 600u);
  ASSERT_EQ(CallKelvra({"plot", "--output=run.PDF", "run.csv"}).status, 0);
  const std::string pdf = ReadFile("run.PDF");
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_NE(pdf.find("%%EOF"), std::string::npos);
}

// The script written with --script draws the same chart when gnuplot runs it
// on its own.
TEST_F(PlotTest, ScriptRendersTheSameChartOnItsOwn) {
  const KelvraOutcome outcome =
      CallKelvra({"plot", "run.csv", "--script", "run.gp"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "run.svg\nrun.gp\n");
  const std::string first = ReadFile("run.svg");
  fs::remove("run.svg");
  fs::remove("run.csv");  // the data is in the script
  ASSERT_EQ(std::system("gnuplot run.gp"), 0);
  EXPECT_EQ(ReadFile("run.svg"), first);
}

TEST_F(PlotTest, OneGenerationIsDrawnAsPoints) {
  WriteFile("one.csv", std::string(kelvra::HistoryHeader) +
                           "\n0,500,300,7,150.5,10.25,300,7\n");
  ASSERT_EQ(CallKelvra({"plot", "one.csv", "--script", "one.gp"}).status, 0);
  EXPECT_NE(ReadFile("one.gp").find("with points"), std::string::npos);
  EXPECT_NE(ReadFile("one.svg").find("gnuplot_plot_1"), std::string::npos);
}

// An error measure spanning decades (nguyen-7's capped errors put the
// average near 1e13 while the best falls below 1) goes on a log axis, where
// both lines are drawn to scale; --linear, --log and --best-only choose.
TEST_F(PlotTest, AnErrorSpanningDecadesIsOnALogAxis) {
  std::ostringstream csv;
  csv << kelvra::HistoryHeader << "\n";
  std::vector<double> best, average;
  for (int g = 0; g < 10; ++g) {
    best.push_back(2.5 / (g + 1));
    average.push_back(g == 0 ? 1.25e13 : 40.0 - g);
    csv << g << "," << 100 * (g + 1) << "," << best.back() << ",8,"
        << average.back() << ",9.5," << best.back() << ",8\n";
  }
  WriteFile("err.csv", csv.str());
  WriteFile("err.json", R"({"program": "kelvra", "seed": 1,
    "population": 100, "generations": 9, "parameters": {"ADFs": 0,
    "CreationType": 0, "Evaluations": 400, "MaxCreation": 6,
    "MaxCrossover": 17, "MaxFitness": 100, "Mutation": 0},
    "problem": {"name": "nguyen-7", "parameters": {}, "order": "lower"}})");
  std::vector<double> logBest, logAverage;
  for (double v : best) logBest.push_back(std::log10(v));
  for (double v : average) logAverage.push_back(std::log10(v));

  ASSERT_EQ(CallKelvra({"plot", "err.csv", "--script", "err.gp"}).status, 0);
  std::string script = ReadFile("err.gp");
  EXPECT_NE(script.find("\nset logscale y\n"), std::string::npos);
  EXPECT_NE(script.find("set ylabel 'fitness (log scale)'"), std::string::npos);
  std::string svg = ReadFile("err.svg");
  {
    SCOPED_TRACE("log axis");
    ExpectScaledValues(PlottedPoints(svg, 1), logBest);
    ExpectScaledValues(PlottedPoints(svg, 2), logAverage);
  }

  ASSERT_EQ(
      CallKelvra({"plot", "err.csv", "--linear", "--script", "err.gp"}).status,
      0);
  EXPECT_EQ(ReadFile("err.gp").find("logscale"), std::string::npos);
  // On a linear axis the best lies flat under the average's first value.
  ExpectScaledValues(PlottedPoints(ReadFile("err.svg"), 2), average);

  // The best alone, on the axis its own values ask for.
  ASSERT_EQ(CallKelvra({"plot", "err.csv", "--best-only", "--script", "err.gp"})
                .status,
            0);
  script = ReadFile("err.gp");
  EXPECT_EQ(script.find("average fitness"), std::string::npos);
  EXPECT_EQ(script.find("y2"), std::string::npos);
  EXPECT_EQ(script.find("logscale"), std::string::npos);  // 2.5 to 0.25
  svg = ReadFile("err.svg");
  ExpectScaledValues(PlottedPoints(svg, 1), best);
  EXPECT_EQ(svg.find("gnuplot_plot_2"), std::string::npos);

  // A fitness where higher is better is linear unless --log says so; a
  // fitness of 0 cannot stand on a log axis and is left out.
  ASSERT_EQ(CallKelvra({"plot", "run.csv", "--script", "run.gp"}).status, 0);
  EXPECT_EQ(ReadFile("run.gp").find("logscale"), std::string::npos);
  WriteFile("zero.csv", std::string(kelvra::HistoryHeader) +
                            "\n0,10,0,7,150.5,10.25,0,7\n"
                            "1,20,300,7,150.5,10.25,300,7\n");
  ASSERT_EQ(
      CallKelvra({"plot", "zero.csv", "--log", "--script", "zero.gp"}).status,
      0);
  script = ReadFile("zero.gp");
  EXPECT_NE(script.find("\nset logscale y\n"), std::string::npos);
  EXPECT_NE(script.find("\n0,10,NaN,7,150.5,10.25,NaN,7\n"), std::string::npos);
  EXPECT_EQ(CallKelvra({"plot", "run.csv", "--log", "--linear"}).status, 2);
}

TEST_F(PlotTest, RefusesBadHistoriesWithTheLine) {
  const std::string header = std::string(kelvra::HistoryHeader) + "\n";
  const std::string row0 = "0,100,300,7,150.5,10.25,300,7\n";
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"", "h.csv:1: expected the header row, found an empty file"},
      {header, "h.csv:2: expected the row of generation 0, found end of file"},
      {"generation,evaluations\n" + row0, "h.csv:1: expected the header"},
      {header + "0,100,300,7,150.5\n",
       "h.csv:2: expected 8 comma-separated "
       "values, found 5"},
      {header + row0 + "2,200,300,7,150.5,10.25,300,7\n",
       "h.csv:3: expected generation 1, found generation 2"},
      {header + "0,100,+3,7,150.5,10.25,300,7\n",
       "h.csv:2: expected a fitness in column 3, found '+3'"},
      {header + "0,100,300,-7,150.5,10.25,300,7\n",
       "h.csv:2: expected an unsigned whole number in column 4, found '-7'"},
      {header + "0,100,300,7,many,10.25,300,7\n",
       "h.csv:2: expected a decimal number in column 5, found 'many'"},
      {header + "0,100,300,7,nan,10.25,300,7\n",
       "h.csv:2: expected a decimal number in column 5, found 'nan'"},
      {header + "0,100,3.50,7,1,1,1,1\n",
       "h.csv:2: expected a fitness in column 3, found '3.50'"},
      {header + row0 + "\n", "h.csv:3: expected 8 comma-separated values"},
  };
  for (const Case& c : cases) {
    try {
      kelvra::ReadHistory(c.text, "h.csv");
      ADD_FAILURE() << "read: " << c.text;
    } catch (const kelvra::InputError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
  // Line ends of either kind, and none after the last row.
  const std::vector<HistoryRow> rows = kelvra::ReadHistory(
      std::string(kelvra::HistoryHeader) + "\r\n" +
          "0,100,300,7,150.5,10.25,300,7\r\n1,18446744073709551615,4,5,6e2,"
          "7.125,8,9",
      "h.csv");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].Evaluations, 18446744073709551615u);
  EXPECT_EQ(rows[1].AverageFitness, 600.0);
  EXPECT_EQ(rows[1].AverageLength, 7.125);
  EXPECT_EQ(rows[1].BestOfRunLength, 9u);

  WriteFile("bad.csv", header);
  const KelvraOutcome outcome = CallKelvra({"plot", "bad.csv"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "kelvra: bad.csv:2: expected the row of generation 0, found end "
            "of file\n");
  EXPECT_FALSE(FileExists("bad.svg"));
}

TEST_F(PlotTest, RefusesABadRecordAndABadPictureName) {
  WriteFile("run.json", R"({"seed": -1, "population": 1, "generations": 1})");
  const KelvraOutcome record = CallKelvra({"plot", "run.csv"});
  EXPECT_EQ(record.status, 1);
  EXPECT_NE(record.err.find("run.json: expected 'seed', an unsigned whole "
                            "number, found -1"),
            std::string::npos)
      << record.err;
  WriteFile("run.json", "{\"seed\": 4");
  EXPECT_NE(CallKelvra({"plot", "run.csv"}).err.find("not JSON"),
            std::string::npos);

  const KelvraOutcome name = CallKelvra({"plot", "run.csv", "-o", "run.jpg"});
  EXPECT_EQ(name.status, 2);
  EXPECT_NE(name.err.find("must end in .svg, .png or .pdf"), std::string::npos)
      << name.err;
  const KelvraOutcome missing = CallKelvra({"plot", "none.csv"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "kelvra: cannot read 'none.csv' (No such file or directory)\n");
}

TEST_F(PlotTest, MissingGnuplotNamesThePackage) {
  fs::create_directory("empty");
  const ScopedEnvironment path("PATH", (fs::current_path() / "empty").string());
  const KelvraOutcome outcome = CallKelvra({"plot", "run.csv"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("gnuplot is not installed"), std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("apt-get install gnuplot-nox"), std::string::npos)
      << outcome.err;
  EXPECT_FALSE(FileExists("run.svg"));
}

TEST_F(PlotTest, AGnuplotFailureIsReported) {
  const KelvraOutcome outcome =
      CallKelvra({"plot", "run.csv", "-o", "no/such/folder/run.svg"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("kelvra: gnuplot could not draw "
                             "no/such/folder/run.svg:\n"),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("cannot open file"), std::string::npos);
}

// A real seeded run: its history charted, its saved programs checked and
// shown as its record states them.
TEST_F(PlotTest, ChartsAndShowsARealRun) {
  const KelvraOutcome run =
      CallKelvra({"run", "--seed", "7", "--quiet", "60", "5", "real"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<HistoryRow> rows =
      kelvra::ReadHistory(ReadFile("real.csv"), "real.csv");
  ASSERT_EQ(rows.size(), 6u);
  std::vector<double> best, average, length;
  for (const HistoryRow& row : rows) {
    best.push_back(row.BestFitness);
    average.push_back(row.AverageFitness);
    length.push_back(row.AverageLength);
  }
  ASSERT_EQ(CallKelvra({"plot", "real.csv"}).status, 0);
  const std::string svg = ReadFile("real.svg");
  ExpectScaledValues(PlottedPoints(svg, 1), best);
  ExpectScaledValues(PlottedPoints(svg, 2), average);
  ExpectScaledValues(PlottedPoints(svg, 3), length);
  EXPECT_NE(svg.find(">seed 7, population 60, generations 5<"),
            std::string::npos);

  const KelvraOutcome check = CallKelvra({"show", "--check", "realb.dat"});
  EXPECT_EQ(check.status, 0) << check.err;
  const nlohmann::json record =
      nlohmann::json::parse(ReadFile("real.json"))["best"];
  const nlohmann::json shown = nlohmann::json::parse(
      CallKelvra({"show", "--format", "json", "realb.dat"}).out);
  for (const char* key : {"prefix", "infix", "fitness", "length", "depth"}) {
    EXPECT_EQ(shown[key], record[key]) << key;
  }
}

}  // namespace
