// Runs the built gp program and ends it part way by a signal: every line
// finished before the signal is whole in both result files.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli_util.h"
#include "tests/test_util.h"

namespace {

const std::string DefaultIni = DefaultIniText;

bool AllDigits(const std::string& text, std::size_t from = 0) {
  return from < text.size() &&
         text.find_first_not_of("0123456789", from) == std::string::npos;
}

// `line` is `label` followed by an unsigned decimal number, with a fraction
// when `fraction` allows one.
bool LabelledNumber(const std::string& line, const std::string& label,
                    bool fraction) {
  if (line.compare(0, label.size(), label) != 0) return false;
  const std::string number = line.substr(label.size());
  const std::size_t point = number.find('.');
  if (!fraction || point == std::string::npos) return AllDigits(number);
  return AllDigits(number.substr(0, point)) && AllDigits(number, point + 1);
}

// The node count of a prefix-print line such as "( ( + X X ) )", or -1 when
// the line is not one.
long PrefixNodes(const std::string& line) {
  std::istringstream in(line);
  std::string token;
  long nodes = 0;
  long open = 0;
  bool first = true;
  while (in >> token) {
    if (token == "(") {
      ++open;
    } else if (token == ")") {
      if (--open < 0) return -1;
    } else if (token == "*" || token == "+" || token == "-" || token == "%" ||
               token == "X") {
      ++nodes;
    } else {
      return -1;
    }
    if (first && token != "(") return -1;
    first = false;
    if (open == 0 && in >> token) return -1;  // text after the closing ")"
  }
  return open == 0 ? nodes : -1;
}

// The node count of a serialisation line such as "2 c 5 o n 5 o o ", or -1
// when the line is not one.
long SerialNodes(const std::string& line) {
  std::istringstream in(line);
  std::function<long()> node = [&]() -> long {
    std::string value;
    std::string child;
    std::string next;
    if (!(in >> value >> child) || !AllDigits(value)) return -1;
    long count = 1;
    if (child == "c") {
      const long below = node();
      if (below < 0) return -1;
      count += below;
    } else if (child != "o") {
      return -1;
    }
    if (!(in >> next)) return -1;
    if (next == "n") {
      const long after = node();
      if (after < 0) return -1;
      count += after;
    } else if (next != "o") {
      return -1;
    }
    return count;
  };
  const long count = node();
  std::string rest;
  if (count < 0 || in >> rest) return -1;
  if (line.empty() || line.back() != ' ') return -1;
  return count;
}

struct Best {
  unsigned long fitness;
  unsigned long length;
};

// Checks every line of a report cut short anywhere after a finished line,
// and returns the best members of its complete generation blocks.
std::vector<Best> CheckReport(const std::vector<std::string>& lines,
                              const std::vector<std::string>& head) {
  std::vector<Best> blocks;
  std::size_t i = 0;
  for (; i < head.size() && i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], head[i]) << "report line " << i + 1;
  }
  long generation = 0;
  while (i < lines.size()) {
    if (generation > 0) {
      EXPECT_EQ(lines[i], "") << "report line " << i + 1;
      if (++i == lines.size()) break;
      EXPECT_EQ(lines[i], "Generation : " + std::to_string(generation))
          << "report line " << i + 1;
      if (++i == lines.size()) break;
    }
    const char* const labels[] = {
        "Average Fitness : ",        "Average Length  : ",
        "Best Of Generation was : ", nullptr,
        "Fitness                : ", "Structural Complexity  : ",
    };
    long nodes = -1;
    std::size_t k = 0;
    for (; k < 6 && i < lines.size(); ++k, ++i) {
      if (k == 3) {
        nodes = PrefixNodes(lines[i]);
        EXPECT_GT(nodes, 0) << "report line " << i + 1 << ": " << lines[i];
      } else if (k == 2) {
        EXPECT_EQ(lines[i], labels[k]) << "report line " << i + 1;
      } else {
        EXPECT_TRUE(LabelledNumber(lines[i], labels[k], k < 2))
            << "report line " << i + 1 << ": " << lines[i];
      }
    }
    if (k < 6) break;
    const Best best = {std::stoul(lines[i - 2].substr(25)),
                       std::stoul(lines[i - 1].substr(25))};
    EXPECT_EQ(static_cast<long>(best.length), nodes) << "report line " << i;
    EXPECT_LE(best.fitness, 1000u);
    blocks.push_back(best);
    ++generation;
  }
  return blocks;
}

TEST(SignalTest, SignalPartWayKeepsEveryFinishedLine) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir.Path("gp.ini"), DefaultIni);
  GpProcess gp(dir.path(), {"2000", "1000000", "run"});
  ASSERT_TRUE(gp.started());
  const std::string reportPath = dir.Path("run.dat");
  // Wait for some generation lines, reading the console meanwhile so that
  // the program never blocks on a full pipe.
  const bool running = gp.PumpUntil(
      [&] {
        const std::string report = ReadFile(reportPath);
        return report.find("\nGeneration : 10\n") != std::string::npos;
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(running) << "no tenth generation within 60 s:\n" << gp.output();
  // Freeze it to see how far the console got; SIGTERM is then delivered
  // before it runs on.
  ASSERT_TRUE(gp.Stop()) << Describe(gp.status());
  std::size_t completed = 0;
  for (std::size_t at = 0;
       (at = gp.output().find(" ... completed.\n", at)) != std::string::npos;
       ++at) {
    ++completed;
  }
  ASSERT_EQ(kill(gp.pid(), SIGTERM), 0);
  ASSERT_EQ(kill(gp.pid(), SIGCONT), 0);
  ASSERT_TRUE(gp.Wait());
  ASSERT_TRUE(WIFSIGNALED(gp.status())) << Describe(gp.status());
  EXPECT_EQ(WTERMSIG(gp.status()), SIGTERM);

  const std::string report = ReadFile(reportPath);
  const std::string bestTrees = ReadFile(dir.Path("runb.dat"));
  ASSERT_FALSE(report.empty());
  ASSERT_FALSE(bestTrees.empty());
  EXPECT_EQ(report.back(), '\n') << "the report ends in a cut line";
  EXPECT_EQ(bestTrees.back(), '\n') << "the best-trees file ends in a cut line";

  const std::vector<std::string> head = {
      "",
      "Population Size           : 2000",
      "Number Of Generations     : 1000000",
      "Number Of ADFs            : 0",
      "Creation Type             : Variable",
      "Number Of Evaluations     : 400",
      "Maximum Depth at creation : 6",
      "Maximum Depth at Crossover: 17",
      "Maximum Fitness           : 100",
      "Maximum Sum Fitness       : 200000",
      "Number To Mutate          : 0",
      "",
      "",
      "",
      "Initial random population",
  };
  const std::vector<Best> blocks = CheckReport(SplitLines(report), head);
  ASSERT_GE(blocks.size(), 10u);  // the initial population and generations 1-9
  // A generation shown completed on the console is whole in the report.
  EXPECT_GE(blocks.size(), completed + 1);

  // One record per report block, written just after it: three lines each,
  // the last record possibly not yet complete.
  const std::vector<std::string> lines = SplitLines(bestTrees);
  std::size_t records = 0;  // complete ones
  for (std::size_t i = 0; i < lines.size(); i += 3) {
    const long nodes = SerialNodes(lines[i]);
    EXPECT_GT(nodes, 0) << "best-trees line " << i + 1 << ": " << lines[i];
    if (i + 1 < lines.size()) {
      ASSERT_LT(records, blocks.size()) << "a record without its report block";
      EXPECT_EQ(lines[i + 1], std::to_string(blocks[records].length) + " " +
                                  std::to_string(blocks[records].fitness))
          << "best-trees line " << i + 2;
      EXPECT_EQ(nodes, static_cast<long>(blocks[records].length))
          << "best-trees line " << i + 1;
    }
    if (i + 2 < lines.size()) {
      EXPECT_EQ(lines[i + 2], "") << "best-trees line " << i + 3;
      ++records;
    }
  }
  EXPECT_GE(records + 1, blocks.size());
  EXPECT_LE(records, blocks.size());
  EXPECT_GE(records, completed + 1);
}

}  // namespace
