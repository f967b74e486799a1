// SIGINT, SIGTERM and SIGHUP turned into a request to stop the run after the current step.
#pragma once

// Installs the handlers; call it first thing, so that a signal during set-up is also a stop request. A second
// signal of the same kind takes its default action.
void installStopSignals();
// The signal that asked the run to stop, or 0.
int stopSignal();
