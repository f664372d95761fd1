// Run parameters: reading and writing gp.ini, the refusals, and the listing.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/fatal.h"
#include "params/variables.h"
#include "tests/test_util.h"

namespace {

const std::string DefaultIni = DefaultIniText;

// The seven gp.ini fields in colon order.
std::vector<std::uint32_t> IniFields(const GPVariables& p) {
  return {p.CreationType, p.Evaluations, p.MaxFitness, p.MaxCreation,
          p.MaxCrossover, p.ADFs,        p.Mutation};
}

void ExpectDefaults(const GPVariables& p) {
  EXPECT_EQ(IniFields(p),
            (std::vector<std::uint32_t>{0, 400, 100, 6, 17, 0, 0}));
}

using ParamsTest = TempDirTest;

// WithDefaults sets TreesPerGP; KernelTest puts it back afterwards.
using ParseParametersTest = KernelTest;
using CheckParametersTest = KernelTest;
using GPVariablesWriteTest = KernelTest;
using ListingTest = KernelTest;

TEST_F(ParamsTest, ReadsTheDefaultFileAndDerivesTheRest) {
  WriteFile("gp.ini", DefaultIni);
  TreesPerGP = 0;
  const GPVariables p(500, 51);
  EXPECT_EQ(p.PopulationSize, 500u);
  EXPECT_EQ(p.Generations, 51u);
  ExpectDefaults(p);
  EXPECT_EQ(p.MaxSumFitness, 50000u);
  EXPECT_EQ(TreesPerGP, 1u);
  EXPECT_EQ(ReadFile("gp.ini"), DefaultIni);
}

TEST_F(ParamsTest, CommandLineValuesAreStoredBitForBitAndProductWraps) {
  WriteFile("gp.ini", DefaultIni);
  const GPVariables p(-1, INT32_MIN);
  EXPECT_EQ(p.PopulationSize, 4294967295u);
  EXPECT_EQ(p.Generations, 2147483648u);
  // (2^32 - 1) * 100 mod 2^32 = 2^32 - 100.
  EXPECT_EQ(p.MaxSumFitness, 4294967196u);
}

TEST_F(ParamsTest, ReadsNonDefaultValuesInColonOrder) {
  WriteFile("gp.ini", IniWith(4, 9, 1000, 3, 8, 0, 2));
  const GPVariables p(20, 3);
  EXPECT_EQ(IniFields(p), (std::vector<std::uint32_t>{4, 9, 1000, 3, 8, 0, 2}));
  EXPECT_EQ(p.MaxSumFitness, 20000u);
}

TEST_F(ParamsTest, AcceptsWindowsLineEndsAndExtraLines) {
  WriteFile("gp.ini",
            "// edited by hand\r\n"
            "CreationType  : 2\r\n"
            "Evaluations   : 10\r\n"
            "MaxFitness    : 7\r\n"
            "MaxCreation   : 3\r\n"
            "MaxCrossover  : 9\r\n"
            "ADFs          : 0\r\n"
            "Mutation      : 4\r\n"
            "Unused        : x\r\n"
            "and a last line without a colon\r\n");
  const GPVariables p(10, 1);
  EXPECT_EQ(IniFields(p), (std::vector<std::uint32_t>{2, 10, 7, 3, 9, 0, 4}));
}

TEST_F(ParseParametersTest, AnyWordBeforeTheColonReads) {
  std::istringstream in(
      "alpha: 5\nbeta:5\ngamma :5\ndelta  :  5\n"
      "epsilon:\n5\nzeta:\t5\neta:5");
  GPVariables p = GPVariables::WithDefaults(1, 1);
  EXPECT_EQ(ParseParameters(in, p), "");
  EXPECT_EQ(IniFields(p), (std::vector<std::uint32_t>(7, 5)));
}

TEST_F(ParseParametersTest, ValuesGoByColonPositionNotByKey) {
  // A colon in the comment takes the first value; the keys are not read.
  std::istringstream in(
      "// note: 3\nMutation : 1\nADFs : 2\nMaxCrossover : 40\n"
      "MaxCreation : 4\nMaxFitness : 5\nEvaluations : 6\n");
  GPVariables p = GPVariables::WithDefaults(1, 1);
  EXPECT_EQ(ParseParameters(in, p), "");
  EXPECT_EQ(IniFields(p), (std::vector<std::uint32_t>{3, 1, 2, 40, 4, 5, 6}));
}

TEST_F(ParseParametersTest, LargestUnsignedValueReads) {
  std::istringstream in(IniWith(4294967295u, 0, 4294967295u, 0, 0, 0, 0));
  GPVariables p = GPVariables::WithDefaults(1, 1);
  EXPECT_EQ(ParseParameters(in, p), "");
  EXPECT_EQ(p.CreationType, 4294967295u);
  EXPECT_EQ(p.MaxFitness, 4294967295u);
}

TEST_F(ParseParametersTest, LongRunsOfDigitsAreCountedNotKept) {
  const std::string zeros(100000, '0');
  std::istringstream padded(
      IniWithText("0", "400", "100", zeros + "6", "17", "0", zeros));
  GPVariables p = GPVariables::WithDefaults(1, 1);
  EXPECT_EQ(ParseParameters(padded, p), "");
  EXPECT_EQ(p.MaxCreation, 6u);
  EXPECT_EQ(p.Mutation, 0u);

  std::istringstream large(
      IniWithText("0", "400", "1" + zeros, "6", "17", "0", "0"));
  EXPECT_EQ(ParseParameters(large, p),
            "gp.ini: value 3 (MaxFitness) must be a whole number from 0 to "
            "4294967295, found '100000000000000000000000000000...' (100001 "
            "digits), which is too large");
}

TEST_F(ParseParametersTest, BytesThatCannotBeShownAreEscaped) {
  std::istringstream in(IniWithText("0", "400", std::string("\0\x1b[2J\x7f", 6),
                                    "6", "17", "0", "0"));
  GPVariables p = GPVariables::WithDefaults(1, 1);
  EXPECT_EQ(ParseParameters(in, p),
            "gp.ini: value 3 (MaxFitness) must be a whole number from 0 to "
            "4294967295, found '\\x00\\x1B[2J\\x7F'");
}

TEST_F(ParseParametersTest, RefusalLeavesEveryFieldAsItWas) {
  const std::string ini = IniWith(1, 2, 3, 4, 5, 6, 7);
  std::istringstream in(ini.substr(0, ini.find("Mutation")) + "Mutation : x\n");
  GPVariables p = GPVariables::WithDefaults(1, 1);
  EXPECT_NE(ParseParameters(in, p), "");
  ExpectDefaults(p);
}

TEST_F(CheckParametersTest, AcceptsTheLimitsAndRefusesBeyondThem) {
  struct Case {
    std::uint32_t adfs, maxCreation, maxCrossover, creationType;
    const char* refused;  // the field named in the message, or nullptr
  };
  const Case cases[] = {
      {0, 6, 17, 0, nullptr},
      {0, 2, 2, 0, nullptr},
      {0, 9, 9, 0, nullptr},
      {0, 6, 17, 9, nullptr},  // an unknown creation type is accepted
      {1, 6, 17, 0, "ADFs"},
      {4294967295u, 6, 17, 0, "ADFs"},
      {0, 1, 17, 0, "MaxCreation"},
      {0, 0, 17, 0, "MaxCreation"},
      {0, 6, 5, 0, "MaxCrossover"},
      {0, 6, 0, 0, "MaxCrossover"},
      // The depth bound: 1000 is the deepest tree allowed.
      {0, 1000, 1000, 1, nullptr},
      {0, 2, 1000, 0, nullptr},
      {0, 1001, 1001, 0, "MaxCreation is 1001"},
      {0, 6, 1001, 0, "MaxCrossover is 1001"},
      {0, 2147483648u, 4294967295u, 0, "MaxCreation is 2147483648"},
      {0, 4294967295u, 4294967295u, 1, "set MaxCreation to 1000 or less"},
      {0, 1000, 4294967295u, 0, "set MaxCrossover to 1000 or less"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ADFs " + std::to_string(c.adfs) + " MaxCreation " +
                 std::to_string(c.maxCreation) + " MaxCrossover " +
                 std::to_string(c.maxCrossover));
    GPVariables p = GPVariables::WithDefaults(500, 51);
    p.ADFs = c.adfs;
    p.MaxCreation = c.maxCreation;
    p.MaxCrossover = c.maxCrossover;
    p.CreationType = c.creationType;
    const std::string problem = CheckParameters(p);
    if (c.refused == nullptr) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find("gp.ini"), std::string::npos) << problem;
      EXPECT_NE(problem.find(c.refused), std::string::npos) << problem;
    }
  }
}

TEST_F(GPVariablesWriteTest, WritesEachKeyWithItsOwnField) {
  GPVariables p = GPVariables::WithDefaults(1, 1);
  p.CreationType = 1;
  p.Evaluations = 2;
  p.MaxFitness = 3;
  p.MaxCreation = 4;
  p.MaxCrossover = 5;
  p.ADFs = 6;
  p.Mutation = 4294967295u;
  std::ostringstream out;
  p.Write(out);
  EXPECT_EQ(out.str(), IniWith(1, 2, 3, 4, 5, 6, 4294967295u));
}

TEST_F(ListingTest, DefaultsWithPopulation500AndGenerations51) {
  std::ostringstream out;
  out << GPVariables::WithDefaults(500, 51);
  EXPECT_EQ(out.str(),
            "Population Size           : 500\n"
            "Number Of Generations     : 51\n"
            "Number Of ADFs            : 0\n"
            "Creation Type             : Variable\n"
            "Number Of Evaluations     : 400\n"
            "Maximum Depth at creation : 6\n"
            "Maximum Depth at Crossover: 17\n"
            "Maximum Fitness           : 100\n"
            "Maximum Sum Fitness       : 50000\n"
            "Number To Mutate          : 0\n"
            "\n");
}

TEST_F(ListingTest, EachLineShowsItsOwnField) {
  GPVariables p = GPVariables::WithDefaults(4294967295u, 2);
  p.ADFs = 3;
  p.CreationType = 7;
  p.Evaluations = 5;
  p.MaxCreation = 6;
  p.MaxCrossover = 8;
  p.MaxFitness = 9;
  p.MaxSumFitness = 10;
  p.Mutation = 11;
  std::ostringstream out;
  out << p;
  const std::vector<std::string> lines = SplitLines(out.str());
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "Population Size           : 4294967295");
  EXPECT_EQ(lines[1], "Number Of Generations     : 2");
  EXPECT_EQ(lines[2], "Number Of ADFs            : 3");
  EXPECT_EQ(lines[3], "Creation Type             : Error...");
  EXPECT_EQ(lines[4], "Number Of Evaluations     : 5");
  EXPECT_EQ(lines[5], "Maximum Depth at creation : 6");
  EXPECT_EQ(lines[6], "Maximum Depth at Crossover: 8");
  EXPECT_EQ(lines[7], "Maximum Fitness           : 9");
  EXPECT_EQ(lines[8], "Maximum Sum Fitness       : 10");
  EXPECT_EQ(lines[9], "Number To Mutate          : 11");
  EXPECT_EQ(lines[10], "");
}

TEST_F(ListingTest, CreationTypeNames) {
  EXPECT_STREQ(CreationTypeName(0), "Variable");
  EXPECT_STREQ(CreationTypeName(1), "Grow");
  EXPECT_STREQ(CreationTypeName(2), "Ramped Half and Half");
  EXPECT_STREQ(CreationTypeName(3), "Ramped Variable");
  EXPECT_STREQ(CreationTypeName(4), "Ramped Grow");
  EXPECT_STREQ(CreationTypeName(5), "Error...");
  EXPECT_STREQ(CreationTypeName(7), "Error...");
  EXPECT_STREQ(CreationTypeName(4294967295u), "Error...");
}

class ParamsDeathTest : public TempDirTest {
 protected:
  // Constructs the parameters from `ini` in a child and expects a refusal
  // through FatalError whose message line matches `pattern`; gp.ini must be
  // left byte for byte as it was.
  void ExpectRefused(const std::string& ini, const std::string& pattern) {
    WriteFile("gp.ini", ini);
    EXPECT_EXIT(
        {
          PrepareDeathTest();
          GPVariables p(500, 51);
        },
        testing::ExitedWithCode(1),
        testing::ContainsRegex("^[^\n]*" + pattern + "[^\n]*\n" + KernelBanner +
                               "\nHit any key to close\\.\\.\\.\n$"));
    EXPECT_EQ(ReadFile("gp.ini"), ini);
  }
};

TEST_F(ParamsDeathTest, MissingFileWritesTheDefaultAndExits) {
  EXPECT_EXIT(
      {
        PrepareDeathTest();
        GPVariables p(10, 2);
      },
      testing::ExitedWithCode(1),
      testing::Eq(std::string("Cannot find 'gp.ini'. Creating a default "
                              "version and exiting\n \n") +
                  KernelBanner + "\nHit any key to close...\n"));
  EXPECT_EQ(ReadFile("gp.ini"), DefaultIni);
  EXPECT_EQ(DefaultParameterText(), DefaultIni);
}

TEST_F(ParamsDeathTest, MalformedValuesAreRefused) {
  const std::string good = IniWith(0, 400, 100, 6, 17, 0, 0);
  // `good` with the text after the colon of value `field` (from 1) replaced.
  auto replaced = [&good](int field, const std::string& value) {
    std::string::size_type colon = 0;
    for (int i = 0; i < field; ++i) colon = good.find(':', colon + 1);
    const auto end = good.find('\n', colon);
    return good.substr(0, colon + 1) + value + good.substr(end);
  };
  struct Case {
    const char* what;
    std::string ini;
    const char* pattern;
  };
  const Case cases[] = {
      {"six colons", good.substr(0, good.find("Mutation")),
       "gp\\.ini[^\n]*Mutation"},
      {"no colon at all", "CreationType 0\nEvaluations 400\n",
       "gp\\.ini[^\n]*CreationType"},
      {"empty file", "", "gp\\.ini[^\n]*CreationType"},
      {"a letter", replaced(3, " abc"), "gp\\.ini[^\n]*MaxFitness[^\n]*abc"},
      {"a minus sign", replaced(2, " -400"),
       "gp\\.ini[^\n]*Evaluations[^\n]*-400"},
      {"a plus sign", replaced(5, " +17"), "gp\\.ini[^\n]*MaxCrossover"},
      {"above 32 bits", replaced(7, " 4294967296"),
       "gp\\.ini[^\n]*Mutation[^\n]*4294967296"},
      {"far above 32 bits", replaced(4, " 99999999999999999999999"),
       "gp\\.ini[^\n]*MaxCreation"},
      {"empty value before the next line", replaced(1, " "),
       "gp\\.ini[^\n]*CreationType"},
      {"empty value at the end", good.substr(0, good.rfind(':') + 1),
       "gp\\.ini[^\n]*Mutation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(c.ini, c.pattern);
  }
}

TEST_F(ParamsDeathTest, RunsTheKernelCannotCarryOutAreRefused) {
  struct Case {
    const char* what;
    std::string ini;
    const char* pattern;
  };
  const Case cases[] = {
      {"ADFs 1", IniWith(0, 400, 100, 6, 17, 1, 0), "gp\\.ini[^\n]*ADFs"},
      {"MaxCreation 0", IniWith(0, 400, 100, 0, 17, 0, 0),
       "gp\\.ini[^\n]*MaxCreation"},
      {"MaxCreation 1", IniWith(0, 400, 100, 1, 17, 0, 0),
       "gp\\.ini[^\n]*MaxCreation"},
      {"MaxCrossover below MaxCreation", IniWith(0, 400, 100, 6, 5, 0, 0),
       "gp\\.ini[^\n]*MaxCrossover"},
      {"MaxCreation above the bound",
       IniWith(1, 400, 100, 314000, 314000, 0, 0),
       "gp\\.ini: MaxCreation is 314000[^\n]*1000 or less"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(c.ini, c.pattern);
  }
}

TEST_F(ParamsDeathTest, UnreadableFileIsRefusedAndKept) {
  GP_SKIP_UNLESS_FILE_MODES_BIND();
  WriteFile("gp.ini", DefaultIni);
  ASSERT_EQ(chmod("gp.ini", 0), 0);
  EXPECT_EXIT(
      {
        PrepareDeathTest();
        GPVariables p(500, 51);
      },
      testing::ExitedWithCode(1), testing::ContainsRegex("^[^\n]*gp\\.ini"));
  ASSERT_EQ(chmod("gp.ini", 0644), 0);
  EXPECT_EQ(ReadFile("gp.ini"), DefaultIni);
}

TEST_F(ParamsDeathTest, DirectoryNamedGpIniIsRefusedAndKept) {
  ASSERT_TRUE(std::filesystem::create_directory("gp.ini"));
  EXPECT_EXIT(
      {
        PrepareDeathTest();
        GPVariables p(500, 51);
      },
      testing::ExitedWithCode(1),
      testing::ContainsRegex("^[^\n]*gp\\.ini[^\n]*directory"));
  EXPECT_TRUE(std::filesystem::is_directory("gp.ini"));
  EXPECT_TRUE(std::filesystem::is_empty("gp.ini"));
}

}  // namespace
