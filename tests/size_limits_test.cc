// The size limits of --breed (max-length, max-depth) over every problem
// type, each loop: no program of the initial population, of any generation
// bred after it, or the best of the run is longer or deeper than asked.
// And loop=nsga2 over every problem type: the first front of each
// generation is the members no other member dominates, each pair of
// objectives once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "kernel/breeding.h"
#include "kernel/gene.h"
#include "kernel/individual.h"
#include "kernel/nsga2.h"
#include "kernel/population.h"
#include "problems/benchmarks/classic.h"
#include "problems/builtin.h"
#include "tests/test_util.h"
#include "tools/kelvra/problem_choice.h"

namespace {

class SizeLimitsTest : public TempDirTest {
 protected:
  static void SetUpTestSuite() {
    RegisterBuiltInProblems();
    benchmarks::RegisterBenchmarkProblems();
  }
};

struct LimitCase {
  kelvra::ProblemChoice problem;
  std::vector<std::string> breeds;
  std::uint32_t maxLength;  // 0: not asked
  std::uint32_t maxDepth;   // 0: not asked
};

std::uint32_t Depth(const GP& member) {
  std::uint32_t deepest = 0;
  for (std::uint32_t t = 0; t < member.TreeCount; ++t) {
    deepest = std::max(deepest, member.Tree(t)->Height());
  }
  return deepest;
}

void ExpectWithin(const GP& member, const LimitCase& c,
                  const std::string& where) {
  if (c.maxLength != 0) {
    EXPECT_LE(member.Length, c.maxLength) << where;
    EXPECT_EQ(member.Length, member.NodeCount()) << where;
  }
  if (c.maxDepth != 0) {
    EXPECT_LE(Depth(member), c.maxDepth) << where;
  }
}

TEST_F(SizeLimitsTest, NoProgramOfAnyGenerationExceedsTheLimits) {
  {
    std::ofstream csv("cases.csv");
    csv << "a,b,y\n";
    for (int i = 0; i < 12; ++i) {
      csv << i << "," << (i * 7) % 5 << "," << i * i - 3 * ((i * 7) % 5)
          << "\n";
    }
  }
  const std::vector<std::string> generational = {
      "loop=generational", "mutation=0.1", "crossover=0.9"};
  const std::vector<std::string> steady = {"mutation=0.1", "crossover=0.9"};
  std::vector<LimitCase> cases;
  const kelvra::ProblemChoice problems[] = {{"koza-1", {}},
                                            {"quartic-uint32", {}},
                                            {"multiplexer-6", {}},
                                            {"santa-fe-ant", {}},
                                            {"data", {"file=cases.csv"}}};
  for (const auto& problem : problems) {
    for (const auto* loop : {&steady, &generational}) {
      std::vector<std::string> length = *loop;
      length.push_back("max-length=21");
      cases.push_back({problem, length, 21, 0});
      std::vector<std::string> both = *loop;
      both.insert(both.end(), {"max-length=40", "max-depth=5"});
      cases.push_back({problem, both, 40, 5});
    }
  }
  for (const LimitCase& c : cases) {
    std::string name = c.problem.Name;
    for (const std::string& breed : c.breeds) name += " " + breed;
    SCOPED_TRACE(name);
    kelvra::UseChosenProblem(c.problem);
    BreedingSettings settings;
    for (const std::string& breed : c.breeds) {
      const std::size_t equals = breed.find('=');
      ASSERT_EQ(ApplyBreedingSetting(settings, breed.substr(0, equals),
                                     breed.substr(equals + 1)),
                "");
    }
    ASSERT_EQ(CheckBreedingSettings(settings, 80), "");
    GPVariables parameters = GPVariables::WithDefaults(80, 8);
    parameters.CreationType = 2;
    parameters.MaxCreation = 7;
    std::ostringstream console;
    std::ostringstream report;
    std::ostringstream bestTrees;
    ::Run run(parameters, 4242,
              RunOutputs{console, report, bestTrees, "report", "best"});
    run.SetBreeding(settings);
    run.Begin();
    while (true) {
      const std::string where =
          "generation " + std::to_string(run.Generation());
      Population& population = run.Members();
      for (std::uint32_t i = 0; i < population.PopulationSize; ++i) {
        ExpectWithin(population.Members[i], c,
                     where + ", member " + std::to_string(i));
      }
      ExpectWithin(run.BestOfRun(), c, where + ", best of run");
      if (run.Finished()) break;
      run.Breed();
    }
    run.End();
  }
}

TEST_F(SizeLimitsTest, Nsga2FrontsAreTheNonDominatedMembers) {
  {
    std::ofstream csv("cases.csv");
    csv << "a,y\n";
    for (int i = 0; i < 10; ++i) csv << i << "," << 3 * i - 2 << "\n";
  }
  const kelvra::ProblemChoice problems[] = {{"koza-1", {}},
                                            {"quartic-uint32", {}},
                                            {"multiplexer-6", {}},
                                            {"santa-fe-ant", {}},
                                            {"data", {"file=cases.csv"}}};
  for (const auto& problem : problems) {
    SCOPED_TRACE(problem.Name);
    kelvra::UseChosenProblem(problem);
    BreedingSettings settings;
    for (const char* breed : {"loop=nsga2", "crossover=0.9", "mutation=0.1"}) {
      const std::string text = breed;
      const std::size_t equals = text.find('=');
      ASSERT_EQ(ApplyBreedingSetting(settings, text.substr(0, equals),
                                     text.substr(equals + 1)),
                "");
    }
    ASSERT_EQ(CheckBreedingSettings(settings, 60), "");
    GPVariables parameters = GPVariables::WithDefaults(60, 6);
    parameters.CreationType = 2;
    parameters.MaxCreation = 6;
    std::ostringstream console;
    std::ostringstream report;
    std::ostringstream bestTrees;
    ::Run run(parameters, 99,
              RunOutputs{console, report, bestTrees, "report", "best"});
    run.SetBreeding(settings);
    run.Begin();
    while (true) {
      SCOPED_TRACE("generation " + std::to_string(run.Generation()));
      const Population& population = run.Members();
      const PopulationFront front = FirstFront(population);
      // Every member of the front is dominated by no member, and every
      // member that no member dominates has the objectives of one member
      // of the front, which holds each pair of objectives once.
      const auto objectives = [&](std::uint32_t m) {
        return ObjectivesOf(population.Members[m]);
      };
      const auto same = [](const Objectives& a, const Objectives& b) {
        return a.Measure == b.Measure && a.Length == b.Length;
      };
      for (std::uint32_t i = 0; i < population.PopulationSize; ++i) {
        bool dominated = false;
        for (std::uint32_t j = 0; j < population.PopulationSize; ++j) {
          dominated = dominated || Dominates(objectives(j), objectives(i));
        }
        std::size_t matches = 0;
        bool member = false;
        for (const std::uint32_t m : front.Members) {
          matches += same(objectives(m), objectives(i)) ? 1 : 0;
          member = member || m == i;
        }
        EXPECT_EQ(matches, dominated ? 0u : 1u) << "member " << i;
        if (member) {
          EXPECT_FALSE(dominated) << "member " << i;
        }
      }
      // By measure, then length.
      for (std::size_t k = 1; k < front.Members.size(); ++k) {
        const Objectives before =
            ObjectivesOf(population.Members[front.Members[k - 1]]);
        const Objectives after =
            ObjectivesOf(population.Members[front.Members[k]]);
        EXPECT_TRUE(
            before.Measure < after.Measure ||
            (before.Measure == after.Measure && before.Length <= after.Length));
      }
      EXPECT_GE(front.Hypervolume, 0);
      if (run.Finished()) break;
      run.Breed();
    }
    run.End();
  }
}

}  // namespace
