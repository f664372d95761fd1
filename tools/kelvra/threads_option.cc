#include "tools/kelvra/threads_option.h"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "kernel/parallel.h"
#include "tools/kelvra/errors.h"
#include "tools/kelvra/run_command.h"

namespace kelvra {

unsigned AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

std::optional<unsigned> ParseThreads(const std::string& text) {
  if (text == "auto") return std::min(AvailableCores(), MaxThreads);
  const std::optional<std::uint64_t> count = ParseWhole(text, 1, MaxThreads);
  if (!count) return std::nullopt;
  return static_cast<unsigned>(*count);
}

unsigned ThreadsOrUsage(const std::string& what, const std::string& text) {
  const std::optional<unsigned> count = ParseThreads(text);
  if (!count) {
    throw UsageError(what + " '" + text +
                     "' is neither 'auto' nor a whole number from 1 to " +
                     std::to_string(MaxThreads));
  }
  return *count;
}

std::string ThreadsHelp() {
  return "Evaluate on N threads (1 to " + std::to_string(MaxThreads) +
         "), or 'auto' for the processors this process may run on. The "
         "files are the same for every N. Default: 1";
}

}  // namespace kelvra
