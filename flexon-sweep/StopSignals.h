// SIGINT, SIGTERM and SIGHUP turned into a request to stop, which the long steps of a sweep look at.
#pragma once

#include <csignal>

namespace sweep {

// While one lives, the three signals set its flag (to the signal's number) instead of ending the process;
// the earlier handlers come back when it goes.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The number of the first signal received, 0 while none came.
  int received() const;
  // For flexon::ProcessOptions::stop: non-zero once a signal came.
  const volatile std::sig_atomic_t* flag() const;
};

}  // namespace sweep
