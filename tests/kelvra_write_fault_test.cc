// Every kelvra command with its standard output on a full device: the
// command ends with exit status 1 and says so on standard error, with the
// system's reason, instead of succeeding with its results lost.

#include <string>
#include <vector>

#include "tests/kelvra_process.h"
#include "tests/test_util.h"

namespace {

using KelvraWriteFaultTest = TempDirTest;

TEST_F(KelvraWriteFaultTest, EveryCommandFailsWhenStandardOutputIsFull) {
  WriteFile("gp.ini", DefaultIniText);
  // What the commands read: a run with its checkpoint and a small batch.
  for (const std::vector<std::string>& setUp :
       {std::vector<std::string>{"run", "-q", "--seed", "1",
                                 "--checkpoint-every", "1", "20", "3", "r"},
        std::vector<std::string>{"run", "-q", "--seed", "2",
                                 "--checkpoint-every", "1", "20", "2", "c"},
        std::vector<std::string>{"batch", "-q", "--runs", "2", "--first-seed",
                                 "1", "20", "2", "B"}}) {
    const KelvraFinished made = RunKelvra(setUp);
    ASSERT_EQ(made.status, 0) << setUp[0] << ": " << made.err;
  }
  const std::vector<std::vector<std::string>> commands = {
      {},
      {"--version"},
      {"--help"},
      {"help"},
      {"help", "stats"},
      {"run", "--help"},
      {"problems"},
      {"problems", "quartic-uint32"},
      {"eval", "( ( * X X ) )"},
      {"eval", "--json", "( ( * X X ) )"},
      {"show", "rb.dat"},
      {"show", "--format", "json", "--all", "rb.dat"},
      {"show", "--check", "rb.dat"},
      {"stats", "B"},
      {"plot", "r.csv", "-o", "r.svg"},
      {"run", "-q", "--seed", "3", "20", "2", "w"},
      {"resume", "--quiet", "--generations", "4", "c.ckpt"},
      {"batch", "-q", "--runs", "2", "--first-seed", "1", "20", "2", "B"},
      {"batch", "-q", "--runs", "2", "--first-seed", "5", "20", "2", "B2"},
      {"batch", "--engine", "slurm", "--dry-run", "--runs", "2", "20", "2",
       "S"},
  };
  for (const std::vector<std::string>& command : commands) {
    std::string line = "kelvra";
    for (const std::string& word : command) line += " " + word;
    SCOPED_TRACE(line);
    const KelvraFinished full = RunKelvra(command, "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err,
              "kelvra: cannot write standard output: No space left on "
              "device\n");
  }
  // The results that went to files are whole all the same.
  EXPECT_NE(ReadFile("w.json").find("\"finished\": true"), std::string::npos);
  EXPECT_NE(ReadFile("c.json").find("\"generations\": 4"), std::string::npos);
  EXPECT_NE(ReadFile("B2/run-6/run.json").find("\"finished\": true"),
            std::string::npos);
}

// A command whose results reach standard output but whose message on
// standard error is lost fails as well; one with nothing to say there does
// not.
TEST_F(KelvraWriteFaultTest, AMessageLostOnStandardErrorIsAFailure) {
  WriteFile("other.ini", DefaultIniText);
  const std::vector<std::string> run = {
      "run", "-q", "--ini", "other.ini", "--seed", "1", "20", "2", "r"};
  const KelvraFinished told = RunKelvra(run);
  ASSERT_EQ(told.status, 0) << told.err;
  ASSERT_EQ(told.err, "kelvra: parameters from 'other.ini'\n") << told.err;
  const KelvraFinished lost = RunKelvra(run, "", "/dev/full");
  EXPECT_EQ(lost.status, 1);
  EXPECT_NE(lost.out.find("best fitness "), std::string::npos) << lost.out;
  const KelvraFinished quiet = RunKelvra({"problems"}, "", "/dev/full");
  EXPECT_EQ(quiet.status, 0);
}

}  // namespace
