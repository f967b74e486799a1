// flexon-sweep run on a real Slurm cluster the test starts: a failing point, resubmission of only the points
// not done, a submission without waiting, and the summary.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "SlurmCluster.h"
#include "SweepCheck.h"
#include "SweepTestSupport.h"

namespace {

namespace fs = sweeptest::fs;
using sweeptest::readFile;
using sweeptest::sweep;
using sweeptest::TempDir;
using sweeptest::writeFile;

std::string pointSnapshot(const fs::path& dir) {
  std::string all;
  for (const auto& name : sweeptest::filesBelow(dir)) all += name + ":" + readFile(dir / name) + "\n";
  return all;
}

TEST(SlurmEngine, failingPointThenResubmittingOnlyWhatIsNotDone) {
  sweeptest::SlurmCluster cluster;
  ASSERT_TRUE(cluster.up) << cluster.failure;
  TempDir dir;
  writeFile(dir / "chain.xml", sweeptest::kChainTemplate);
  writeFile(dir / "points.csv", sweeptest::kChainPoints);
  ASSERT_EQ(sweep({"plan", "chain.xml", "points.csv", "--out", "s"}, dir.path).code, 0);
  const fs::path s = dir / "s";
  std::vector<std::string> args = {"run",    "s",        "--engine=slurm", "--partition", cluster.kPartition,
                                   "--time", "00:05:00", "--mem",          "64M",         "--max-running",
                                   "2"};
  args.insert(args.end(), sweeptest::kDiagramRun.begin(), sweeptest::kDiagramRun.end());

  // sbatch --wait returns when the array has ended; the test's own bound is the timeout around it.
  auto r = sweep(args, dir.path, 150);
  EXPECT_EQ(r.code, 1) << r.err << cluster.logs();
  EXPECT_NE(r.err.find("submitting 3 points (array 0-2%2)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 done, 1 failed, 0 pending of 3 points"), std::string::npos) << r.err;
  const std::string script = readFile(s / "slurm/array.sbatch");
  for (const std::string& line :
       {std::string("#SBATCH --array=0-2%2"), std::string("#SBATCH --partition=") + cluster.kPartition,
        std::string("#SBATCH --time=00:05:00"), std::string("#SBATCH --mem=64M")})
    EXPECT_NE(script.find(line + "\n"), std::string::npos) << line << "\nin:\n" << script;
  EXPECT_EQ(sweep({"status", "s"}, dir.path).out,
            "points 3\ndone 2\nfailed 1\npending 0\nfailed point 1 (points/0001, exit code 3)\n");
  const std::string done0 = pointSnapshot(s / "points/0000");

  // Mend the failed point and take point 2 for one that never finished: only those two are submitted.
  std::string scheme = readFile(s / "points/0001/scheme.xml");
  scheme.replace(scheme.find("\"0 0 0\""), 7, "\"1.5 0 0\"");
  writeFile(s / "points/0001/scheme.xml", scheme);
  fs::remove(s / "points/0002/result.txt");
  std::vector<std::string> noWait = args;
  noWait.insert(noWait.begin() + 2, "--no-wait");
  r = sweep(noWait, dir.path, 60);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("submitting 2 points (array 1-2%2)"), std::string::npos) << r.err;
  EXPECT_NE(readFile(s / "slurm/array.sbatch").find("#SBATCH --array=1-2%2\n"), std::string::npos);
  // Without waiting, the points' records are the markers that the array has ended; bounded poll.
  std::string status;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    status = sweep({"status", "s"}, dir.path).out;
    if (status.find("pending 0\n") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_EQ(status, "points 3\ndone 3\nfailed 0\npending 0\n") << cluster.logs();
  EXPECT_EQ(pointSnapshot(s / "points/0000"), done0);

  // All done: nothing is submitted.
  r = sweep(noWait, dir.path, 60);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("nothing to submit"), std::string::npos) << r.err;

  ASSERT_EQ(sweep({"collect", "s", "--out", "summary.csv"}, dir.path).code, 0);
  sweeptest::expectSummaryMatchesSingleRuns(s, dir / "summary.csv", {"diagram", "-df=0.5", "-eps=1e-5"},
                                            {".grm", ".sta"}, true);
}

}  // namespace

namespace {

// Stopping a run that waits for its array cancels the array: the points' solvers end, and the sweep is free for
// the next run, whose points take its own configuration.
TEST(SlurmEngine, stoppedRunCancelsItsArray) {
  sweeptest::SlurmCluster cluster;
  ASSERT_TRUE(cluster.up) << cluster.failure;
  TempDir dir;
  writeFile(dir / "chain.xml", sweeptest::kChainTemplate);
  writeFile(dir / "points.csv", "f,k\n1,2\n2,4\n");
  ASSERT_EQ(sweep({"plan", "chain.xml", "points.csv", "--out", "s{}"}, dir.path).code, 0);
  // A stand-in for flexon-model that marks its start and waits for a gate the test never opens.
  const fs::path gated = dir / "gated-model";
  writeFile(gated, "#!/bin/sh\n: > '" + dir.path.string() + "/started.'$$\nexec sleep 300\n");
  chmod(gated.c_str(), 0755);
  testsupport::RunOptions options;
  options.ownProcessGroup = true;
  testsupport::Child running(
      dir.path, {FLEXON_SWEEP_BIN, "run", "s{}", "--engine=slurm", "--model", gated.string(), "--", "-e=1"},
      dir / "run.out", dir / "run.err", options);
  const auto started = [&] {
    std::vector<pid_t> pids;
    for (const auto& e : fs::directory_iterator(dir.path))
      if (e.path().filename().string().rfind("started.", 0) == 0)
        pids.push_back(std::stoi(e.path().filename().string().substr(8)));
    return pids;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (started().size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(started().size(), 2u) << running.err() << cluster.logs();
  running.signal(SIGTERM);
  const testsupport::Ending& end = running.wait(120);
  EXPECT_EQ(end.code, 128 + SIGTERM) << running.err();
  EXPECT_NE(running.err().find("stopped by signal 15"), std::string::npos) << running.err();
  // Cancelled tasks are ended by Slurm's own kill sequence; bounded poll.
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  const auto gone = [](pid_t pid) { return kill(pid, 0) != 0; };
  while (std::chrono::steady_clock::now() < deadline) {
    const auto pids = started();
    if (std::all_of(pids.begin(), pids.end(), gone)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (pid_t pid : started()) EXPECT_TRUE(gone(pid)) << pid << cluster.logs();
  EXPECT_EQ(sweep({"status", "s{}"}, dir.path).out, "points 2\ndone 0\nfailed 0\npending 2\npending points 0-1\n");

  const auto r = sweep({"run", "s{}", "--engine=slurm", "--", "-e=0.15"}, dir.path, 150);
  EXPECT_EQ(r.code, 0) << r.err << cluster.logs();
  EXPECT_EQ(sweep({"status", "s{}"}, dir.path).out, "points 2\ndone 2\nfailed 0\npending 0\n");
}

}  // namespace

namespace {

// The .sol files of a folder, one after another.
std::string solutions(const fs::path& dir) {
  std::string all;
  for (const auto& name : sweeptest::filesBelow(dir))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".sol") == 0) all += readFile(dir / name);
  return all;
}

// The solution of the point's scheme run once without a limit.
std::string uninterruptedSolution(const fs::path& pointDir, const std::vector<std::string>& solverArgs) {
  TempDir single;
  fs::copy_file(pointDir / "scheme.xml", single / "scheme.xml");
  std::vector<std::string> argv = {FLEXON_MODEL_BIN};
  argv.insert(argv.end(), solverArgs.begin(), solverArgs.end());
  argv.push_back("scheme.xml");
  EXPECT_EQ(sweeptest::run(argv, single.path).code, 0);
  return solutions(single.path);
}

bool holdsCheckpoint(const fs::path& pointDir) {
  for (const auto& name : sweeptest::filesBelow(pointDir))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".chk") == 0) return true;
  return false;
}

class SlurmTimeLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cluster.up) << cluster.failure;
    writeFile(dir / "chain.xml", sweeptest::kChainTemplate);
    writeFile(dir / "one.csv", "f,k\n2,4\n");
    ASSERT_EQ(sweep({"plan", "chain.xml", "one.csv", "--out", "s"}, dir.path).code, 0);
  }
  std::string taskLogs() const {
    std::string all;
    for (const auto& name : sweeptest::filesBelow(dir / "s/slurm"))
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0) all += readFile(dir / "s/slurm" / name);
    return all;
  }
  // What a finished point shows: done, resumed, and the files of a run that was never stopped.
  void expectResumedToTheEnd(const std::vector<std::string>& solverArgs) {
    EXPECT_EQ(sweep({"status", "s"}, dir.path).out,
              "points 1\ndone 1\nfailed 0\npending 0\nresumed point 0 (points/0000)\n")
        << taskLogs() << cluster.logs();
    const std::string want = uninterruptedSolution(dir / "s/points/0000", solverArgs);
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(solutions(dir / "s/points/0000") == want);
    EXPECT_FALSE(holdsCheckpoint(dir / "s/points/0000"));
  }

  sweeptest::SlurmCluster cluster;
  TempDir dir;
};

// The solver's own --walltime stops the point (exit code 9) after about a second and a half of each run; its
// task is requeued and goes on from the checkpoint until the point is done, all within one sbatch --wait.
TEST_F(SlurmTimeLimit, aPointStoppedByItsWallTimeIsRequeuedUntilDone) {
  // Some 400 000 steps: seconds of the solver, so several runs of two seconds.
  const auto r = sweep({"run", "s", "--engine=slurm", "--partition", cluster.kPartition, "--time=00:05:00", "--",
                        "-e=6000", "--walltime=00:00:02"},
                       dir.path, 240);
  EXPECT_EQ(r.code, 0) << r.err << taskLogs() << cluster.logs();
  EXPECT_NE(r.err.find("1 done, 0 failed, 0 pending of 1 points"), std::string::npos) << r.err;
  const std::string logs = taskLogs();
  EXPECT_NE(logs.find("point 0: stopped by its time limit after"), std::string::npos) << logs;
  EXPECT_NE(logs.find("requeued to go on from its checkpoint"), std::string::npos) << logs;
  EXPECT_NE(logs.find("point 0: done (exit 0"), std::string::npos) << logs;
  expectResumedToTheEnd({"-e=6000"});
}

// Slurm's warning before the time limit (--signal=B:USR1, sent here by scancel as Slurm sends it) stops the solver
// with a checkpoint and requeues the task. Without a checkpoint to go on from, the point is not requeued: it
// fails, and the next run starts it afresh.
TEST_F(SlurmTimeLimit, aWarnedPointGoesOnFromItsCheckpointAndOneWithoutIsNotRequeued) {
  // Some 500 000 steps: seconds, long enough to be warned while it runs.
  const std::vector<std::string> solver = {"-e=8000"};
  const auto warnOnce = [&](const std::vector<std::string>& runArgs, const std::string& marker) {
    std::vector<std::string> argv = {FLEXON_SWEEP_BIN};
    argv.insert(argv.end(), runArgs.begin(), runArgs.end());
    argv.push_back("--");
    argv.insert(argv.end(), solver.begin(), solver.end());
    testsupport::RunOptions options;
    options.ownProcessGroup = true;
    testsupport::Child running(dir.path, argv, dir / "run.out", dir / "run.err", options);
    // Warned once the solver has written what shows it is under way: its start checkpoint, or its solution.
    const auto underWay = [&] {
      for (const auto& name : sweeptest::filesBelow(dir / "s/points/0000"))
        if (name.size() > marker.size() && name.compare(name.size() - marker.size(), marker.size(), marker) == 0)
          return true;
      return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!underWay() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(underWay()) << running.err() << cluster.logs();
    EXPECT_EQ(sweeptest::run({"scancel", "--batch", "--signal=USR1", "--name=flexon-sweep"}, dir.path, 30).code, 0);
    const testsupport::Ending end = running.wait(200);
    return std::make_pair(end, running.err());
  };

  // No --time: the solver has no --walltime, so it writes no checkpoint when it is stopped.
  auto ran = warnOnce({"run", "s", "--engine=slurm"}, ".sol");
  EXPECT_EQ(ran.first.code, 1) << ran.second << taskLogs();
  EXPECT_EQ(sweep({"status", "s"}, dir.path).out,
            "points 1\ndone 0\nfailed 1\npending 0\nfailed point 0 (points/0000, exit code 143)\n")
      << taskLogs();
  EXPECT_NE(taskLogs().find("stopped by its time limit after"), std::string::npos) << taskLogs();
  EXPECT_NE(taskLogs().find("without a checkpoint; not requeued"), std::string::npos) << taskLogs();

  // With --time, the solver's --walltime (the limit less the warning's lead) makes it write one at the start.
  ran = warnOnce({"run", "s", "--engine=slurm", "--time=00:05:00"}, ".chk");
  EXPECT_EQ(ran.first.code, 0) << ran.second << taskLogs() << cluster.logs();
  EXPECT_NE(taskLogs().find("requeued to go on from its checkpoint"), std::string::npos) << taskLogs();
  expectResumedToTheEnd(solver);
}

}  // namespace
