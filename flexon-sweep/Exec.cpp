// A point's run: clears what an earlier failed run left, runs the solver, records the outcome.
#include "Exec.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "Process.h"
#include "SolverLog.h"
#include "StopSignals.h"
#include "SweepDir.h"

namespace sweep {

namespace {

// The point is being run by another process (sysexits' "try again later").
constexpr int kBusy = 75;
// flexon-model stopped before its --walltime, with a checkpoint.
constexpr int kOutOfTime = 9;

// Slurm's warning before the job's time limit (--signal=B:USR1@...): it becomes the stop the solver already
// knows, SIGTERM, at which it ends its step and writes its checkpoint.
volatile std::sig_atomic_t timeLimitWarned = 0;

void onTimeLimitWarning(int) {
  timeLimitWarned = 1;
  kill(getpid(), SIGTERM);
}

// Puts this Slurm task back in the queue; Slurm then ends this run of it.
bool requeueTask(size_t index) {
  const char* job = std::getenv("SLURM_JOB_ID");
  const std::string id = job ? job : "";
  if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) {
    std::cerr << "point " << index << ": no Slurm job to requeue (SLURM_JOB_ID is not set)\n";
    return false;
  }
  flexon::ProcessOptions options;
  options.timeoutSeconds = 60;
  options.output = options.error = flexon::ProcessOptions::Output::Inherit;
  const flexon::ProcessResult ran = flexon::runProcess({"scontrol", "requeue", id}, options);
  if (!ran.succeeded())
    std::cerr << "point " << index << ": scontrol requeue " << id << " failed"
              << (ran.message.empty() ? std::string() : ": " + ran.message) << "\n";
  return ran.succeeded();
}

// The solver names its outputs after the scheme path: "scheme.xml_<time stamp>..." in the point's folder.
bool isSolverOutput(const std::string& name) {
  const std::string prefix = std::string(kSchemeName) + "_";
  return name.compare(0, prefix.size(), prefix) == 0 && name.size() > prefix.size();
}

std::vector<std::string> solverOutputs(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file() && isSolverOutput(entry.path().filename().string()))
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The checkpoint a stopped run of the point left (flexon-model's --checkpoint-every or --walltime), when there is
// exactly one and it is not empty; else empty.
std::string resumableCheckpoint(const fs::path& dir) {
  std::string found;
  for (const auto& name : solverOutputs(dir)) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".chk") != 0) continue;
    std::error_code ec;
    if (!found.empty() || fs::file_size(dir / name, ec) == 0 || ec) return std::string();
    found = name;
  }
  return found;
}

bool parseIndex(const std::string& text, size_t& index) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  index = std::stoul(text);
  return true;
}

}  // namespace

int execPoint(const std::string& dirText, const std::string& indexText, const std::string& runName, bool requeue) {
  // A requeued task takes stop signals, and Slurm's warning, from its start: the warning may come that early.
  std::optional<StopSignals> stopSignals;
  struct sigaction previousWarning = {};
  if (requeue) {
    stopSignals.emplace();
    timeLimitWarned = 0;
    struct sigaction action = {};
    action.sa_handler = onTimeLimitWarning;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &previousWarning);
  }
  struct RestoreWarning {
    bool active;
    struct sigaction previous;
    ~RestoreWarning() {
      if (active) sigaction(SIGUSR1, &previous, nullptr);
    }
  } restoreWarning{requeue, previousWarning};
  std::string error;
  Sweep sweep;
  if (!loadSweep(dirText, sweep, error)) {
    std::cerr << "flexon-sweep exec: " << error << "\n";
    return 2;
  }
  size_t index = 0;
  if (!parseIndex(indexText, index) || index >= sweep.points.size()) {
    std::cerr << "flexon-sweep exec: no point '" << indexText << "' in " << dirText << "\n";
    return 2;
  }
  const fs::path configFile = runConfigPath(sweep.dir, runName);
  if (configFile.empty()) {
    std::cerr << "flexon-sweep exec: '" << runName << "' is not the name of a run\n";
    return 2;
  }
  RunConfig config;
  if (!readRunConfig(configFile, config, error)) {
    std::cerr << "flexon-sweep exec: " << error << "\n";
    return 2;
  }
  const Point& point = sweep.points[index];
  const fs::path dir = sweep.pointDir(point);
  // One run of a point at a time: a second one (a resubmission while the first still runs) would delete the
  // outputs the first is writing. The lock goes with this process, however it ends.
  const int lock = open((dir / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
    std::cerr << "point " << index << ": " << (lock < 0 ? "cannot open its lock file" : "is running elsewhere")
              << "; left alone\n";
    if (lock >= 0) close(lock);
    return kBusy;
  }
  struct Unlock {
    int fd;
    ~Unlock() { close(fd); }
  } unlock{lock};
  if (stateOf(readResult(dir)) == PointState::Done) {
    std::cerr << "point " << index << ": already done\n";
    return 0;
  }
  // A run stopped with a checkpoint goes on from it, in its own files; a failed or interrupted run's files would
  // otherwise be taken for this run's outputs.
  const std::string checkpoint = resumableCheckpoint(dir);
  const std::string checkpointBefore = checkpoint.empty() ? std::string() : readText(dir / checkpoint);
  const bool resumedBefore = readResult(dir).resumed;
  std::error_code ec;
  fs::remove(dir / "result.txt", ec);
  if (checkpoint.empty())
    for (const auto& name : solverOutputs(dir)) fs::remove(dir / name, ec);

  std::vector<std::string> argv = {config.model, config.mode};
  argv.insert(argv.end(), config.args.begin(), config.args.end());
  if (!checkpoint.empty()) argv.push_back("--restart=" + checkpoint);
  argv.push_back(kSchemeName);
  // The solver stays in this process's group, which the engine stops as a whole; a signal to this process
  // alone is passed on, and the solver ends its step before the point is left pending.
  if (!stopSignals) stopSignals.emplace();
  SolverLog log(dir / "solver.log");
  flexon::ProcessOptions options;
  options.workingDir = dir.string();
  options.ownProcessGroup = false;
  options.stop = stopSignals->flag();
  options.graceSeconds = 10;
  options.error = flexon::ProcessOptions::Output::ToStdout;  // one stream, in the order it was printed
  options.onOutput = [&log](std::string_view piece) { log.add(piece); };
  const auto start = std::chrono::steady_clock::now();
  const flexon::ProcessResult ran = flexon::runProcess(argv, options);
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  const int code = ran.code();
  if (!ran.started) log.add("flexon-sweep: " + ran.message + "\n");
  if (!log.finish()) std::cerr << "point " << index << ": cannot write " << (dir / "solver.log").string() << "\n";
  if (!ran.message.empty()) std::cerr << "point " << index << ": " << ran.message << "\n";
  // Stopped by its time limit: Slurm's warning, or the solver's own --walltime.
  const bool outOfTime = requeue && code != 0 && (timeLimitWarned || code == kOutOfTime);
  if (const int s = stopSignals->received(); s && !outOfTime) {
    std::cerr << "point " << index << ": stopped by signal " << s << "; left pending\n";
    return 128 + s;
  }
  if (outOfTime) {
    // Requeued only when the run got further than the checkpoint it began from, so that a limit too short for
    // a step and a checkpoint does not requeue the point for ever.
    const std::string now = resumableCheckpoint(dir);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", wall.count());
    if (!now.empty() && readText(dir / now) != checkpointBefore) {
      std::cerr << "point " << index << ": stopped by its time limit after " << seconds
                << " s; requeued to go on from its checkpoint " << now << "\n";
      if (requeueTask(index)) return 0;
      std::cerr << "point " << index << ": the next run goes on from its checkpoint\n";
    } else {
      std::cerr << "point " << index << ": stopped by its time limit after " << seconds << " s "
                << (now.empty() ? "without a checkpoint" : "no further than its checkpoint") << "; not requeued\n";
    }
  }

  // A checkpoint the solver refused (exit code 3) can never be used: the next run starts afresh.
  if (!checkpoint.empty() && code == 3) {
    fs::remove(dir / checkpoint, ec);
    std::cerr << "point " << index << ": its checkpoint " << checkpoint << " was refused; the next run starts afresh\n";
  }
  PointResult result;
  result.present = true;
  result.resumed = resumedBefore || !checkpoint.empty();
  result.exitCode = code;
  result.wallTime = wall.count();
  result.mode = config.mode;
  result.outputs = solverOutputs(dir);
  if (!writeResult(dir, result)) {
    std::cerr << "point " << index << ": cannot write " << (dir / "result.txt").string() << "\n";
    return code ? code : 1;
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", result.wallTime);
  std::cerr << "point " << index << ": " << (code == 0 ? "done" : "failed") << " (exit " << code << ", " << seconds
            << " s)\n";
  return code;
}

}  // namespace sweep
