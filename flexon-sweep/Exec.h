// One point's run, as the engines start it: flexon-sweep exec DIR INDEX [--run NAME].
#pragma once

#include <string>

namespace sweep {

// Runs the solver on the point's scheme in the point's folder and records exit code, wall time and outputs.
// The solver and its options come from the run's own configuration, runs/NAME.conf (run.conf without a name).
// A point already done, or being run by another process, is left alone (the latter with exit code 75).
// A stop signal stops the solver and leaves the point pending. Returns the solver's exit code, so the engines
// see failures.
// With `requeue` (a task of the Slurm array, submitted with --requeue): a run stopped by its time limit (Slurm's
// SIGUSR1 before the limit, passed on to the solver as SIGTERM, or the solver's --walltime) that got further than
// its checkpoint leaves the point pending and requeues its task with scontrol, which goes on from the checkpoint.
int execPoint(const std::string& dir, const std::string& indexText, const std::string& runName, bool requeue = false);

}  // namespace sweep
