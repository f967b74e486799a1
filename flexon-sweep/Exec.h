// One point's run, as the engines start it: flexon-sweep exec DIR INDEX [--run NAME].
#pragma once

#include <string>

namespace sweep {

// Runs the solver on the point's scheme in the point's folder and records exit code, wall time and outputs.
// The solver and its options come from the run's own configuration, runs/NAME.conf (run.conf without a name).
// A point already done, or being run by another process, is left alone (the latter with exit code 75).
// A stop signal stops the solver and leaves the point pending. Returns the solver's exit code, so the engines
// see failures.
int execPoint(const std::string& dir, const std::string& indexText, const std::string& runName);

}  // namespace sweep
