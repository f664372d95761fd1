// The limits that every accepted gp.ini stays within: the deepest tree that
// MaxCreation and MaxCrossover allow is created, copied, compared,
// evaluated, printed, crossed, mutated and destroyed on a stack far smaller
// than a thread's default; and the longest run the command line allows,
// 2147483647 generations, counts its last generation without overflow and
// then ends.

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/report.h"
#include "app/run.h"
#include "kernel/gene.h"
#include "kernel/individual.h"
#include "kernel/primitives.h"
#include "params/variables.h"
#include "tests/test_util.h"

namespace {

constexpr std::uint32_t Add = 2;

// (+ X (+ X ( ... (+ X X)))) of depth `depth`: every level's function node
// is a last argument, so each recursion over it is as deep as over any tree
// of that depth.
std::string Spine(std::uint32_t depth) {
  std::string text;
  for (std::uint32_t level = 1; level < depth; ++level) text += "(+ X ";
  return text + "(+ X X" + std::string(depth, ')');
}

using DeepTreeTest = KernelTest;

TEST_F(DeepTreeTest, DeepestTreeFitsInASmallStack) {
  ASSERT_EQ(MaxTreeDepth, 1000u);
  std::uint32_t createdDepth = 0;
  std::uint32_t createdLength = 0;
  std::uint32_t offspringDepth = 0;
  int equal = 0;
  std::string printed;
  std::string saved;
  const std::string spine = Spine(MaxTreeDepth);
  RunOnStack(SmallStack, [&] {
    // Creation at the deepest MaxCreation: with a function of one argument
    // the grow method makes a chain of that depth.
    FS* const builtIn = FunctionSets[0];
    FS chain(1, {Add, 1});
    FunctionSets[0] = &chain;
    {
      GP created(GP::Empty{});
      created.Create(1, static_cast<std::int32_t>(MaxTreeDepth));
      createdDepth = DepthOf(*created.Tree(0));
      createdLength = created.Length;
    }
    FunctionSets[0] = builtIn;

    // The deepest two-argument tree, copied, compared, evaluated, printed
    // and saved, then crossed with its copy under the deepest MaxCrossover.
    GP first;
    SetTrees(first, {spine});
    GP second(&first);
    equal = GP::Equal(first, second);
    first.Evaluate(400);
    second.Evaluate(400);
    std::ostringstream prefix;
    prefix << first;
    printed = prefix.str();
    std::ostringstream serial;
    first.Save(serial);
    saved = serial.str();
    GP offspring;
    offspring.Cross(first, second, MaxTreeDepth);
    offspring.Mutate();
    offspring.Evaluate(400);
    offspring.ComputeLength();
    offspringDepth = DepthOf(*offspring.Tree(0));
  });
  EXPECT_EQ(createdDepth, MaxTreeDepth);
  EXPECT_EQ(createdLength, MaxTreeDepth + 1);
  EXPECT_EQ(equal, 1);
  // 1000 "( + X " groups and "X", 1000 closing brackets.
  EXPECT_NE(printed.find("( + X ( + X "), std::string::npos);
  EXPECT_EQ(printed.find("X X )"), printed.rfind("X X )"));
  // Every node is "v c"/"v o" and then "n"/"o": 2001 nodes.
  EXPECT_EQ(saved.rfind("2001 ", saved.find('\n') + 1), saved.find('\n') + 1);
  EXPECT_LE(offspringDepth, MaxTreeDepth);
  EXPECT_GE(offspringDepth, 1u);
}

// The longest run: Generations 2147483647, reached through the test seam.
TEST(GenerationBoundaryTest, LastGenerationOfTheLongestRunIsCountedAndEnds) {
  ResetProcessState();
  GPVariables parameters = GPVariables::WithDefaults(5, 2147483647);
  parameters.MaxCreation = 3;
  parameters.MaxCrossover = 5;
  std::ostringstream console, report, bestTrees;
  {
    ::Run run(parameters, 7,
              RunOutputs{console, report, bestTrees, "run.dat", "runb.dat"});
    run.Begin();
    EXPECT_FALSE(run.Finished());
    run.SkipToGenerationForTesting(2147483645);
    ASSERT_TRUE(run.Breed());
    EXPECT_EQ(run.Generation(), 2147483646);
    EXPECT_FALSE(run.Finished());
    ASSERT_TRUE(run.Breed());
    EXPECT_EQ(run.Generation(), 2147483647);
    EXPECT_EQ(run.Stats().Generation, 2147483647);
    EXPECT_TRUE(run.Finished());
    run.End();
  }
  const std::string text = console.str();
  EXPECT_NE(text.find("\nGeneration 2147483646 ... completed.\n"
                      "Generation 2147483647 ... completed.\n\n"
                      "Genetic Programming System Completed."),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("-2147483648"), std::string::npos);
  EXPECT_NE(report.str().find("\nGeneration : 2147483647\n"),
            std::string::npos);
  EXPECT_EQ(report.str().find("Generation : 2147483648"), std::string::npos);
  ResetProcessState();
}

// Generations that the command line's signed count reads as negative (here
// 2147483648 and 4294967295, as stored from -2147483648 and -1) breed none.
TEST(GenerationBoundaryTest, NegativeCountsBreedNoGeneration) {
  for (const std::int32_t generations : {INT32_MIN, -1}) {
    SCOPED_TRACE(generations);
    ResetProcessState();
    const GPVariables parameters = GPVariables::WithDefaults(5, generations);
    std::ostringstream console, report, bestTrees;
    ::Run run(parameters, 7,
              RunOutputs{console, report, bestTrees, "run.dat", "runb.dat"});
    run.Begin();
    EXPECT_TRUE(run.Finished());
    run.End();
    EXPECT_EQ(console.str().find("Generation "), std::string::npos);
  }
  ResetProcessState();
}

}  // namespace
