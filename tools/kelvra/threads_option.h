#ifndef GP_TOOLS_KELVRA_THREADS_OPTION_H_
#define GP_TOOLS_KELVRA_THREADS_OPTION_H_

// The --threads option of kelvra run, resume and batch: how many threads a
// run evaluates on (kernel/parallel.h). The files of a run are the same for
// every count.

#include <optional>
#include <string>

namespace kelvra {

// The processors this process may run on (its CPU affinity), at least 1.
unsigned AvailableCores();

// The count `text` asks for: a whole number from 1 to MaxThreads, or "auto"
// for AvailableCores(); nothing for anything else.
std::optional<unsigned> ParseThreads(const std::string& text);

// The same for the option `what`; throws UsageError for a value it does not
// take.
unsigned ThreadsOrUsage(const std::string& what, const std::string& text);

// The help text of --threads.
std::string ThreadsHelp();

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_THREADS_OPTION_H_
