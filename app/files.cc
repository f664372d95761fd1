#include "app/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// "cannot read 'path' (reason)", with `after` following the name.
std::string Failure(const std::string& what, const std::string& path, int error,
                    const std::string& after = "") {
  return what + " '" + path + "'" + after + " (" + std::strerror(error) + ")";
}

}  // namespace

std::string WriteWholeFile(const std::string& path, const std::string& bytes) {
  const int fd =
      ::open(path.c_str(),
             O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return Failure("cannot open", path, errno, " for writing");
  const char* from = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, from, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      return Failure("writing", path, error, " failed");
    }
    from += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return Failure("writing", path, errno, " failed");
  return "";
}

std::string FileSet::Check() const {
  struct Known {
    const std::string* Path;
    struct stat Status;
    bool Output;
  };
  std::vector<Known> known;
  const auto add = [&](const std::string& path, bool output) -> std::string {
    Known file{&path, {}, output};
    // stat follows links, so a link is checked as the file it names.
    if (::stat(path.c_str(), &file.Status) != 0) {
      if (errno == ENOENT) return "";
      return Failure("cannot look at", path, errno);
    }
    if (output && !S_ISREG(file.Status.st_mode)) {
      return "the output '" + path + "' is " + KindOfFile(file.Status.st_mode) +
             ", not a regular file";
    }
    for (const Known& other : known) {
      if (!SameFile(other.Status, file.Status)) continue;
      if (!other.Output && !output) continue;  // reading a file twice is fine
      return "the output '" + (output ? path : *other.Path) + "' is the " +
             (other.Output && output ? "output '" : "input '") +
             (output ? *other.Path : path) + "' (one file)";
    }
    known.push_back(file);
    return "";
  };
  for (const std::string& path : inputs_) {
    if (std::string failure = add(path, false); !failure.empty())
      return failure;
  }
  for (const std::string& path : outputs_) {
    if (std::string failure = add(path, true); !failure.empty()) return failure;
  }
  return "";
}

OutputLocks::~OutputLocks() {
  for (const Held& file : held_) ::close(file.Fd);
}

std::string OutputLocks::Lock(const std::string& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a reader.
  constexpr int Flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC;
  bool created = false;
  int fd = ::open(path.c_str(), Flags);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), Flags | O_CREAT | O_EXCL, 0666);
    created = fd >= 0;
  }
  if (fd < 0) return Failure("cannot open", path, errno, " for writing");
  held_.push_back({path, fd, created});
  struct stat status;
  if (::fstat(fd, &status) != 0) return Failure("cannot look at", path, errno);
  if (!S_ISREG(status.st_mode)) {
    return "the output '" + path + "' is " + KindOfFile(status.st_mode) +
           ", not a regular file";
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return "another run is writing '" + path +
             "'; wait for it to end, or choose another name";
    }
    return Failure("cannot lock", path, errno);
  }
  return "";
}

void OutputLocks::Abandon() {
  for (const Held& file : held_) {
    if (file.Created) ::unlink(file.Path.c_str());
    ::close(file.Fd);
  }
  held_.clear();
}

std::string LockFolder(const std::string& path, int& fd) {
  fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failure("cannot open the folder", path, errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    fd = -1;
    if (error == EWOULDBLOCK) {
      return "another command is working in the folder '" + path +
             "'; wait for it to end";
    }
    return Failure("cannot lock the folder", path, error);
  }
  return "";
}
