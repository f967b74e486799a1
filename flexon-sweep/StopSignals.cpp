// The stop request: one flag, set from the handler, read by the loops and the child-process waits.
#include "StopSignals.h"

#include <signal.h>

namespace sweep {

namespace {

volatile std::sig_atomic_t stopSignal = 0;
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[3];

void onSignal(int s) {
  if (!stopSignal) stopSignal = s;
}

}  // namespace

StopSignals::StopSignals() {
  stopSignal = 0;
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking call returns with EINTR, so a wait notices the request at once.
  for (int k = 0; k < 3; ++k) sigaction(kSignals[k], &action, &previous[k]);
}

StopSignals::~StopSignals() {
  for (int k = 0; k < 3; ++k) sigaction(kSignals[k], &previous[k], nullptr);
}

int StopSignals::received() const { return stopSignal; }

const volatile std::sig_atomic_t* StopSignals::flag() const { return &stopSignal; }

}  // namespace sweep
