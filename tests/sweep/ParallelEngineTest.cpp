// flexon-sweep run on the real GNU parallel: a failing point, resuming re-runs, and the summary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SweepCheck.h"
#include "SweepTestSupport.h"

namespace {

namespace fs = sweeptest::fs;
using sweeptest::readFile;
using sweeptest::sweep;
using sweeptest::TempDir;
using sweeptest::writeFile;

size_t lineCount(const fs::path& p) {
  const std::string text = readFile(p);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Everything a finished point holds, so a re-run that touched it shows.
std::string pointSnapshot(const fs::path& dir) {
  std::string all;
  for (const auto& name : sweeptest::filesBelow(dir)) all += name + ":" + readFile(dir / name) + "\n";
  return all;
}

class ParallelEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "chain.xml", sweeptest::kChainTemplate);
    writeFile(dir / "points.csv", sweeptest::kChainPoints);
  }
  std::vector<std::string> runArgs(const std::string& sweepDir) const {
    std::vector<std::string> args = {"run", sweepDir, "--engine=parallel", "--jobs", "2"};
    args.insert(args.end(), sweeptest::kDiagramRun.begin(), sweeptest::kDiagramRun.end());
    return args;
  }
  TempDir dir;
};

TEST_F(ParallelEngine, failingPointThenResumingRuns) {
  // Quotes, spaces and shell syntax in the folder's name reach our program as one word.
  const std::string name = "sweep 'one' $(x) \"two\"";
  ASSERT_EQ(sweep({"plan", "chain.xml", "points.csv", "--out", name}, dir.path).code, 0);
  const fs::path s = dir / name;

  auto r = sweep(runArgs(name), dir.path);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("point 1: failed (exit 3"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 done, 1 failed, 0 pending of 3 points"), std::string::npos) << r.err;
  r = sweep({"status", name}, dir.path);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "points 3\ndone 2\nfailed 1\npending 0\nfailed point 1 (points/0001, exit code 3)\n");
  EXPECT_NE(readFile(s / "points/0001/solver.log").find("non-zero grip force"), std::string::npos);
  EXPECT_EQ(lineCount(s / "parallel.joblog"), 4u);  // header and three jobs
  const std::string done0 = pointSnapshot(s / "points/0000"), done2 = pointSnapshot(s / "points/0002");

  // Again unchanged: only the failed point runs, and fails again.
  r = sweep(runArgs(name), dir.path);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(lineCount(s / "parallel.joblog"), 5u);
  EXPECT_EQ(r.err.find("point 0:"), std::string::npos) << r.err;
  EXPECT_EQ(pointSnapshot(s / "points/0000"), done0);
  EXPECT_EQ(pointSnapshot(s / "points/0002"), done2);

  // Mended by hand, the point runs and the sweep is done; the finished points stay as they were.
  std::string scheme = readFile(s / "points/0001/scheme.xml");
  scheme.replace(scheme.find("\"0 0 0\""), 7, "\"1.5 0 0\"");
  writeFile(s / "points/0001/scheme.xml", scheme);
  r = sweep(runArgs(name), dir.path);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("3 done, 0 failed, 0 pending of 3 points"), std::string::npos) << r.err;
  EXPECT_EQ(pointSnapshot(s / "points/0000"), done0);
  EXPECT_EQ(pointSnapshot(s / "points/0002"), done2);
  EXPECT_EQ(sweep({"status", name}, dir.path).out, "points 3\ndone 3\nfailed 0\npending 0\n");
  // The failed run's log and outputs were replaced, not added to.
  EXPECT_EQ(readFile(s / "points/0001/solver.log").find("non-zero grip force"), std::string::npos);

  // A finished sweep runs nothing.
  r = sweep(runArgs(name), dir.path);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(lineCount(s / "parallel.joblog"), 6u);

  ASSERT_EQ(sweep({"collect", name, "--out", "summary.csv"}, dir.path).code, 0);
  sweeptest::expectSummaryMatchesSingleRuns(s, dir / "summary.csv", {"diagram", "-df=0.5", "-eps=1e-5"},
                                            {".grm", ".sta"}, true);
  ASSERT_EQ(sweep({"collect", name, "--out", "bare.csv", "--no-fit"}, dir.path).code, 0);
  EXPECT_EQ(readFile(dir / "bare.csv").substr(0, readFile(dir / "bare.csv").find('\n')),
            "point,f,k,status,exit_code,wall_time,outputs,final_force,final_strain");
}

TEST_F(ParallelEngine, animationRunsAndTheirSummary) {
  writeFile(dir / "points.csv", "f,k\n1,2\n0,5\n");
  ASSERT_EQ(sweep({"plan", "chain.xml", "points.csv", "--out", "a"}, dir.path).code, 0);
  const auto r = sweep({"run", "a", "--", "-e=0.15", "--nodecoords"}, dir.path);
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(sweep({"collect", "a", "--out", "a.csv"}, dir.path).code, 0);
  sweeptest::expectSummaryMatchesSingleRuns(dir / "a", dir / "a.csv", {"animation", "-e=0.15", "--nodecoords"},
                                            {".sol", "_finish.layout", "_start.layout"}, false);
}

// An ssh login file naming only this machine (":") takes the same path as remote hosts, without ssh.
TEST_F(ParallelEngine, sshLoginFileOfThisMachine) {
  ASSERT_EQ(sweep({"plan", "chain.xml", "points.csv", "--out", "h"}, dir.path).code, 0);
  writeFile(dir / "hosts", "2/:\n");
  std::vector<std::string> args = {"run", "h", "--sshloginfile", "hosts"};
  args.insert(args.end(), sweeptest::kDiagramRun.begin(), sweeptest::kDiagramRun.end());
  const auto r = sweep(args, dir.path);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("2 done, 1 failed, 0 pending of 3 points"), std::string::npos) << r.err;
  EXPECT_NE(readFile(dir / "h/parallel.joblog").find("\t:\t"), std::string::npos);
}

TEST_F(ParallelEngine, pendingPointsInTheSummaryAndTheStatus) {
  ASSERT_EQ(sweep({"plan", "chain.xml", "points.csv", "--out", "p"}, dir.path).code, 0);
  auto r = sweep({"status", "p"}, dir.path);
  EXPECT_EQ(r.out, "points 3\ndone 0\nfailed 0\npending 3\npending points 0-2\n");
  ASSERT_EQ(sweep({"collect", "p", "--out", "p.csv"}, dir.path).code, 0);
  EXPECT_EQ(readFile(dir / "p.csv"),
            "point,f,k,status,exit_code,wall_time,outputs\n0,2,4,pending,,,\n1,0,4,pending,,,\n2,1,8,pending,,,\n");
}

struct RunRefusal {
  const char* name;
  std::vector<std::string> args;
  const char* messagePart;
};

void PrintTo(const RunRefusal& c, std::ostream* os) { *os << c.name; }

const RunRefusal kRunRefusals[] = {
    {"unknownEngine", {"--engine=make"}, "--engine is parallel or slurm"},
    {"unknownMode", {"--mode=movie"}, "--mode is animation or diagram"},
    {"partitionWithSpace", {"--engine=slurm", "--partition", "a b"}, "is not a Slurm partition"},
    {"timeWithNewline", {"--engine=slurm", "--time", "1\n#SBATCH --x"}, "is not a Slurm"},
    {"memWithShellSyntax", {"--engine=slurm", "--mem", "$(id)"}, "is not a Slurm"},
    {"threadsAmongSolverOptions", {"--", "--threads=4"}, "as flexon-sweep run --threads N"},
    {"threadsZero", {"--threads", "0"}, "--threads is a count from 1 to 1024"},
    {"modelMissing", {"--model", "/nonexistent/flexon-model"}, "is not a program that can be run"},
    {"modelNotAProgram", {"--model", "."}, "is not a program that can be run"},
};

class RunRefusals : public ::testing::TestWithParam<RunRefusal> {};

TEST_P(RunRefusals, beforeAnyPointRuns) {
  TempDir dir;
  writeFile(dir / "chain.xml", sweeptest::kChainTemplate);
  writeFile(dir / "points.csv", "f,k\n1,2\n");
  ASSERT_EQ(sweep({"plan", "chain.xml", "points.csv", "--out", "s"}, dir.path).code, 0);
  std::vector<std::string> args = {"run", "s"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const auto r = sweep(args, dir.path);
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find(GetParam().messagePart), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "s/slurm"));
  EXPECT_FALSE(fs::exists(dir / "s/points/0000/result.txt"));
  EXPECT_NE(sweep({"status", "s"}, dir.path).out.find("done 0\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, RunRefusals, ::testing::ValuesIn(kRunRefusals),
                         [](const auto& i) { return std::string(i.param.name); });

// Each point's solver gets the threads the sweep gives it, ahead of the options, which are passed on as given.
TEST_F(ParallelEngine, solverCommandRecorded) {
  writeFile(dir / "points.csv", "f,k\n1,2\n");
  ASSERT_EQ(sweep({"plan", "chain.xml", "points.csv", "--out", "t"}, dir.path).code, 0);
  auto r = sweep({"run", "t", "--threads", "2", "--", "-e=0.15", "-d=0.015"}, dir.path);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readFile(dir / "t/run.conf"), "model " + std::string(FLEXON_MODEL_BIN) +
                                              "\nmode animation\narg --threads=2\narg -e=0.15\narg -d=0.015\n");
  EXPECT_EQ(readFile(dir / "t/points/0000/result.txt").rfind("exit_code 0\nwall_time ", 0), 0u);
}

// A second run of a point while one holds it (a resubmission of a running point) leaves the point alone.
TEST_F(ParallelEngine, pointRunningElsewhereIsLeftAlone) {
  writeFile(dir / "points.csv", "f,k\n1,2\n");
  ASSERT_EQ(sweep({"plan", "chain.xml", "points.csv", "--out", "l"}, dir.path).code, 0);
  ASSERT_EQ(sweep({"run", "l", "--", "-e=0.15"}, dir.path).code, 0);
  fs::remove(dir / "l/points/0000/result.txt");
  const std::string before = pointSnapshot(dir / "l/points/0000");
  const int held = open((dir / "l/points/0000/.lock").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const auto r = sweep({"exec", "l", "0"}, dir.path);
  EXPECT_EQ(r.code, 75);
  EXPECT_NE(r.err.find("point 0: is running elsewhere; left alone"), std::string::npos) << r.err;
  EXPECT_EQ(pointSnapshot(dir / "l/points/0000"), before);
  close(held);
  EXPECT_EQ(sweep({"exec", "l", "0"}, dir.path).code, 0);
  EXPECT_NE(sweep({"status", "l"}, dir.path).out.find("done 1\n"), std::string::npos);
}

TEST(SweepExec, refusesWhatIsNotAPointOfTheSweep) {
  TempDir dir;
  writeFile(dir / "chain.xml", sweeptest::kChainTemplate);
  writeFile(dir / "points.csv", "f,k\n1,2\n");
  ASSERT_EQ(sweep({"plan", "chain.xml", "points.csv", "--out", "s"}, dir.path).code, 0);
  for (const char* index : {"1", "-1", "x", "", "0 1", "99999999999999999999"})
    EXPECT_EQ(sweep({"exec", "s", index}, dir.path).code, 2) << index;
  EXPECT_EQ(sweep({"exec", "nowhere", "0"}, dir.path).code, 2);
  // Without a run's solver command the point is not started.
  EXPECT_EQ(sweep({"exec", "s", "0"}, dir.path).code, 2);
}

// A point stopped by its time limit (the solver's --walltime, exit code 9) is resumed from its checkpoint by the
// next run, GNU parallel's --resume-failed taking it up again, until it is done; its files end as those of a point
// that ran without a limit, and the status names it as resumed.
TEST_F(ParallelEngine, pointsStoppedByTheirTimeLimitAreResumedFromTheirCheckpoints) {
  writeFile(dir / "one.csv", "f,k\n2,4\n");
  ASSERT_EQ(sweep({"plan", "chain.xml", "one.csv", "--out", "free"}, dir.path).code, 0);
  ASSERT_EQ(sweep({"plan", "chain.xml", "one.csv", "--out", "limited"}, dir.path).code, 0);
  // Some 400 000 steps: seconds of the solver, which stops half a second or more before its limit.
  const std::vector<std::string> solver = {"--", "-e=6000", "--checkpoint-every=50000"};
  ASSERT_EQ(sweep({"run", "free", solver[0], solver[1], solver[2]}, dir.path).code, 0);
  sweeptest::Result r;
  int rounds = 0;
  for (; rounds < 60; ++rounds) {
    r = sweep({"run", "limited", solver[0], solver[1], solver[2], "--walltime=00:00:02"}, dir.path);
    if (r.code == 0) break;
    ASSERT_NE(r.err.find("point 0: failed (exit 9"), std::string::npos) << r.err;
  }
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_GT(rounds, 0) << "the point never reached its time limit";
  EXPECT_EQ(sweep({"status", "limited"}, dir.path).out,
            "points 1\ndone 1\nfailed 0\npending 0\nresumed point 0 (points/0000)\n");
  const auto solution = [](const fs::path& point) {
    std::string found;
    for (const auto& name : sweeptest::filesBelow(point))
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".sol") == 0) found += readFile(point / name);
    return found;
  };
  const std::string want = solution(dir / "free/points/0000");
  ASSERT_FALSE(want.empty());
  EXPECT_TRUE(solution(dir / "limited/points/0000") == want);
  // A finished point keeps no checkpoint.
  for (const auto& name : sweeptest::filesBelow(dir / "limited/points/0000"))
    EXPECT_EQ(name.find(".chk"), std::string::npos) << name;
}

}  // namespace
