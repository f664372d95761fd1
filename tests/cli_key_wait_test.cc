// Runs the built gp program on a pseudo-terminal: the key wait after a run
// and after a fatal error takes one key without echo and restores the
// terminal, also when a signal ends it, and it does not wait when nobody at
// the terminal can see the prompt (output redirected, a background job).

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/fatal.h"
#include "tests/cli_util.h"
#include "tests/test_util.h"

namespace {

enum class EndWait { Key, Signal };

struct KeyWaitCase {
  const char* name;
  std::vector<std::string> args;
  EndWait end;
  int sig;   // for EndWait::Signal
  int exit;  // for EndWait::Key
};

const KeyWaitCase KeyWaitCases[] = {
    {"FatalErrorThenKey", {}, EndWait::Key, 0, 1},
    {"FatalErrorThenSigint", {}, EndWait::Signal, SIGINT, 0},
    {"FatalErrorThenSigterm", {}, EndWait::Signal, SIGTERM, 0},
    {"FatalErrorThenSighup", {}, EndWait::Signal, SIGHUP, 0},
    {"CompletedRunThenKey", {"10", "1", "out"}, EndWait::Key, 0, 0},
    {"CompletedRunThenSigterm",
     {"10", "1", "out"},
     EndWait::Signal,
     SIGTERM,
     0},
};

void PrintTo(const KeyWaitCase& c, std::ostream* out) { *out << c.name; }

class KeyWaitTest : public ::testing::TestWithParam<KeyWaitCase> {};

TEST_P(KeyWaitTest, TerminalSettingsComeBack) {
  const KeyWaitCase& c = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir.Path("gp.ini"), DefaultIniText);
  PseudoTerminal tty;
  ASSERT_TRUE(tty.ok()) << std::strerror(errno);
  ASSERT_TRUE(tty.MakeCooked());

  GpProcess gp(dir.path(), c.args, tty.name(), tty.master());
  ASSERT_TRUE(gp.started());
  ASSERT_TRUE(gp.PumpUntil(
      [&] { return gp.output().find(KeyPrompt) != std::string::npos; },
      RunLimit))
      << "no key prompt:\n"
      << gp.output();
  // The terminal is switched after the prompt is written, and only inside
  // the key wait, which ends only on a key or a signal: once it is raw, the
  // program is waiting.
  ASSERT_TRUE(gp.PumpUntil([&] { return tty.Raw(); }, std::chrono::seconds(5)))
      << "ICANON and ECHO still set during the key wait";
  ASSERT_FALSE(gp.Exited()) << "did not wait for a key: " << gp.output();

  const std::size_t before = gp.output().size();
  if (c.end == EndWait::Key) {
    ASSERT_EQ(write(tty.master(), "#", 1), 1);
  } else {
    ASSERT_EQ(kill(gp.pid(), c.sig), 0);
  }
  ASSERT_TRUE(gp.Wait()) << "still waiting after the key or signal";
  if (c.end == EndWait::Key) {
    ASSERT_TRUE(WIFEXITED(gp.status())) << Describe(gp.status());
    EXPECT_EQ(WEXITSTATUS(gp.status()), c.exit);
    EXPECT_EQ(gp.output().find('#', before), std::string::npos)
        << "the key was echoed";
  } else {
    ASSERT_TRUE(WIFSIGNALED(gp.status())) << Describe(gp.status());
    EXPECT_EQ(WTERMSIG(gp.status()), c.sig);
  }
  EXPECT_TRUE(tty.Cooked()) << "ICANON or ECHO not restored";
}

INSTANTIATE_TEST_SUITE_P(Pty, KeyWaitTest, ::testing::ValuesIn(KeyWaitCases),
                         [](const ::testing::TestParamInfo<KeyWaitCase>& info) {
                           return std::string(info.param.name);
                         });

// Where the program does not wait: it must end by itself, without a key,
// without a stop, and leave the terminal's settings alone.
class NoKeyWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    WriteFile(dir_.Path("gp.ini"), DefaultIniText);
    ASSERT_TRUE(tty_.ok()) << std::strerror(errno);
    ASSERT_TRUE(tty_.MakeCooked());
  }

  // Runs a small completed run on the terminal, with `inChild` run in the
  // child after the terminal became its controlling terminal.
  void ExpectNoWait(void (*inChild)(), const std::string& consoleFile) {
    GpProcess gp(dir_.path(), {"10", "1", "out"}, tty_.name(), tty_.master(),
                 inChild);
    ASSERT_TRUE(gp.started());
    // A wait, or a stop by SIGTTOU, would hold it past the limit.
    ASSERT_TRUE(gp.Wait(std::chrono::seconds(10)))
        << "waited for a key or was stopped; console:\n"
        << gp.output();
    ASSERT_TRUE(WIFEXITED(gp.status())) << Describe(gp.status());
    EXPECT_EQ(WEXITSTATUS(gp.status()), 0);
    const std::string console =
        consoleFile.empty() ? gp.output() : ReadFile(dir_.Path(consoleFile));
    // A terminal shows each line end as "\r\n".
    const auto banner = console.rfind(KernelBanner);
    ASSERT_NE(banner, std::string::npos) << console;
    EXPECT_NE(console.find(KeyPrompt, banner), std::string::npos) << console;
    EXPECT_TRUE(tty_.Cooked()) << "the terminal's settings were changed";
  }

  ScratchDir dir_;
  PseudoTerminal tty_;
};

// `gp 500 51 run > log.txt` at a terminal: the prompt goes into the log, so
// nobody would know that the program waits.
TEST_F(NoKeyWaitTest, OutputRedirectedToAFile) {
  ExpectNoWait(
      [] {
        const int log = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log < 0 || dup2(log, STDOUT_FILENO) < 0) _exit(126);
      },
      "console.txt");
}

// `gp 500 51 run &` from an interactive shell: the job is not in the
// terminal's foreground process group, and changing the terminal's settings
// would stop it with SIGTTOU.
TEST_F(NoKeyWaitTest, BackgroundJob) {
  ExpectNoWait(
      [] {
        // This child plays the shell: it keeps the terminal's foreground and
        // starts the program as a job in a process group of its own, then
        // passes on how the job ended; a job stopped by the terminal is
        // killed and reported as exit status 99.
        const pid_t job = fork();
        if (job < 0) _exit(126);
        if (job == 0) {
          setpgid(0, 0);
          signal(SIGTTOU, SIG_DFL);
          signal(SIGTTIN, SIG_DFL);
          return;  // on to the program
        }
        setpgid(job, job);
        int status = 0;
        while (waitpid(job, &status, WUNTRACED) < 0 && errno == EINTR) {
        }
        if (WIFSTOPPED(status)) {
          kill(job, SIGKILL);
          _exit(99);
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 98);
      },
      "");
}

}  // namespace
