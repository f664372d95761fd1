#include "app/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace {

// "cannot read 'path' (reason)", with `after` following the name.
std::string Failure(const std::string& what, const std::string& path, int error,
                    const std::string& after = "") {
  return what + " '" + path + "'" + after + " (" + std::strerror(error) + ")";
}

// Where the name `path`, which leads to no file yet, would be written: its
// symbolic links followed (a relative target from the link's folder) and
// its folder made absolute. Empty when that cannot be told.
// `folders` keeps the absolute form of each folder already looked at.
std::string WouldBeWritten(std::string path,
                           std::map<std::string, std::string>& folders) {
  for (int hops = 0;; ++hops) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
      if (errno != ENOENT) return "";
      break;
    }
    if (!S_ISLNK(status.st_mode) || hops == 40) return "";
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof target) return "";
    std::string to(target, static_cast<std::size_t>(n));
    if (to[0] != '/') {
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) to = path.substr(0, slash + 1) + to;
    }
    path = to;
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const std::string name =
      slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return "";
  auto known = folders.find(folder);
  if (known == folders.end()) {
    char* real = ::realpath(folder.c_str(), nullptr);
    std::string where = real == nullptr ? "" : real;
    std::free(real);
    if (where == "/") where.clear();
    known = folders.emplace(folder, real == nullptr ? "" : where + "/").first;
  }
  if (known->second.empty()) return "";
  return known->second + name;
}

// The refusal of the output `output` that is also `other`, an input (read
// as `role`) or another output.
std::string OneFile(const std::string& output, const std::string& other,
                    bool otherIsOutput, const std::string& role = "") {
  std::string text = "the output '" + output + "' is the " +
                     (otherIsOutput ? "output '" : "input '") + other + "'";
  if (!role.empty()) text += " " + role;
  if (other != output) text += " (one file)";
  return text;
}

}  // namespace

std::string WriteWholeFile(const std::string& path, const std::string& bytes) {
  // Once this open succeeds the old contents are gone, and a later failure does not bring them
  // back.
  const int fd =
      ::open(path.c_str(),
             O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return Failure("cannot open", path, errno, " for writing");
  const char* from = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, from, left);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so EIO is reported for it; retrying could loop for
    // good.
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      return Failure("writing", path, error, " failed");
    }
    // A write may take only part of the bytes; the next one goes on from there.
    from += n;
    left -= static_cast<std::size_t>(n);
  }
  // Some file systems report a delayed write error only at close.
  if (::close(fd) != 0) return Failure("writing", path, errno, " failed");
  return "";
}

std::string FileSet::Check() const {
  // The files there are, by device and inode, each with its input (null
  // for an output) and its name; the outputs not yet made, by where they
  // would be written.
  std::map<std::pair<dev_t, ino_t>,
           std::pair<const InputFile*, const std::string*>>
      files;
  std::map<std::string, const std::string*> pending;
  std::map<std::string, std::string> folders;
  for (const InputFile& input : inputs_) {
    // stat follows links, so a link is checked as the file it names; an
    // input that is not there is not read.
    struct stat status;
    if (::stat(input.Path.c_str(), &status) != 0) {
      if (errno == ENOENT) continue;
      return Failure("cannot look at", input.Path, errno);
    }
    files.emplace(std::make_pair(status.st_dev, status.st_ino),
                  std::make_pair(&input, &input.Path));
  }
  for (const std::string& path : outputs_) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
      if (errno != ENOENT) return Failure("cannot look at", path, errno);
      // Not there yet: two names that lead to one place are one file once
      // the first is written.
      std::string where = WouldBeWritten(path, folders);
      if (where.empty()) continue;
      const auto [other, added] = pending.emplace(std::move(where), &path);
      if (!added) return OneFile(path, *other->second, true);
      continue;
    }
    if (!S_ISREG(status.st_mode)) {
      return "the output '" + path + "' is " + KindOfFile(status.st_mode) +
             ", not a regular file";
    }
    const auto [other, added] =
        files.emplace(std::make_pair(status.st_dev, status.st_ino),
                      std::make_pair(nullptr, &path));
    if (added) continue;
    const InputFile* input = other->second.first;
    if (input == nullptr) return OneFile(path, *other->second.second, true);
    return OneFile(path, input->Path, false, input->Role);
  }
  return "";
}

// Closing a descriptor releases its flock; the files stay in place.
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
  held_.push_back({path, fd, created, {}});
  struct stat& status = held_.back().Status;
  if (::fstat(fd, &status) != 0) return Failure("cannot look at", path, errno);
  if (!S_ISREG(status.st_mode)) {
    return "the output '" + path + "' is " + KindOfFile(status.st_mode) +
           ", not a regular file";
  }
  // A file locked here already is not another run's: the two names are one
  // file.
  for (std::size_t i = 0; i + 1 < held_.size(); ++i) {
    if (SameFile(held_[i].Status, status))
      return OneFile(path, held_[i].Path, true);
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
    // A file that already existed keeps its name and its contents, as Lock did not empty it.
    if (file.Created) ::unlink(file.Path.c_str());
    ::close(file.Fd);
  }
  // Without this the destructor would close the same numbers again, which may belong to other
  // files by then.
  held_.clear();
}

std::string LockFolder(const std::string& path, int& fd) {
  // O_DIRECTORY makes the open fail on anything but a folder. Reading access is enough for flock.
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
