// The entry point: decimal conversion, argument checks, the usage path and
// the fatal exit.

#include "kernel/fatal.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/entry.h"
#include "tests/test_util.h"

namespace {

const std::string UsageText =
    "\nFormat is:  gp <PopulationSize> <Number of Generations> <Output File>\n";

bool DirectoryIsEmpty(const std::string& dir) {
  return std::filesystem::is_empty(std::filesystem::path(dir));
}

TEST(ParseDecimalTest, TakesEveryCharacterAsADigitAtItsWeight) {
  struct Case {
    const char* text;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"500", 500},
      {"0042", 42},
      {"", 0},
      {"7", 7},
      {"123456789", 123456789},
      {"2147483647", 2147483647},
      // '-' is 45, the digit -3 at weight 10: -30 + 5.
      {"-5", -25},
      // 'x' is 120, the digit 72 at weight 1: 50 + 72.
      {"5x", 122},
      // A blank is 32, the digit -16 at weight 10: -160 + 5.
      {" 5", -155},
      // Ten digits wrap modulo 2^32 and read as signed.
      {"2147483648", INT32_MIN},
      {"4294967295", -1},
      {"4294967296", 0},
      // Eleven characters: the first weight is 10^10 mod 2^32 = 1410065408.
      {"10000000000", 1410065408},
      // A byte above 127 counts as a negative code: 0xFF is -1, minus 48.
      {"\xff", -49},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    EXPECT_EQ(ParseDecimal(c.text), c.expected);
  }
}

TEST(CheckArgumentsTest, AcceptsOnlyPlainNumbersInRange) {
  struct Case {
    const char* population;
    const char* generations;
    const char* refused;  // the argument named in the message, or nullptr
  };
  const Case cases[] = {
      {"1", "0", nullptr},
      {"500", "51", nullptr},
      {"0042", "0042", nullptr},
      {"2147483647", "2147483647", nullptr},
      {"0", "10", "PopulationSize"},
      {"-5", "10", "PopulationSize"},
      {"5x", "10", "PopulationSize"},
      {" 5", "10", "PopulationSize"},
      {"5 ", "10", "PopulationSize"},
      {"+5", "10", "PopulationSize"},
      {"2147483648", "10", "PopulationSize"},
      {"99999999999", "10", "PopulationSize"},
      {"", "10", "PopulationSize"},
      {"10", "-1", "Number of Generations"},
      {"10", "-0", "Number of Generations"},
      {"10", "1x", "Number of Generations"},
      {"10", " 1", "Number of Generations"},
      {"10", "2147483648", "Number of Generations"},
      {"10", "99999999999", "Number of Generations"},
      {"10", "", "Number of Generations"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("arguments '") + c.population + "' '" +
                 c.generations + "'");
    const std::string problem = CheckArguments(c.population, c.generations);
    if (c.refused == nullptr) {
      EXPECT_EQ(problem, "");
      continue;
    }
    EXPECT_NE(problem.find(c.refused), std::string::npos) << problem;
    const std::string bad = std::string(c.refused) == "PopulationSize"
                                ? c.population
                                : c.generations;
    EXPECT_NE(problem.find("'" + bad + "'"), std::string::npos) << problem;
  }
}

TEST(PrintUsageTest, WritesAnEmptyLineAndTheFormatLine) {
  testing::internal::CaptureStdout();
  PrintUsage();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), UsageText);
}

TEST(FatalErrorDeathTest, WritesMessageBannerAndPromptAndExitsWithOne) {
  EXPECT_EXIT(
      {
        PrepareDeathTest();
        FatalError("GP::Cross");
      },
      testing::ExitedWithCode(1), testing::Eq(FatalTranscript("GP::Cross")));
  EXPECT_EXIT(
      {
        PrepareDeathTest();
        FatalError(std::string("RunGPS: Population"));
      },
      testing::ExitedWithCode(1),
      testing::Eq(FatalTranscript("RunGPS: Population")));
}

TEST(FatalErrorDeathTest, EmptyAndBlankMessagesGiveTheirOwnLine) {
  EXPECT_EXIT(
      {
        PrepareDeathTest();
        FatalError("");
      },
      testing::ExitedWithCode(1), testing::Eq(FatalTranscript("")));
  EXPECT_EXIT(
      {
        PrepareDeathTest();
        FatalError(" ");
      },
      testing::ExitedWithCode(1), testing::Eq(FatalTranscript(" ")));
}

TEST(PrintableTest, EscapesWhatATerminalWouldNotShowAsText) {
  struct Case {
    std::string text;
    const char* shown;
  };
  const Case cases[] = {
      {"plain text: 0-9 ~", "plain text: 0-9 ~"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b[31m\t\r\n\x7f", "\\x1B[31m\\x09\\x0D\\x0A\\x7F"},
      {"back\\slash", "back\\\\slash"},
      {"r\xc3\xa9sultat \xe2\x82\xac \xf0\x9f\x98\x80",
       "r\xc3\xa9sultat \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xff\xfe", "\\xFF\\xFE"},                    // never in UTF-8
      {"\xc2\x85", "\\xC2\\x85"},                    // the C1 control U+0085
      {"\xc0\xaf", "\\xC0\\xAF"},                    // an overlong '/'
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xe2\x82", "\\xE2\\x82"},                    // cut short
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Printable(c.text), c.shown);
  }
}

TEST(FatalErrorTest, BannerIsOneLineNamingTheKernel) {
  const std::string banner = KernelBanner;
  EXPECT_NE(banner.find("Kelvra"), std::string::npos);
  EXPECT_EQ(banner.find('\n'), std::string::npos);
  EXPECT_EQ(std::string(KeyPrompt), "Hit any key to close...");
}

class EntryDeathTest : public TempDirTest {};

TEST_F(EntryDeathTest, WrongArgumentCountShowsUsageAndCreatesNoFile) {
  const char* const argv[] = {"gp", "10", "2", "run", "extra"};
  for (int argc : {1, 2, 3, 5}) {
    SCOPED_TRACE("argc " + std::to_string(argc));
    EXPECT_EXIT(
        {
          PrepareDeathTest();
          RunFromCommandLine(argc, argv);
        },
        testing::ExitedWithCode(1),
        testing::Eq(UsageText + FatalTranscript("")));
    EXPECT_TRUE(DirectoryIsEmpty(dir_));
  }
}

TEST_F(EntryDeathTest, BadNumberShowsUsageAndNamesTheArgument) {
  struct Case {
    const char* population;
    const char* generations;
    const char* pattern;
  };
  const Case cases[] = {
      {"5x", "10", "PopulationSize '5x'"},
      {"0", "10", "PopulationSize '0'"},
      {"10", "-1", "Number of Generations '-1'"},
      {"10", "99999999999", "Number of Generations '99999999999'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const char* const argv[] = {"gp", c.population, c.generations, "run"};
    // The usage text comes first, then the message line, then the banner.
    const std::string expected = "^" + UsageText + "[^\n]*" + c.pattern +
                                 "[^\n]*\n" + KernelBanner +
                                 "\nHit any key to close\\.\\.\\.\n$";
    EXPECT_EXIT(
        {
          PrepareDeathTest();
          RunFromCommandLine(4, argv);
        },
        testing::ExitedWithCode(1), testing::ContainsRegex(expected));
    EXPECT_TRUE(DirectoryIsEmpty(dir_));
  }
}

TEST_F(EntryDeathTest, CompletedRunEndsWithThePromptAndExitStatusZero) {
  WriteFile("gp.ini",
            "CreationType  : 0\nEvaluations   : 400\nMaxFitness    : 100\n"
            "MaxCreation   : 6\nMaxCrossover  : 17\nADFs          : 0\n"
            "Mutation      : 0\n");
  const char* const argv[] = {"gp", "10", "1", "run"};
  EXPECT_EXIT(
      {
        PrepareDeathTest();
        // The run sets up its own problem, as from program start.
        ResetProcessState();
        std::exit(RunFromCommandLine(4, argv));
      },
      testing::ExitedWithCode(0),
      testing::ContainsRegex("\nHit any key to close\\.\\.\\.\n$"));
  EXPECT_TRUE(FileExists("run.dat"));
  EXPECT_TRUE(FileExists("runb.dat"));
}

}  // namespace
