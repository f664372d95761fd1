// The Boolean benchmark problems and the artificial ant: known programs
// against hand-counted hits and hand-traced runs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/registry.h"
#include "problems/benchmarks/ant.h"
#include "problems/benchmarks/boolean.h"
#include "problems/benchmarks/classic.h"
#include "tests/test_util.h"

namespace benchmarks {
namespace {

// The tree of a postfix program of `problem`: its functions' and inputs'
// names.
OwnedTree BoolProgram(const ::Problem& problem,
                      const std::vector<std::string>& tokens) {
  std::vector<std::string> stack;
  for (const std::string& token : tokens) {
    for (std::size_t j = 0; j < problem.Terminals.size(); ++j) {
      if (token == problem.Terminals[j].Name) {
        stack.push_back(std::to_string(problem.TerminalLabel(j)));
      }
    }
    for (std::size_t i = 0; i < problem.Functions.size(); ++i) {
      if (token != problem.Functions[i].Name) continue;
      std::string node = "(" + std::to_string(problem.FunctionLabel(i));
      const std::size_t arity = problem.Functions[i].Arity;
      for (std::size_t a = stack.size() - arity; a < stack.size(); ++a) {
        node += " " + stack[a];
      }
      stack.resize(stack.size() - arity);
      stack.push_back(node + ")");
    }
  }
  EXPECT_EQ(stack.size(), 1u);
  return Tree(stack.back());
}

TEST(BooleanProblemTest, CaseSetsHoldEveryAssignment) {
  struct Case {
    const char* name;
    std::size_t cases, words;
    std::uint64_t lastMask;
  };
  const Case cases[] = {
      {"multiplexer-6", 64, 1, ~0ULL},      {"multiplexer-11", 2048, 32, ~0ULL},
      {"even-3-parity", 8, 1, 0xFF},        {"even-4-parity", 16, 1, 0xFFFF},
      {"even-5-parity", 32, 1, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    const BoolCases set = MakeBoolCases(*FindBooleanProblem(c.name));
    EXPECT_EQ(set.Cases, c.cases) << c.name;
    EXPECT_EQ(set.Words, c.words) << c.name;
    EXPECT_EQ(set.LastMask, c.lastMask) << c.name;
  }
  // Case i sets input j to bit j of i: input 0 alternates, input 1 pairs.
  const BoolCases mux = MakeBoolCases(*FindBooleanProblem("multiplexer-6"));
  EXPECT_EQ(mux.InputWords[0], 0xAAAAAAAAAAAAAAAAULL);
  EXPECT_EQ(mux.InputWords[1], 0xCCCCCCCCCCCCCCCCULL);
  EXPECT_EQ(mux.InputWords[5], 0xFFFFFFFF00000000ULL);
}

TEST(BooleanProblemTest, KnownProgramsScoreTheirHandCountedHits) {
  struct Case {
    const char* name;
    std::vector<std::string> program;
    std::size_t hits;
  };
  // XOR(a, b) = AND(OR(a, b), NAND(a, b)); XNOR(a, b) = OR(AND(a, b),
  // NOR(a, b)); even-3 parity is XNOR(XOR(D0, D1), D2).
  const std::vector<std::string> xor01 = {"D0", "D1",   "OR", "D0",
                                          "D1", "NAND", "AND"};
  std::vector<std::string> even3 = xor01;
  even3.insert(even3.end(), {"D2", "AND"});
  even3.insert(even3.end(), xor01.begin(), xor01.end());
  even3.insert(even3.end(), {"D2", "NOR", "OR"});
  const Case cases[] = {
      // A0 selects between (A1 ? D3 : D1) and (A1 ? D2 : D0).
      {"multiplexer-6",
       {"A0", "A1", "D3", "D1", "IF", "A1", "D2", "D0", "IF", "IF"},
       64},
      // D0 is right for the 16 cases of address 0 and half the other 48.
      {"multiplexer-6", {"D0"}, 16 + 24},
      {"multiplexer-6", {"D0", "NOT"}, 24},
      {"multiplexer-11", {"D0"}, 256 + 896},
      {"even-3-parity", even3, 8},
      // D0 agrees with even parity on 110, 101 (D0 first), 010 and 001.
      {"even-3-parity", {"D0"}, 4},
      {"even-4-parity", {"D0", "D0", "NOR"}, 8},
      {"even-5-parity", {"D0", "D1", "AND"}, 16},
  };
  if (MakeProblem("multiplexer-6") == nullptr) RegisterBenchmarkProblems();
  for (const Case& c : cases) {
    std::string error;
    const auto problem = SetUpProblem(c.name, {}, error);
    ASSERT_NE(problem, nullptr) << error;
    const OwnedTree tree = BoolProgram(*problem, c.program);
    EXPECT_EQ(problem->Measure(*tree, 0), static_cast<double>(c.hits))
        << c.name << " " << c.program.back();
    const Explanation explained = problem->Explain(*tree, 0);
    EXPECT_EQ(explained.Hits, c.hits) << c.name;
    EXPECT_EQ(explained.Fitness, static_cast<double>(c.hits)) << c.name;
  }
}

Trail SantaFe() {
  Trail trail;
  const std::string text = ReadFile(GP_DATA_DIR "/santafe-trail.txt");
  EXPECT_EQ(ParseTrail(text, "santafe-trail.txt", &trail), "");
  return trail;
}

std::vector<AntOp> AntProgram(const std::vector<std::string>& tokens) {
  std::vector<AntOp> program;
  for (const std::string& token : tokens) {
    for (const AntPrimitive& p : AntPrimitives()) {
      if (token == p.Name) program.push_back(p.Op);
    }
  }
  EXPECT_EQ(program.size(), tokens.size());
  return program;
}

TEST(AntTest, SantaFeTrailIsThirtyTwoSquareWithEightyNinePellets) {
  const Trail trail = SantaFe();
  EXPECT_EQ(trail.Rows, 32u);
  EXPECT_EQ(trail.Columns, 32u);
  EXPECT_EQ(trail.Food, 89u);
}

TEST(AntTest, RunsMatchHandTraces) {
  struct Case {
    std::vector<std::string> program;
    int steps;
    std::size_t eaten;
    int used;
  };
  // (IF-FOOD-AHEAD MOVE RIGHT) from the top-left cell facing east: three
  // pellets east, RIGHT, five south down column 3, then at row 6 three
  // RIGHTs turn it east for three more on row 5; at (5, 7), a gap, it only
  // turns from then on: 11 pellets.
  const std::vector<std::string> follow = {"IF-FOOD-AHEAD", "MOVE", "RIGHT"};
  const Case cases[] = {
      {{"MOVE"}, 400, 3, 400},  // row 0 holds three pellets; wraps round
      {{"MOVE"}, 2, 2, 2},
      {{"MOVE"}, 1, 1, 1},  // a MOVE on the last step still eats
      {{"MOVE"}, 0, 0, 0},
      {{"PROGN2", "RIGHT", "MOVE"}, 400, 0, 400},  // circles (1,0)..(0,0)
      {follow, 400, 11, 400},
      // MOVE MOVE MOVE RIGHT MOVE: the run stops mid-program at step 5.
      {follow, 5, 4, 5},
      // Two east, LEFT to the north, wrap to row 31, eat at (30, 2), LEFT,
      // a gap at (30, 1).
      {{"PROGN3", "MOVE", "MOVE", "LEFT"}, 7, 3, 7},
  };
  const Trail trail = SantaFe();
  for (const Case& c : cases) {
    const AntRun run = RunAnt(AntProgram(c.program), trail, c.steps, false);
    EXPECT_EQ(run.Eaten, c.eaten) << c.program.front() << " " << c.steps;
    EXPECT_EQ(run.StepsUsed, c.used) << c.program.front() << " " << c.steps;
  }
}

TEST(AntTest, StopsWhenTheFoodIsEatenAndDrawsItsPath) {
  Trail trail;
  ASSERT_EQ(ParseTrail("-#-\r\n---\n\n", "t", &trail), "");
  const AntRun run = RunAnt(AntProgram({"MOVE"}), trail, 400, true);
  EXPECT_EQ(run.Eaten, 1u);
  EXPECT_EQ(run.StepsUsed, 1);
  EXPECT_EQ(DrawPath(trail, run), "oX-\n---\n");
  const AntRun round =
      RunAnt(AntProgram({"PROGN2", "RIGHT", "MOVE"}), trail, 8, true);
  // South to (1,0), west to (1,2), north to (0,2), east to (0,0), twice.
  EXPECT_EQ(DrawPath(trail, round), "o#o\no-o\n");
}

TEST(AntTest, TrailFilesAreRefusedWithPlaceAndReason) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "t: expected a trail, found an empty file"},
      {"-#-\n--\n", "t:2:1: expected a row of 3 cells, as the first, found 2"},
      {"-#-\n-x-\n",
       "t:2:2: expected '#' (food), '.' (gap) or '-' (empty), "
       "found byte 120"},
      {"-#-\n\n---\n",
       "t:2:1: expected a row of the trail, found an empty "
       "line"},
      {"-.-\n---\n", "t: expected food ('#') on the trail, found none"},
  };
  for (const Case& c : cases) {
    Trail trail;
    EXPECT_EQ(ParseTrail(c.text, "t", &trail), c.message);
    EXPECT_EQ(trail.Rows, 0u);
  }
}

}  // namespace
}  // namespace benchmarks
