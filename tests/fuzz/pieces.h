#ifndef GP_TESTS_FUZZ_PIECES_H_
#define GP_TESTS_FUZZ_PIECES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A fuzz input split at its zero bytes: one piece more than it has zeros.
inline std::vector<std::string> PiecesOf(const std::uint8_t* data,
                                         std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = input.find('\0', start);
    pieces.push_back(input.substr(start, end - start));
    if (end == std::string::npos) return pieces;
    start = end + 1;
  }
}

#endif  // GP_TESTS_FUZZ_PIECES_H_
