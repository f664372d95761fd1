/*
 * Starts a program as a child process and gives the tests its console output and wait status,
 * along with scratch folders and pseudo-terminals to run it in. Output reaches output_ only when
 * the caller pumps: PumpUntil and Wait repeat Pump until their condition holds or time runs out.
 * Exited, Stop and Wait note in reaped_ that the child's status has been collected, which tells
 * the destructor whether it still has a child to kill. A terminal's master descriptor is only
 * borrowed, so it must stay open while the process object is pumped.
 */
#include "tests/cli_util.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <thread>

#include "tests/test_util.h"

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const char* const UsageText =
    "\nFormat is:  gp <PopulationSize> <Number of Generations> <Output File>\n";

std::string Describe(int status) {
  if (WIFEXITED(status))
    return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

ScratchDir::ScratchDir() {
  // mkdtemp replaces the six X characters in place, so the pattern must be a writable string; on
  // failure path_ stays empty and ok() is false.
  std::string pattern = fs::temp_directory_path().string() + "/gp_cli_XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  // Without owner rights the folder could be neither listed nor emptied.
  fs::permissions(path_, fs::perms::owner_all, ignored);
  for (const auto& entry : fs::directory_iterator(path_, ignored)) {
    // nofollow keeps the change from reaching a link's target, which may lie outside the folder.
    fs::permissions(entry.path(), fs::perms::owner_all,
                    fs::perm_options::add | fs::perm_options::nofollow,
                    ignored);
  }
  fs::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

FolderRecord RecordFolder(const std::string& dir) {
  FolderRecord record;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // symlink_status looks at the link itself, so a dangling link is still recorded.
    const fs::file_status status = fs::symlink_status(entry.path());
    switch (status.type()) {
      case fs::file_type::regular:
        record[name] = "file: " + ReadFile(entry.path().string());
        break;
      case fs::file_type::symlink:
        record[name] = "link to " + fs::read_symlink(entry.path()).string();
        break;
      case fs::file_type::directory:
        record[name] = "directory";
        break;
      default:
        record[name] =
            "other kind " + std::to_string(static_cast<int>(status.type()));
        break;
    }
  }
  return record;
}

GpProcess::GpProcess(const std::string& dir,
                     const std::vector<std::string>& args,
                     std::function<void()> inChild)
    : GpProcess(dir, args, std::string(), -1, std::move(inChild)) {}

GpProcess::GpProcess(const std::string& dir,
                     const std::vector<std::string>& args,
                     const std::string& tty, int master,
                     std::function<void()> inChild) {
  std::vector<std::string> words = {GP_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must be complete before this loop and
  // unchanged until exec.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipeFds[2] = {-1, -1};
  if (tty.empty()) {
    // Close-on-exec drops the original descriptors in the new program, while the dup2 copies on 1
    // and 2 survive.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    read_ = pipeFds[0];
    ownsRead_ = true;
  } else {
    read_ = master;
  }
  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to exec.
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (tty.empty()) {
      const int in = open("/dev/null", O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0 || dup2(pipeFds[1], 1) < 0 ||
          dup2(pipeFds[1], 2) < 0) {
        _exit(126);
      }
    } else {
      // Only a session leader without a controlling terminal can acquire one, so setsid comes
      // before the open.
      if (setsid() < 0) _exit(126);
      const int term = open(tty.c_str(), O_RDWR);
      if (term < 0 || dup2(term, 0) < 0 || dup2(term, 1) < 0 ||
          dup2(term, 2) < 0) {
        _exit(126);
      }
    }
    if (inChild) inChild();
    execv(argv[0], argv.data());
    // Reached only when execv fails; 126 marks a failed setup step instead.
    _exit(127);
  }
  // While the parent held a write end, the pipe would never report end of file.
  if (pipeFds[1] >= 0) close(pipeFds[1]);
  // Non-blocking reads let Pump drain what is there and return.
  if (read_ >= 0) fcntl(read_, F_SETFL, fcntl(read_, F_GETFL) | O_NONBLOCK);
}

GpProcess::~GpProcess() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  if (ownsRead_) close(read_);
}

void GpProcess::Pump(milliseconds wait) {
  // Sleeping keeps PumpUntil from spinning when the console has closed but its condition does not
  // hold yet.
  if (closed_) {
    std::this_thread::sleep_for(wait);
    return;
  }
  pollfd p = {read_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
  char buffer[4096];
  ssize_t n;
  while ((n = read(read_, buffer, sizeof buffer)) > 0) {
    output_.append(buffer, static_cast<std::size_t>(n));
  }
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) closed_ = true;
}

bool GpProcess::Exited() {
  if (!reaped_) reaped_ = waitpid(pid_, &status_, WNOHANG) == pid_;
  return reaped_;
}

bool GpProcess::PumpUntil(const std::function<bool()>& done,
                          Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  // The condition is tested before the deadline, so even a zero limit gives it one check.
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    Pump(milliseconds(20));
  }
  return true;
}

bool GpProcess::Stop() {
  int stopped = 0;
  if (kill(pid_, SIGSTOP) != 0 || waitpid(pid_, &stopped, WUNTRACED) != pid_) {
    return false;
  }
  // The child ended before the stop took effect; its status can be collected only once, so it is
  // kept here.
  if (!WIFSTOPPED(stopped)) {
    reaped_ = true;
    status_ = stopped;
    return false;
  }
  Pump(milliseconds(0));
  return true;
}

bool GpProcess::Wait(Clock::duration limit) {
  const bool ended = PumpUntil([this] { return Exited(); }, limit);
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    reaped_ = true;
  }
  // Picks up output written between the last Pump and the end.
  Pump(milliseconds(0));
  return ended;
}

PseudoTerminal::PseudoTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  const char* name = ptsname(master_);
  if (name == nullptr) return;
  name_ = name;
  slave_ = open(name_.c_str(), O_RDWR | O_NOCTTY);
}

PseudoTerminal::~PseudoTerminal() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

bool PseudoTerminal::Cooked() const {
  termios t;
  return tcgetattr(slave_, &t) == 0 && (t.c_lflag & ICANON) != 0 &&
         (t.c_lflag & ECHO) != 0;
}

// Not the opposite of Cooked: with just one of the two flags set, both return false.
bool PseudoTerminal::Raw() const {
  termios t;
  return tcgetattr(slave_, &t) == 0 && (t.c_lflag & (ICANON | ECHO)) == 0;
}

bool PseudoTerminal::MakeCooked() {
  termios t;
  if (tcgetattr(slave_, &t) != 0) return false;
  t.c_lflag |= ICANON | ECHO;
  return tcsetattr(slave_, TCSANOW, &t) == 0;
}
