#ifndef GP_KERNEL_FATAL_H_
#define GP_KERNEL_FATAL_H_

#include <string>
#include <string_view>

// The kernel's banner line, written by FatalError and at the end of a run.
extern const char* const KernelBanner;

// The prompt written before every key wait.
extern const char* const KeyPrompt;

// Writes `message` and a line end, the banner line, "Hit any key to
// close...", waits for a key (see WaitForKey) and ends the process with exit
// status 1. Nothing is released first: every finished line of the result
// files is already on disk, since every line end flushes.
//
// A program other than gp may install its own handler with SetFatalHandler:
// FatalError then calls it instead, and ends the process with exit status 1
// should it return.
[[noreturn]] void FatalError(const char* message);
[[noreturn]] void FatalError(const std::string& message);

// Receives the message of FatalError; must not return to its caller except
// by ending the process or by an exception.
using FatalHandler = void (*)(const char* message);

// Installs `handler` (null: the console transcript above). Returns the
// handler installed before.
FatalHandler SetFatalHandler(FatalHandler handler);

// Waits for one key press on an interactive terminal: no echo and no Enter
// needed, and the terminal's settings are restored afterwards, also when the
// wait is ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT. It waits only when
// standard input and standard output are both terminals and the process is
// in the foreground process group of its terminal; otherwise it returns at
// once, so scripts, pipes, redirected output and background jobs never hang
// or stop.
void WaitForKey();

// `text` made safe to show inside a message: every byte that is not
// printable is written as \xNN (NUL, control bytes, DEL, bytes that do not
// form valid UTF-8, and the C1 control characters), and a backslash as \\.
// Valid UTF-8 letters and printable ASCII stay as they are. For quoting
// outside input such as file contents, names and arguments.
std::string Printable(std::string_view text);

#endif  // GP_KERNEL_FATAL_H_
