#ifndef GP_TOOLS_KELVRA_STOP_SIGNALS_H_
#define GP_TOOLS_KELVRA_STOP_SIGNALS_H_

// How a command that runs for long hears SIGINT and SIGTERM: the signal is
// noted, and the command stops at its next point where its files are whole.

#include <csignal>

namespace kelvra {

// The signal that asked the command to stop while a StopOnSignals lived; 0
// while none did.
extern volatile std::sig_atomic_t StopSignal;

// Routes SIGINT and SIGTERM to StopSignal while it lives (setting it to 0
// first), and gives back the actions it found when it ends.
class StopOnSignals {
 public:
  enum class Second {
    EndsTheProcess,  // a second signal of a kind finds the default action
    IsNotedToo,      // every signal is noted, the last one kept
  };
  explicit StopOnSignals(Second second);
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

 private:
  struct sigaction previousInt_ = {};
  struct sigaction previousTerm_ = {};
};

}  // namespace kelvra

#endif  // GP_TOOLS_KELVRA_STOP_SIGNALS_H_
