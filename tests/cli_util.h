#ifndef GP_TESTS_CLI_UTIL_H_
#define GP_TESTS_CLI_UTIL_H_

// Helpers of the tests that run the built gp program as a separate process:
// a scratch folder, the process with its console, a pseudo-terminal, and a
// record of a folder's files to show that a refused run changed none.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#ifndef GP_BINARY
#error "GP_BINARY must name the gp program under test"
#endif

using Clock = std::chrono::steady_clock;

// No single run of the program may take longer than this; a run that does
// is killed and the case fails, so nothing can hang the suite.
constexpr auto RunLimit = std::chrono::seconds(20);

// The usage text that a bad command line shows first.
extern const char* const UsageText;

// "exit status 1", "signal 15", ...
std::string Describe(int status);

// A fresh empty folder, removed with everything in it afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

  // The names in the folder, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
};

// What a folder holds: for each name, its kind and, for a regular file, its
// contents, for a symbolic link its target. Links are not followed.
using FolderRecord = std::map<std::string, std::string>;
FolderRecord RecordFolder(const std::string& dir);

// One run of gp in `dir`. By default standard input is /dev/null and
// standard output and error go into one pipe. With a terminal name, all
// three are that terminal, which becomes the controlling terminal of a new
// session, and the console is read from `master`, which the caller owns.
// `inChild` runs in the child just before the program starts (async-signal-
// safe calls only).
class GpProcess {
 public:
  GpProcess(const std::string& dir, const std::vector<std::string>& args,
            std::function<void()> inChild = nullptr);
  GpProcess(const std::string& dir, const std::vector<std::string>& args,
            const std::string& tty, int master,
            std::function<void()> inChild = nullptr);
  ~GpProcess();
  GpProcess(const GpProcess&) = delete;
  GpProcess& operator=(const GpProcess&) = delete;

  bool started() const { return pid_ > 0 && read_ >= 0; }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }
  int status() const { return status_; }

  // Reads the console for up to `wait`, or less once something arrived.
  void Pump(std::chrono::milliseconds wait);

  // True once the process has ended; it is then reaped.
  bool Exited();

  // Reads the console until `done` holds, for at most `limit`.
  bool PumpUntil(const std::function<bool()>& done, Clock::duration limit);

  // Stops the process where it is and reads all it wrote to the console.
  bool Stop();

  // Waits for the process to end, reading its console. At the deadline it
  // is killed and the result is false.
  bool Wait(Clock::duration limit = RunLimit);

 private:
  pid_t pid_ = -1;
  int read_ = -1;
  bool ownsRead_ = false;
  bool reaped_ = false;
  bool closed_ = false;
  int status_ = 0;
  std::string output_;
};

// The master side of a new pseudo-terminal, and a slave descriptor held open
// to look at the terminal's settings.
class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return slave_ >= 0; }
  int master() const { return master_; }
  const std::string& name() const { return name_; }

  // True when the terminal reads whole lines and echoes them.
  bool Cooked() const;
  // True when it does neither (the key wait's setting).
  bool Raw() const;
  bool MakeCooked();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
};

#endif  // GP_TESTS_CLI_UTIL_H_
