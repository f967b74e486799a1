// Running a planned sweep on an engine that schedules the points: GNU parallel or a Slurm job array.
// Both start `flexon-sweep exec DIR INDEX` for each point, with nothing but our own folder and point numbers
// as arguments; the point's parameters stay in its folder and never enter a command line or a script.
#pragma once

#include <string>
#include <vector>

namespace sweep {

struct RunRequest {
  std::string dir;
  std::string engine = "parallel";
  std::string mode = "animation";
  std::vector<std::string> solverArgs;
  std::string model;     // empty: found beside this program or on PATH
  unsigned threads = 1;  // the solver's threads per point; also the cores a point is given
  // GNU parallel
  unsigned jobs = 0;  // 0: the cores this process may run on over threads (each host's own with an ssh login file)
  std::string sshLoginFile;
  unsigned retries = 0;
  // Slurm
  std::string partition, time, mem;
  unsigned maxRunning = 0;  // 0: no limit on array tasks running at once
  bool wait = true;
};

// Returns 0 when every point is done (or, without waiting, once submitted); progress goes to standard error.
int runSweep(const RunRequest& request);

// The job-array script for the points; the values have been checked by the caller.
std::string slurmScript(const RunRequest& request, const std::string& arraySpec, const std::string& self,
                        const std::string& dir);

}  // namespace sweep
