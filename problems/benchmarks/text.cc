/*
 * Cuts a text into lines as views into the caller's buffer, without copying, and renders pieces of
 * it printable for messages.
 */
#include "problems/benchmarks/text.h"

#include <cstdio>

namespace benchmarks {

std::string_view TakeLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  // Without a newline, end is npos and end + 1 would wrap to 0, leaving the text unconsumed.
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string Quote(std::string_view text) {
  constexpr std::size_t MaxQuoted = 40;
  std::string out = "'";
  for (std::size_t i = 0; i < text.size() && i < MaxQuoted; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      // Holds a backslash, x, two digits and the terminating zero.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  if (text.size() > MaxQuoted) out += "...";
  return out + "'";
}

}  // namespace benchmarks
