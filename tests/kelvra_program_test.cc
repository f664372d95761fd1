// The kelvra program itself, as a separate process: its exit status and its
// two output streams for show and eval, and the table of cases that the
// program, not its library, installs.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "tests/test_util.h"

#ifndef KELVRA_BINARY
#error "KELVRA_BINARY must name the kelvra program under test"
#endif

extern char** environ;

namespace {

struct Finished {
  int status = -1;  // the exit status, or -1 when it did not exit
  std::string out, err;
};

// Runs kelvra in the current folder with standard output and error in two
// files.
Finished RunKelvra(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {KELVRA_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "out.txt",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "err.txt",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  Finished finished;
  const int started = posix_spawn(&child, KELVRA_BINARY, &actions, nullptr,
                                  argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return finished;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return finished;
  if (WIFEXITED(status)) finished.status = WEXITSTATUS(status);
  finished.out = ReadFile("out.txt");
  finished.err = ReadFile("err.txt");
  return finished;
}

using KelvraProgramTest = TempDirTest;

TEST_F(KelvraProgramTest, ShowAndEvalEndWithTheirStatusAndStreams) {
  WriteFile("runb.dat",
            "1 c 5 o n 5 o o o \n3 271\n\n# 1 c 5 o n 5 o o o \n3 271\n");
  const Finished shown = RunKelvra({"show", "--format", "infix", "runb.dat"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, "X * X\n");
  EXPECT_EQ(shown.err, "");

  WriteFile("bad.dat", "1 c 5 o n 5 o o o \n3 271\n\n# 1 c 5 o o o \n2 271\n");
  const Finished bad = RunKelvra({"show", "bad.dat"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "kelvra: bad.dat:4: expected 'n' (argument 2 of '*', which takes "
            "2), found 'o'\n");

  const Finished usage = RunKelvra({"show", "--record", "x", "runb.dat"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("expected a generation number (0, 1, ...), found "
                           "'x'"),
            std::string::npos)
      << usage.err;
  EXPECT_NE(usage.err.find("--help' for more information"), std::string::npos);

  // The program lists the built-in problem's ten cases.
  const Finished evaluated = RunKelvra({"eval", "( ( * X X ) )"});
  EXPECT_EQ(evaluated.status, 0) << evaluated.err;
  const std::vector<std::string> lines = SplitLines(evaluated.out);
  ASSERT_EQ(lines.size(), 19u) << evaluated.out;
  EXPECT_EQ(lines[2], "fitness  271");
  EXPECT_EQ(lines[16], " 9          81        7380    100");

  const Finished refused = RunKelvra({"eval", "( ( * X ) )"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "  ( ( * X ) )\n          ^\nkelvra: eval: column 9: expected "
            "argument 2 of '*', which takes 2, found ')'\n");
}

}  // namespace
