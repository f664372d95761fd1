#include "kernel/fatal.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <iostream>

#if defined(__unix__) || defined(__APPLE__)
#include <termios.h>
#include <unistd.h>
#define GP_HAVE_TERMIOS 1
#endif

const char* const KernelBanner = "Kelvra tree-based genetic programming kernel";
const char* const KeyPrompt = "Hit any key to close...";

#ifdef GP_HAVE_TERMIOS
namespace {

// The settings to put back, read by the signal handler as well.
termios SavedTerminal;
const int WaitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RestoreAndReraise(int sig) {
  tcsetattr(STDIN_FILENO, TCSANOW, &SavedTerminal);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void WaitForKey() {
  // A job in the background would be stopped by SIGTTOU when it changes the
  // terminal's settings, and a prompt that went into a file or a pipe asks
  // nobody: wait only when a user at the terminal sees the prompt.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) ||
      tcgetpgrp(STDIN_FILENO) != getpgrp() ||
      tcgetattr(STDIN_FILENO, &SavedTerminal) != 0) {
    return;
  }
  struct sigaction handler = {};
  handler.sa_handler = RestoreAndReraise;
  sigemptyset(&handler.sa_mask);
  struct sigaction previous[sizeof WaitSignals / sizeof WaitSignals[0]];
  for (std::size_t i = 0; i < sizeof WaitSignals / sizeof WaitSignals[0]; ++i) {
    sigaction(WaitSignals[i], &handler, &previous[i]);
  }
  termios raw = SavedTerminal;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  char key;
  while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &SavedTerminal);
  for (std::size_t i = 0; i < sizeof WaitSignals / sizeof WaitSignals[0]; ++i) {
    sigaction(WaitSignals[i], &previous[i], nullptr);
  }
}
#else
void WaitForKey() { std::cin.get(); }
#endif

namespace {

FatalHandler InstalledHandler = nullptr;

}  // namespace

FatalHandler SetFatalHandler(FatalHandler handler) {
  FatalHandler previous = InstalledHandler;
  InstalledHandler = handler;
  return previous;
}

void FatalError(const char* message) {
  if (InstalledHandler != nullptr) {
    InstalledHandler(message);
    std::exit(1);
  }
  std::cout << message << std::endl;
  std::cout << KernelBanner << std::endl;
  std::cout << KeyPrompt << std::endl;
  WaitForKey();
  std::exit(1);
}

void FatalError(const std::string& message) { FatalError(message.c_str()); }

namespace {

// The length of the valid UTF-8 sequence of two to four bytes that starts
// `text`, or 0 when there is none. Overlong forms, surrogates, values above
// U+10FFFF and the C1 controls U+0080 to U+009F do not count.
std::size_t Utf8Letter(std::string_view text) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  static const std::uint32_t Smallest[] = {0, 0, 0xA0, 0x800, 0x10000};
  if (code < Smallest[length] || code > 0x10FFFF) return 0;
  if (code >= 0xD800 && code <= 0xDFFF) return 0;
  return length;
}

}  // namespace

std::string Printable(std::string_view text) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      if (c == '\\') shown += '\\';
      shown += static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t letter = c >= 0x80 ? Utf8Letter(text.substr(i)) : 0;
    if (letter > 0) {
      shown.append(text.substr(i, letter));
      i += letter;
      continue;
    }
    shown += "\\x";
    shown += Hex[c >> 4];
    shown += Hex[c & 0xFu];
    ++i;
  }
  return shown;
}
