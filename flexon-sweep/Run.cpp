// The engines: GNU parallel with its job log, and sbatch with a job-array script.
#include "Run.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "Process.h"
#include "SweepDir.h"

namespace sweep {

namespace {

int fail(const std::string& message) {
  std::cerr << "flexon-sweep run: " << message << "\n";
  return 1;
}

// The standard single-quoted form of a word for a POSIX shell.
std::string shellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Slurm option values are short words: partition names, times such as 1-00:00:00, sizes such as 4G.
bool plainSlurmValue(const std::string& value) {
  if (value.empty()) return false;
  for (char c : value) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.' || c == ':' || c == ',' || c == '+';
    if (!ok) return false;
  }
  return true;
}

unsigned availableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return 1;
}

struct Counts {
  size_t done = 0, failed = 0, pending = 0;
  std::vector<size_t> notDone;
};

Counts count(const Sweep& sweep) {
  Counts c;
  for (const Point& p : sweep.points) {
    switch (stateOf(readResult(sweep.pointDir(p)))) {
      case PointState::Done:
        ++c.done;
        continue;
      case PointState::Failed:
        ++c.failed;
        break;
      case PointState::Pending:
        ++c.pending;
        break;
    }
    c.notDone.push_back(p.index);
  }
  return c;
}

int finish(const Sweep& sweep) {
  const Counts c = count(sweep);
  std::cerr << "flexon-sweep run: " << c.done << " done, " << c.failed << " failed, " << c.pending << " pending of "
            << sweep.points.size() << " points\n";
  return c.done == sweep.points.size() ? 0 : 1;
}

int runParallel(const RunRequest& request, const Sweep& sweep, const std::string& self) {
  std::vector<std::string> argv = {"parallel", "--will-cite", "--joblog", (sweep.dir / "parallel.joblog").string(),
                                   "--resume-failed"};
  if (request.jobs > 0 || request.sshLoginFile.empty()) {
    argv.push_back("--jobs");
    argv.push_back(std::to_string(request.jobs > 0 ? request.jobs : std::max(1u, availableCores() / request.threads)));
  }
  if (request.retries > 0) {
    argv.push_back("--retries");
    argv.push_back(std::to_string(request.retries));
  }
  if (!request.sshLoginFile.empty()) {
    argv.push_back("--sshloginfile");
    argv.push_back(request.sshLoginFile);
  }
  // -q: parallel quotes our words itself when it builds the line its shell (or ssh) runs.
  argv.insert(argv.end(),
              {"--arg-file", (sweep.dir / "points.txt").string(), "-q", self, "exec", sweep.dir.string(), "{}"});
  std::string error;
  const int code = runProcess(argv, ProcessOptions(), error);
  if (!error.empty()) return fail(error + " (GNU parallel is the Debian package 'parallel')");
  // parallel exits with the number of failed jobs, or above 100 when it could not run them at all.
  if (code > 100) return fail("GNU parallel stopped with exit code " + std::to_string(code));
  return finish(sweep);
}

int runSlurm(const RunRequest& request, const Sweep& sweep, const std::string& self) {
  for (const std::string* v : {&request.partition, &request.time, &request.mem})
    if (!v->empty() && !plainSlurmValue(*v)) return fail("'" + *v + "' is not a Slurm partition, time or memory value");
  const Counts c = count(sweep);
  if (c.notDone.empty()) {
    std::cerr << "flexon-sweep run: all " << sweep.points.size() << " points are done; nothing to submit\n";
    return 0;
  }
  std::string array = indexRanges(c.notDone);
  if (request.maxRunning > 0) array += "%" + std::to_string(request.maxRunning);
  std::error_code ec;
  fs::create_directories(sweep.dir / "slurm", ec);
  const fs::path script = sweep.dir / "slurm" / "array.sbatch";
  if (!writeTextAtomically(script, slurmScript(request, array, self, sweep.dir.string())))
    return fail("cannot write " + script.string());
  std::cerr << "flexon-sweep run: submitting " << c.notDone.size() << " points (array " << array << ")\n";

  std::vector<std::string> argv = {"sbatch", "--parsable"};
  if (request.wait) argv.push_back("--wait");
  argv.push_back(script.string());
  ProcessOptions options;
  options.workingDir = sweep.dir.string();  // the script's log paths are relative to it
  options.outputToStderr = true;
  std::string error;
  const int code = runProcess(argv, options, error);
  if (!error.empty()) return fail(error + " (sbatch is in the Debian package 'slurm-client')");
  if (!request.wait) {
    if (code != 0) return fail("sbatch refused the job (exit code " + std::to_string(code) + ")");
    std::cerr << "flexon-sweep run: submitted; see flexon-sweep status " << request.dir << "\n";
    return 0;
  }
  // With --wait, sbatch's exit code also reflects failed tasks; the points' records say which.
  if (code != 0) std::cerr << "flexon-sweep run: sbatch ended with exit code " << code << "\n";
  return finish(sweep);
}

}  // namespace

std::string slurmScript(const RunRequest& request, const std::string& arraySpec, const std::string& self,
                        const std::string& dir) {
  std::string s = "#!/bin/sh\n";
  const std::string cores = std::to_string(request.threads);
  s += "# One array task per point not yet done; the solver runs " + cores + " thread(s) on the task's cores.\n";
  s += "#SBATCH --job-name=flexon-sweep\n";
  s += "#SBATCH --array=" + arraySpec + "\n";
  s += "#SBATCH --ntasks=1\n";
  s += "#SBATCH --cpus-per-task=" + cores + "\n";
  s += "#SBATCH --output=slurm/%A_%a.log\n";
  if (!request.partition.empty()) s += "#SBATCH --partition=" + request.partition + "\n";
  if (!request.time.empty()) s += "#SBATCH --time=" + request.time + "\n";
  if (!request.mem.empty()) s += "#SBATCH --mem=" + request.mem + "\n";
  s += "exec " + shellQuote(self) + " exec " + shellQuote(dir) + " \"$SLURM_ARRAY_TASK_ID\"\n";
  return s;
}

int runSweep(const RunRequest& request) {
  std::string error;
  Sweep sweep;
  if (!loadSweep(request.dir, sweep, error)) return fail(error);
  if (request.mode != "animation" && request.mode != "diagram")
    return fail("--mode is animation or diagram, not '" + request.mode + "'");
  RunConfig config;
  config.model = request.model.empty() ? findProgram("flexon-model") : fs::absolute(request.model).string();
  if (config.model.empty()) return fail("flexon-model is not beside flexon-sweep nor on PATH; give --model");
  if (access(config.model.c_str(), X_OK) != 0 || !fs::is_regular_file(config.model))
    return fail(config.model + " is not a program that can be run");
  if (request.threads < 1 || request.threads > 1024) return fail("--threads is a count from 1 to 1024");
  for (const auto& a : request.solverArgs)
    if (a.rfind("--threads", 0) == 0)
      return fail("give the threads of each point as flexon-sweep run --threads N, not among the solver's options");
  config.mode = request.mode;
  // Every point is given that many cores, so the solver should not take the machine's.
  config.args = {"--threads=" + std::to_string(request.threads)};
  config.args.insert(config.args.end(), request.solverArgs.begin(), request.solverArgs.end());
  if (!writeRunConfig(sweep.dir, config, error)) return fail(error);
  const std::string self = selfPath();
  if (self.empty()) return fail("cannot find the path of this program");
  if (request.engine == "parallel") return runParallel(request, sweep, self);
  if (request.engine == "slurm") return runSlurm(request, sweep, self);
  return fail("--engine is parallel or slurm, not '" + request.engine + "'");
}

}  // namespace sweep
