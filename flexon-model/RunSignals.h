// SIGINT, SIGTERM and SIGHUP turned into a request to stop the run after the current step.
#pragma once

// Installs the handlers; call it first thing, so that a signal during set-up is also a stop request. A second
// signal of the same kind takes its default action.
void installStopSignals();
// The signal that asked the run to stop, or 0.
int stopSignal();
// Records `signal` as the stop request, as its handler would: for a caller that runs the solver in its own
// process and stops it itself (the Python module on Ctrl-C).
void requestStopSignal(int signal);
// Forgets the stop request, so that the next run in the same process starts afresh.
void clearStopSignal();
