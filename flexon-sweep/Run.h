// Running a planned sweep on an engine that schedules the points: GNU parallel or a Slurm job array.
// Both start `flexon-sweep exec DIR INDEX --run NAME` for each point; the point's parameters stay in its folder
// and never enter a command line or a script. GNU parallel gets every one of these words from an argument file,
// so no path or name of the user's meets its command template, where braces would be replacement strings or Perl.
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

// Checks the whole request before it writes anything, holds the sweep's lock while it and its engine run, and
// gives the run a configuration file of its own. SIGINT, SIGTERM or SIGHUP stop the engine and its points.
// Returns 0 when every point is done (or, without waiting, once submitted); progress goes to standard error.
int runSweep(const RunRequest& request);

// How long before the job's time limit Slurm warns a point (SIGUSR1 to flexon-sweep exec), which then stops its
// solver with a checkpoint and requeues its task: a minute, or half the limit when that is shorter.
constexpr long kSlurmStopLead = 60;
long slurmStopLead(long limitSeconds);

// A Slurm time limit (minutes, minutes:seconds, hours:minutes:seconds, days-hours, days-hours:minutes,
// days-hours:minutes:seconds) in seconds; 0 when it is none of these (no limit, or one Slurm reads itself).
long slurmTimeSeconds(const std::string& text);

// The job-array script for the points; the values have been checked by the caller. With a run name its points
// take that run's configuration.
std::string slurmScript(const RunRequest& request, const std::string& arraySpec, const std::string& self,
                        const std::string& dir, const std::string& runName = std::string());

// Keeps the whole lines of GNU parallel's job log and drops a torn one (a run killed while it wrote, a disk that
// filled up): its job then counts as not run. Returns the number of lines dropped; the file is rewritten only when
// there are any, and removed when its header is torn.
size_t repairJobLog(const std::string& path, std::string& error);

}  // namespace sweep
