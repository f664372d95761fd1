#include "tools/kelvra/threads_option.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "kernel/parallel.h"
#include "tools/kelvra/errors.h"
#include "tools/kelvra/run_command.h"

namespace kelvra {

unsigned AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

std::optional<unsigned> ParseThreads(const std::string& text) {
  if (text == "auto") return std::min(AvailableCores(), MaxThreads);
  const std::optional<std::uint64_t> count = ParseWhole(text, 1, MaxThreads);
  if (!count) return std::nullopt;
  return static_cast<unsigned>(*count);
}

unsigned ThreadsOrUsage(const std::string& what, const std::string& text) {
  const std::optional<unsigned> count = ParseThreads(text);
  if (!count) {
    throw UsageError(what + " '" + text +
                     "' is neither 'auto' nor a whole number from 1 to " +
                     std::to_string(MaxThreads));
  }
  return *count;
}

std::string ThreadsHelp() {
  return "Evaluate on N threads (1 to " + std::to_string(MaxThreads) +
         "), or 'auto' for the processors this process may run on. The "
         "files are the same for every N. Default: 1";
}

namespace {

constexpr const char* SharedVariable = "KELVRA_BATCH_PROCESSORS";

// Writes `count` tokens of one byte each; a token the pipe cannot take is
// a processor no run borrows, nothing worse.
void WriteTokens(int fd, unsigned count) {
  const std::string tokens(count, '+');
  std::size_t written = 0;
  while (written < tokens.size()) {
    const ssize_t n =
        write(fd, tokens.data() + written, tokens.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

class PipeLender : public ThreadLender {
 public:
  PipeLender(int read, int write) : read_(read), write_(write) {}

  unsigned Borrow(unsigned wanted) override {
    char tokens[MaxThreads];
    for (;;) {
      const ssize_t n = read(read_, tokens, std::min(wanted, MaxThreads));
      if (n < 0 && errno == EINTR) continue;
      return n > 0 ? static_cast<unsigned>(n) : 0;
    }
  }

  void Return(unsigned count) override { WriteTokens(write_, count); }

 private:
  int read_;
  int write_;
};

bool IsPipe(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
}

}  // namespace

SharedProcessors::SharedProcessors(unsigned most) {
  // Inherited by the runs, and read without waiting: a run that finds no
  // token goes on with its own threads.
  if (pipe2(fds_, O_NONBLOCK) != 0) {
    fds_[0] = fds_[1] = -1;
    return;
  }
  const std::string value = std::to_string(fds_[0]) + "," +
                            std::to_string(fds_[1]) + "," +
                            std::to_string(std::min(most, MaxThreads));
  setenv(SharedVariable, value.c_str(), 1);
}

SharedProcessors::~SharedProcessors() {
  if (fds_[0] < 0) return;
  unsetenv(SharedVariable);
  close(fds_[0]);
  close(fds_[1]);
}

void SharedProcessors::Give(unsigned count) {
  if (fds_[1] >= 0) WriteTokens(fds_[1], count);
}

void BorrowBatchProcessors() {
  const char* value = std::getenv(SharedVariable);
  if (value == nullptr) return;
  const std::string text = value;
  const std::size_t first = text.find(',');
  const std::size_t second = text.find(',', first + 1);
  if (first == std::string::npos || second == std::string::npos) return;
  const std::optional<std::uint64_t> read =
      ParseWhole(text.substr(0, first), 0, 1u << 20);
  const std::optional<std::uint64_t> write =
      ParseWhole(text.substr(first + 1, second - first - 1), 0, 1u << 20);
  const std::optional<std::uint64_t> most =
      ParseWhole(text.substr(second + 1), 1, MaxThreads);
  if (!read || !write || !most) return;
  const int readFd = static_cast<int>(*read);
  const int writeFd = static_cast<int>(*write);
  if (!IsPipe(readFd) || !IsPipe(writeFd)) return;
  // The descriptors stay with this run alone: what it starts does not get
  // them.
  fcntl(readFd, F_SETFD, FD_CLOEXEC);
  fcntl(writeFd, F_SETFD, FD_CLOEXEC);
  static PipeLender lender(readFd, writeFd);
  SetThreadLender(&lender, static_cast<unsigned>(*most));
}

}  // namespace kelvra
