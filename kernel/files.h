#ifndef GP_KERNEL_FILES_H_
#define GP_KERNEL_FILES_H_

// Reading a file as every program here reads one: a file read is a regular
// file (a FIFO, a device or a folder is refused at once, by what it is, and
// never waited on) and is read only up to a stated bound; and the CRC-32C
// that checkpoints and run records keep of the files they name. The
// functions that return a string return an empty one, or the refusal naming
// the file.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The largest file a command reads whole: checkpoints, best-trees files,
// run records and their histories, manifests.
constexpr std::uint64_t MaxReadBytes = std::uint64_t{1} << 30;  // 1 GiB

// True when `a` and `b` are the status of one file (the same device and
// inode, so also through links).
bool SameFile(const struct stat& a, const struct stat& b);

// "a FIFO", "a device", "a directory", "a socket", "a regular file" or "a
// file of an unknown kind": what a file of mode `mode` is.
std::string KindOfFile(mode_t mode);

// Opens `path` for reading without waiting on it; `fd` is left open only
// when the file is a regular file.
std::string OpenForReading(const std::string& path, int& fd);

// Reads the whole of the regular file `path` into `bytes`, refusing a file
// above `limit` bytes (also one that grows past it while read).
std::string ReadRegularFile(const std::string& path, std::string& bytes,
                            std::uint64_t limit = MaxReadBytes);

// CRC-32C (Castagnoli) of `size` bytes, continuing from `crc`, the value
// returned for the bytes before them (0 for none): Crc32c("123456789") is
// e3069283.
std::uint32_t Crc32c(const void* data, std::size_t size, std::uint32_t crc = 0);

#endif  // GP_KERNEL_FILES_H_
