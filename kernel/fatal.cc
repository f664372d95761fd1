#include "kernel/fatal.h"

#include <cerrno>
#include <csignal>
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
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &SavedTerminal) != 0) {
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
