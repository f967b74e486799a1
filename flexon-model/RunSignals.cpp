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
  // A second signal of the same kind ends the process at once, for a user who will not wait for the step;
  // the writes under way go on instead of failing.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

int stopSignal() { return requested; }

void requestStopSignal(int signal) { requested = signal; }

void clearStopSignal() { requested = 0; }
