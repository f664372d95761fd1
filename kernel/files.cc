#include "kernel/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// "cannot read 'path' (reason)".
std::string Failure(const std::string& what, const std::string& path,
                    int error) {
  return what + " '" + path + "' (" + std::strerror(error) + ")";
}

struct CrcTable {
  std::uint32_t Entries[256];
  CrcTable() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1u) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
      Entries[i] = c;
    }
  }
};

}  // namespace

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string KindOfFile(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a file of an unknown kind";
}

std::string OpenForReading(const std::string& path, int& fd) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failure("cannot read", path, errno);
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    fd = -1;
    return Failure("cannot read", path, error);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    fd = -1;
    return "'" + path + "' is " + KindOfFile(status.st_mode) +
           ", not a regular file";
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return "";
}

std::string ReadRegularFile(const std::string& path, std::string& bytes,
                            std::uint64_t limit) {
  int fd = -1;
  std::string failure = OpenForReading(path, fd);
  if (!failure.empty()) return failure;
  bytes.clear();
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      failure = Failure("cannot read", path, errno);
      break;
    }
    if (got == 0) break;
    if (bytes.size() + static_cast<std::size_t>(got) > limit) {
      failure = "'" + path + "' is larger than " + std::to_string(limit) +
                " bytes, more than is read";
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (!failure.empty()) bytes.clear();
  return failure;
}

std::uint32_t Crc32c(const void* data, std::size_t size, std::uint32_t crc) {
  static const CrcTable table;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc = table.Entries[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
  }
  return ~crc;
}
