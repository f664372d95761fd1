#ifndef GP_APP_ENTRY_H_
#define GP_APP_ENTRY_H_

#include <cstdint>
#include <string>

// The decimal value of `text`, taking every character as a digit: each adds
// (its code, as a signed 8-bit value, minus 48) times its position's weight,
// all in unsigned 32-bit arithmetic that wraps; the sum is read as signed.
// So "500" gives 500, "-5" gives -25, "5x" gives 122, "" gives 0 and
// "4294967296" gives 0. Never fails.
std::int32_t ParseDecimal(const char* text);

// Writes an empty line and the format line to the console.
void PrintUsage();

// Empty when `populationSize` is a plain decimal number from 1 to 2147483647
// and `generations` one from 0 to 2147483647, each of at most ten digits
// (leading zeros included), so that ParseDecimal gives the value it spells;
// else a message naming the argument and what is wrong with it.
std::string CheckArguments(const char* populationSize, const char* generations);

// Empty when `name` can be the base of the result file names, else a
// message: it must not be empty or end in '/', which would name hidden files
// such as ".dat" in a folder.
std::string CheckOutputName(const char* name);

// The program: checks the command line (on a bad one, the usage text and
// FatalError), runs, writes "Hit any key to close...", waits for a key and
// returns the exit status 0. SIGPIPE and SIGXFSZ are ignored, so that a
// failed write is reported rather than ending the process; an allocation
// failure anywhere ends through FatalError.
int RunFromCommandLine(int argc, const char* const* argv);
int RunFromCommandLine(int argc, const char* const* argv);

#endif  // GP_APP_ENTRY_H_
