// Stop requests by signal: the handler only records the signal; the step loop looks at it between steps.
#include "RunSignals.h"

#include <csignal>
#include <initializer_list>

namespace {
volatile std::sig_atomic_t requested = 0;

extern "C" void requestStop(int signal) { requested = signal; }
}  // namespace

void installStopSignals() {
  struct sigaction action = {};
  action.sa_handler = requestStop;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

int stopSignal() { return requested; }
