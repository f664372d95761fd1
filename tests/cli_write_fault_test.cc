// Runs the built gp program where its result files cannot be written whole
// (a file-size limit, a full disk) or are being written by another run: the
// failure is reported as soon as a generation's report is written, naming
// both files, and a second run of the same name is refused.

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/fatal.h"
#include "tests/cli_util.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;

// The generation named by the write-failure message, or -1 when the console
// shows no such message.
long FailedAfter(const std::string& console) {
  const std::string marker = "failed after generation ";
  const auto at = console.find(marker);
  if (at == std::string::npos) return -1;
  return std::stol(console.substr(at + marker.size()));
}

// Checks a run that ended on a failed write: status 1, a message naming both
// files as incomplete, no closing lines, and nothing written or bred after
// the generation whose report failed.
void ExpectStoppedAtTheFailure(GpProcess& gp, const ScratchDir& dir,
                               const std::string& where) {
  ASSERT_TRUE(gp.Wait()) << gp.output();
  const std::string& out = gp.output();
  ASSERT_TRUE(WIFEXITED(gp.status())) << Describe(gp.status()) << "\n" << out;
  EXPECT_EQ(WEXITSTATUS(gp.status()), 1) << out;
  EXPECT_NE(out.find("; the run ends here, and 'out.dat' and 'outb.dat' are "
                     "incomplete\n" +
                     std::string(KernelBanner) + "\n" + KeyPrompt + "\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("RunGPS: writing the result file"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("Results in"), std::string::npos) << out;
  const long g = FailedAfter(out);
  ASSERT_GE(g, 0) << out;
  EXPECT_EQ(out.find("Generation " + std::to_string(g + 1) + " "),
            std::string::npos)
      << "the run went on after the failure:\n"
      << out;
  // The write may have failed anywhere in generation g's lines, but every
  // report before it was checked whole.
  const std::string report = ReadFile(where + "/out.dat");
  if (g > 1) {
    EXPECT_NE(report.find("\nGeneration : " + std::to_string(g - 1) + "\n"),
              std::string::npos);
  }
  EXPECT_EQ(report.find("\nGeneration : " + std::to_string(g + 1) + "\n"),
            std::string::npos);
  EXPECT_EQ(ReadFile(dir.Path("gp.ini")), DefaultIniText);
}

// `ulimit -f`: the kernel would kill the process with SIGXFSZ in the middle
// of a line; the program ignores the signal and reports the failed write.
TEST(WriteFaultTest, FileSizeLimitEndsTheRunWithAMessage) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir.Path("gp.ini"), DefaultIniText);
  GpProcess gp(dir.path(), {"10", "200", "out"}, [] {
    signal(SIGXFSZ, SIG_DFL);
    const rlimit limit = {4000, 4000};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  ASSERT_TRUE(gp.started());
  ExpectStoppedAtTheFailure(gp, dir, dir.path());
  if (HasFatalFailure()) return;
  EXPECT_EQ(fs::file_size(dir.Path("out.dat")), 4000u);
  EXPECT_GT(FailedAfter(gp.output()), 0) << "the limit allows a few reports";
}

// A full disk: a small tmpfs holds gp.ini and the results. Mounting one
// needs root (or a mount namespace of one's own); where it cannot be
// mounted the test skips, unless GP_TEST_FULL_DISK is set, as .ci/run sets
// it: there the skip is a failure.
TEST(WriteFaultTest, FullDiskEndsTheRunWithAMessage) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string disk = dir.Path("disk");
  ASSERT_TRUE(fs::create_directory(disk));
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0) {
    const std::string why = std::strerror(errno);
    if (std::getenv("GP_TEST_FULL_DISK") != nullptr)
      FAIL() << "GP_TEST_FULL_DISK is set, yet no tmpfs can be mounted: "
             << why;
    GTEST_SKIP() << "cannot mount a tmpfs here: " << why;
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  WriteFile(disk + "/gp.ini", DefaultIniText);
  GpProcess gp(disk, {"10", "100000", "out"});
  ASSERT_TRUE(gp.started());
  ASSERT_TRUE(gp.Wait()) << gp.output();
  EXPECT_NE(gp.output().find("RunGPS: writing the result file"),
            std::string::npos)
      << gp.output();
  const long g = FailedAfter(gp.output());
  EXPECT_GT(g, 0) << gp.output();
  EXPECT_EQ(ReadFile(disk + "/gp.ini"), DefaultIniText);
  EXPECT_EQ(gp.output().find("Generation " + std::to_string(g + 1) + " "),
            std::string::npos)
      << gp.output();
  EXPECT_NE(gp.output().find("'out.dat' and 'outb.dat' are incomplete"),
            std::string::npos);
  ASSERT_TRUE(WIFEXITED(gp.status())) << Describe(gp.status());
  EXPECT_EQ(WEXITSTATUS(gp.status()), 1);
}

// Two runs that would write the same file at once: the second is refused
// and changes nothing, whichever of its two files the first one holds.
TEST(WriteFaultTest, SecondRunOfTheSameFilesIsRefused) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir.Path("gp.ini"), DefaultIniText);
  GpProcess first(dir.path(), {"200", "1000000", "out"});
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.PumpUntil(
      [&] {
        return ReadFile(dir.Path("out.dat")).find("\nGeneration : 2\n") !=
               std::string::npos;
      },
      std::chrono::seconds(30)))
      << first.output();
  struct Case {
    const char* name;
    const char* busy;  // the file named in the refusal
  };
  const Case cases[] = {{"out", "out.dat"}, {"outb", "outb.dat"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reportBefore = fs::file_size(dir.Path("out.dat"));
    const auto bestTreesBefore = fs::file_size(dir.Path("outb.dat"));
    GpProcess second(dir.path(), {"10", "1", c.name});
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(second.Wait()) << second.output();
    ASSERT_TRUE(WIFEXITED(second.status())) << Describe(second.status());
    EXPECT_EQ(WEXITSTATUS(second.status()), 1);
    EXPECT_NE(second.output().find(
                  std::string("RunGPS: another run is writing the result "
                              "file '") +
                  c.busy +
                  "'; wait for it to end, or choose another output "
                  "name\n"),
              std::string::npos)
        << second.output();
    // Not emptied: the first run's files only grew meanwhile.
    EXPECT_GE(fs::file_size(dir.Path("out.dat")), reportBefore);
    EXPECT_GE(fs::file_size(dir.Path("outb.dat")), bestTreesBefore);
  }
  EXPECT_FALSE(fs::exists(dir.Path("outbb.dat")))
      << "the refused run left a file it created";
  ASSERT_FALSE(first.Exited()) << first.output();
  const std::string report = ReadFile(dir.Path("out.dat"));
  EXPECT_EQ(report.rfind("\nPopulation Size           : 200\n", 0), 0u);
}

}  // namespace
