// The kelvra program itself, as a separate process: its exit status and its
// two output streams for show and eval, and the table of cases that the
// program, not its library, installs.

#include <string>
#include <vector>

#include "tests/kelvra_process.h"
#include "tests/test_util.h"

namespace {

using KelvraProgramTest = TempDirTest;

TEST_F(KelvraProgramTest, ShowAndEvalEndWithTheirStatusAndStreams) {
  WriteFile("runb.dat",
            "1 c 5 o n 5 o o o \n3 271\n\n# 1 c 5 o n 5 o o o \n3 271\n");
  const KelvraFinished shown =
      RunKelvra({"show", "--format", "infix", "runb.dat"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, "X * X\n");
  EXPECT_EQ(shown.err, "");

  WriteFile("bad.dat", "1 c 5 o n 5 o o o \n3 271\n\n# 1 c 5 o o o \n2 271\n");
  const KelvraFinished bad = RunKelvra({"show", "bad.dat"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "kelvra: bad.dat:4: expected 'n' (argument 2 of '*', which takes "
            "2), found 'o'\n");

  const KelvraFinished usage = RunKelvra({"show", "--record", "x", "runb.dat"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("expected a generation number (0, 1, ...), found "
                           "'x'"),
            std::string::npos)
      << usage.err;
  EXPECT_NE(usage.err.find("--help' for more information"), std::string::npos);

  // The program lists the built-in problem's ten cases.
  const KelvraFinished evaluated = RunKelvra({"eval", "( ( * X X ) )"});
  EXPECT_EQ(evaluated.status, 0) << evaluated.err;
  const std::vector<std::string> lines = SplitLines(evaluated.out);
  ASSERT_EQ(lines.size(), 19u) << evaluated.out;
  EXPECT_EQ(lines[2], "fitness  271");
  EXPECT_EQ(lines[16], " 9          81        7380    100");

  const KelvraFinished refused = RunKelvra({"eval", "( ( * X ) )"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "  ( ( * X ) )\n          ^\nkelvra: eval: column 9: expected "
            "argument 2 of '*', which takes 2, found ')' (read as the prefix "
            "form; eval reads the report's prefix form, \"( + X ( * X X ) "
            ")\", or the infix form show prints, \"X + X * X\")\n");
}

}  // namespace
