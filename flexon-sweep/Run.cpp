// The engines: GNU parallel with its job log, and sbatch with a job-array script.
#include "Run.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "Process.h"
#include "StopSignals.h"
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

// The run's hold on the sweep: an flock on .run.lock, released by the kernel when the last process holding it
// ends. The engine and the points inherit it, so an engine left running after this process was killed still
// keeps a second run out.
class SweepLock {
 public:
  ~SweepLock() {
    if (fd >= 0) close(fd);
  }
  bool take(const fs::path& dir, std::string& error) {
    const fs::path path = dir / ".run.lock";
    fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) {
      error = "cannot open " + path.string();
      return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      std::string holder = readText(path);
      holder.erase(std::remove(holder.begin(), holder.end(), '\n'), holder.end());
      error = "another run of this sweep is in progress" +
              (holder.empty() || holder.find_first_not_of("0123456789") != std::string::npos
                   ? std::string()
                   : " (started by process " + holder + ")") +
              "; wait for it to end or stop it first";
      return false;
    }
    // The pid is only for the message of a refused run; the lock holds without it.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) == 0) {
      const ssize_t written = pwrite(fd, pid.data(), pid.size(), 0);
      (void)written;
    }
    return true;
  }

 private:
  int fd = -1;
};

// A name of the run's own: its start time and process id.
std::string runName() {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return std::string(stamp) + "-" + std::to_string(getpid());
}

int stopped(const Sweep& sweep, int signal) {
  std::cerr << "flexon-sweep run: stopped by signal " << signal << "; the points it was running are pending\n";
  finish(sweep);
  return 128 + signal;
}

int runParallel(const RunRequest& request, const Sweep& sweep, const std::string& self, const std::string& name,
                const StopSignals& stop) {
  // One record per point, NUL-separated: the program, the folder, the index and the run, each reaching the
  // point as the word it is. parallel counts jobs by their place in this file, as its job log does.
  std::string records;
  for (const Point& p : sweep.points)
    for (const std::string& word : {self, sweep.dir.string(), std::to_string(p.index), name}) records += word + '\0';
  const std::string argFile = "runs/" + name + ".args";
  if (!writeTextAtomically(sweep.dir / argFile, records)) return fail("cannot write " + (sweep.dir / argFile).string());
  std::string error;
  if (const size_t torn = repairJobLog((sweep.dir / "parallel.joblog").string(), error))
    std::cerr << "flexon-sweep run: dropped " << torn
              << " torn line(s) of parallel.joblog; their points run again unless they are done\n";
  if (!error.empty()) return fail(error);

  // Only our own words: the files are named relative to the sweep folder, which parallel runs in.
  std::vector<std::string> argv = {"parallel", "--will-cite", "--joblog", "parallel.joblog", "--resume-failed"};
  if (request.jobs > 0 || request.sshLoginFile.empty()) {
    argv.push_back("--jobs");
    argv.push_back(std::to_string(request.jobs > 0 ? request.jobs : std::max(1u, availableCores() / request.threads)));
  }
  if (request.retries > 0) {
    argv.push_back("--retries");
    argv.push_back(std::to_string(request.retries));
  }
  if (!request.sshLoginFile.empty()) {
    // Absolute, so that no name of the user's is taken for one of parallel's special ones ("-", ".", "..").
    argv.push_back("--sshloginfile");
    argv.push_back(fs::absolute(request.sshLoginFile).string());
  }
  // A stopped run gives each point's solver a few seconds to finish its step before it is killed.
  argv.insert(argv.end(), {"--termseq", "TERM,5000,KILL,25", "--null", "-N", "4", "--arg-file", argFile, "-q", "{1}",
                           "exec", "{2}", "{3}", "--run", "{4}"});
  flexon::ProcessOptions options;
  options.workingDir = sweep.dir.string();
  options.output = options.error = flexon::ProcessOptions::Output::Inherit;
  options.stop = stop.flag();
  options.graceSeconds = 10;
  const flexon::ProcessResult ran = flexon::runProcess(argv, options);
  if (!ran.started) return fail(ran.message + " (GNU parallel is the Debian package 'parallel')");
  if (ran.stopped) return stopped(sweep, stop.received());
  // parallel exits with the number of failed jobs, or above 100 when it could not run them at all.
  if (ran.code() > 100) return fail("GNU parallel stopped with exit code " + std::to_string(ran.code()));
  return finish(sweep);
}

int runSlurm(const RunRequest& request, const Sweep& sweep, const std::string& self, const std::string& name,
             const StopSignals& stop) {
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
  if (!writeTextAtomically(script, slurmScript(request, array, self, sweep.dir.string(), name)))
    return fail("cannot write " + script.string());
  std::cerr << "flexon-sweep run: submitting " << c.notDone.size() << " points (array " << array << ")\n";

  std::vector<std::string> argv = {"sbatch", "--parsable"};
  if (request.wait) argv.push_back("--wait");
  argv.push_back(script.string());
  // sbatch's own printout (the job id) is progress, shown on our standard error; the id is kept to cancel the
  // array if the run is stopped.
  std::string printed;
  flexon::ProcessOptions options;
  options.workingDir = sweep.dir.string();  // the script's log paths are relative to it
  options.error = flexon::ProcessOptions::Output::Inherit;
  options.onOutput = [&printed](std::string_view piece) {
    std::cerr << piece << std::flush;
    if (printed.size() < 4096) printed += piece;
  };
  options.stop = stop.flag();
  const flexon::ProcessResult ran = flexon::runProcess(argv, options);
  if (!ran.started) return fail(ran.message + " (sbatch is in the Debian package 'slurm-client')");
  if (ran.stopped) {
    const std::string job = printed.substr(0, printed.find_first_of(";\n"));
    if (!job.empty() && job.find_first_not_of("0123456789") == std::string::npos) {
      flexon::ProcessOptions cancel;
      cancel.timeoutSeconds = 60;
      cancel.output = cancel.error = flexon::ProcessOptions::Output::Inherit;
      const flexon::ProcessResult cancelled = flexon::runProcess({"scancel", job}, cancel);
      if (!cancelled.succeeded()) std::cerr << "flexon-sweep run: scancel " << job << " failed\n";
    }
    return stopped(sweep, stop.received());
  }
  const int code = ran.code();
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

long slurmTimeSeconds(const std::string& text) {
  // [days-]hours:minutes:seconds, minutes[:seconds], days-hours[:minutes]; 0 or a word is no limit of ours.
  const size_t dash = text.find('-');
  const std::string clock = dash == std::string::npos ? text : text.substr(dash + 1);
  std::vector<long> fields;
  for (size_t at = 0;;) {
    const size_t colon = clock.find(':', at);
    const std::string field = clock.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    if (field.empty() || field.size() > 6 || field.find_first_not_of("0123456789") != std::string::npos) return 0;
    fields.push_back(std::stol(field));
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  if (fields.size() > 3) return 0;
  long days = 0;
  if (dash != std::string::npos) {
    const std::string d = text.substr(0, dash);
    if (d.empty() || d.size() > 4 || d.find_first_not_of("0123456789") != std::string::npos) return 0;
    days = std::stol(d);
    fields.resize(3, 0);  // days-hours[:minutes[:seconds]]
  } else if (fields.size() < 3) {
    fields.insert(fields.begin(), 0);  // minutes[:seconds]
    fields.resize(3, 0);
  }
  return ((days * 24 + fields[0]) * 60 + fields[1]) * 60 + fields[2];
}

long slurmStopLead(long limitSeconds) {
  return limitSeconds > 0 ? std::min(kSlurmStopLead, limitSeconds / 2) : kSlurmStopLead;
}

std::string slurmScript(const RunRequest& request, const std::string& arraySpec, const std::string& self,
                        const std::string& dir, const std::string& runName) {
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
  // A point stopped near its time limit writes a checkpoint, and its task is requeued to go on from it; the log
  // keeps every run of the task.
  s += "#SBATCH --requeue\n";
  s += "#SBATCH --open-mode=append\n";
  s += "#SBATCH --signal=B:USR1@" + std::to_string(slurmStopLead(slurmTimeSeconds(request.time))) + "\n";
  s += "trap '' USR1  # until flexon-sweep exec takes the warning over\n";
  s += "exec " + shellQuote(self) + " exec " + shellQuote(dir) + " \"$SLURM_ARRAY_TASK_ID\"";
  if (!runName.empty()) s += " --run " + shellQuote(runName);
  s += " --requeue\n";
  return s;
}

size_t repairJobLog(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  std::ostringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  // A whole line: ended by a line break, its first eight fields numbers (or the host), the command after them.
  const auto wholeLine = [](const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (int k = 0; k < 8; ++k) {
      const size_t tab = line.find('\t', start);
      if (tab == std::string::npos) return false;
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    for (int k : {0, 2, 3, 4, 5, 6, 7}) {
      const std::string& f = fields[k];
      const size_t begin = f.find_first_not_of(' ');
      if (begin == std::string::npos || f.find_first_not_of("0123456789.-", begin) != std::string::npos) return false;
    }
    return !fields[1].empty();
  };
  std::string kept;
  size_t dropped = 0, at = 0;
  bool header = true;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const bool ended = end != std::string::npos;
    at = ended ? end + 1 : text.size();
    if (header) {
      header = false;
      if (!ended || line.rfind("Seq\tHost\tStarttime\t", 0) != 0) {
        // Without its header parallel cannot read the log at all: every job counts as not run.
        std::error_code ec;
        fs::remove(path, ec);
        if (ec) error = "cannot remove the torn " + path + ": " + ec.message();
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + (text.back() == '\n' ? 0 : 1);
      }
      kept += line + "\n";
      continue;
    }
    if (ended && wholeLine(line))
      kept += line + "\n";
    else
      ++dropped;
  }
  if (dropped && !writeTextAtomically(path, kept)) error = "cannot rewrite " + path;
  return dropped;
}

int runSweep(const RunRequest& request) {
  std::string error;
  Sweep sweep;
  if (!loadSweep(request.dir, sweep, error)) return fail(error);
  // Everything is checked before anything is written, so a refused run changes nothing, not even a running one.
  if (request.mode != "animation" && request.mode != "diagram")
    return fail("--mode is animation or diagram, not '" + request.mode + "'");
  if (request.engine != "parallel" && request.engine != "slurm")
    return fail("--engine is parallel or slurm, not '" + request.engine + "'");
  RunConfig config;
  config.model = request.model.empty() ? flexon::findProgram("flexon-model") : fs::absolute(request.model).string();
  if (config.model.empty()) return fail("flexon-model is not beside flexon-sweep nor on PATH; give --model");
  if (access(config.model.c_str(), X_OK) != 0 || !fs::is_regular_file(config.model))
    return fail(config.model + " is not a program that can be run");
  if (request.threads < 1 || request.threads > 1024) return fail("--threads is a count from 1 to 1024");
  for (const auto& a : request.solverArgs) {
    if (a.rfind("--threads", 0) == 0)
      return fail("give the threads of each point as flexon-sweep run --threads N, not among the solver's options");
    if (a.find('\n') != std::string::npos) return fail("a solver option holds a line break");
  }
  if (request.engine == "slurm") {
    for (const std::string* v : {&request.partition, &request.time, &request.mem})
      if (!v->empty() && !plainSlurmValue(*v))
        return fail("'" + *v + "' is not a Slurm partition, time or memory value");
  } else if (!request.sshLoginFile.empty() && !fs::is_regular_file(request.sshLoginFile)) {
    return fail("cannot read the ssh login file " + request.sshLoginFile);
  }
  const std::string self = flexon::selfPath();
  if (self.empty()) return fail("cannot find the path of this program");
  config.mode = request.mode;
  // Every point is given that many cores, so the solver should not take the machine's.
  config.args = {"--threads=" + std::to_string(request.threads)};
  config.args.insert(config.args.end(), request.solverArgs.begin(), request.solverArgs.end());
  if (request.engine == "slurm") {
    // The solver stops itself, with a checkpoint, as long before the job's limit as Slurm warns the point, in
    // case the warning does not come; and a solver with a --walltime writes a checkpoint when it is stopped.
    // Not with a limit of the user's own, nor for a rest by the minimiser, which takes no checkpoints.
    const long limit = slurmTimeSeconds(request.time);
    const auto& a = request.solverArgs;
    bool minimised = false;
    for (size_t i = 0; i < a.size(); ++i)
      minimised |= a[i] == "--rest=minimize" || (a[i] == "--rest" && i + 1 < a.size() && a[i + 1] == "minimize");
    const bool ownLimit =
        std::any_of(a.begin(), a.end(), [](const std::string& w) { return w.rfind("--walltime", 0) == 0; });
    if (limit > 0 && !minimised && !ownLimit) {
      const long stop = limit - slurmStopLead(limit);
      char text[32];
      std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", stop / 3600, stop / 60 % 60, stop % 60);
      config.args.push_back(std::string("--walltime=") + text);
    }
  }

  SweepLock lock;
  if (!lock.take(sweep.dir, error)) return fail(error);
  // From here a stop signal stops the engine and its points instead of leaving them running without us.
  const StopSignals stop;
  // The run's points read the run's own file, which no later run writes; run.conf says what the last run was.
  const std::string name = runName();
  if (!writeRunConfig(runConfigPath(sweep.dir, name), config, error) ||
      !writeRunConfig(runConfigPath(sweep.dir, ""), config, error))
    return fail(error);
  if (stop.received()) return stopped(sweep, stop.received());
  if (request.engine == "parallel") return runParallel(request, sweep, self, name, stop);
  return runSlurm(request, sweep, self, name, stop);
}

}  // namespace sweep
