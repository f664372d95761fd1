#include "tools/kelvra/stop_signals.h"

#include <signal.h>

namespace kelvra {

volatile std::sig_atomic_t StopSignal = 0;

namespace {

extern "C" void NoteStopSignal(int sig) { StopSignal = sig; }

}  // namespace

StopOnSignals::StopOnSignals(Second second) {
  StopSignal = 0;
  struct sigaction action = {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  if (second == Second::EndsTheProcess) action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, &previousInt_);
  sigaction(SIGTERM, &action, &previousTerm_);
}

StopOnSignals::~StopOnSignals() {
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
}

}  // namespace kelvra
