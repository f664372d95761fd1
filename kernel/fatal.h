#ifndef GP_KERNEL_FATAL_H_
#define GP_KERNEL_FATAL_H_

#include <string>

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
// wait is ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT. When standard input
// is not a terminal it returns at once, so scripts and pipes never hang.
void WaitForKey();

#endif  // GP_KERNEL_FATAL_H_
