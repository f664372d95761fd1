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

// Entries[0] steps the CRC by one byte; Entries[k] by a byte followed by
// k zero bytes, so that eight bytes are taken in one step of eight
// independent lookups.
struct CrcTable {
  std::uint32_t Entries[8][256];
  CrcTable() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1u) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
      Entries[0][i] = c;
    }
    for (int k = 1; k < 8; ++k) {
      for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint32_t c = Entries[k - 1][i];
        Entries[k][i] = (c >> 8) ^ Entries[0][c & 0xFFu];
      }
    }
  }
};

// Four bytes from `bytes` on, the first the lowest.
std::uint32_t Word(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
         std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
}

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
  const auto& t = table.Entries;
  crc = ~crc;
  for (; size >= 8; size -= 8, bytes += 8) {
    const std::uint32_t low = crc ^ Word(bytes);
    const std::uint32_t high = Word(bytes + 4);
    crc = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^
          t[5][(low >> 16) & 0xFFu] ^ t[4][low >> 24] ^ t[3][high & 0xFFu] ^
          t[2][(high >> 8) & 0xFFu] ^ t[1][(high >> 16) & 0xFFu] ^
          t[0][high >> 24];
  }
  for (; size > 0; --size, ++bytes) {
    crc = t[0][(crc ^ *bytes) & 0xFFu] ^ (crc >> 8);
  }
  return ~crc;
}
