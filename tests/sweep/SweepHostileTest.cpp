// flexon-sweep against hostile input and rough handling, on the real GNU parallel: names that GNU parallel would
// read as replacement strings or Perl, a second run beside a running one, a run or a plan stopped by a signal,
// a torn job log, and a solver that prints without end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "Csv.h"
#include "Run.h"
#include "SolverLog.h"
#include "SweepDir.h"
#include "SweepTestSupport.h"

namespace {

namespace fs = sweeptest::fs;
using sweeptest::filesBelow;
using sweeptest::readFile;
using sweeptest::sweep;
using sweeptest::TempDir;
using sweeptest::writeFile;

// Any file of that name below `dir`: what a command run from a name would leave behind.
bool anyFileNamed(const fs::path& dir, const std::string& name) {
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.path().filename() == name) return true;
  return false;
}

// Bounded wait for `done()`, polled.
template <typename Done>
bool within(double seconds, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Gone, or a zombie that only waits to be reaped.
bool ended(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return stat.empty() || (paren != std::string::npos && stat.compare(paren + 1, 3, " Z ") == 0);
}

// The points' solvers as started by this fixture's stand-in for flexon-model.
std::vector<pid_t> startedSolvers(const fs::path& dir) {
  std::vector<pid_t> pids;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind("started.", 0) == 0)
      pids.push_back(std::stoi(entry.path().filename().string().substr(8)));
  return pids;
}

std::string csvText(const std::vector<std::vector<std::string>>& rows) {
  std::string text;
  for (const auto& row : rows) text += sweep::csvLine(row);
  return text;
}

// A sweep of the three-node chain (point 1 fails in diagram mode), and a stand-in for flexon-model that marks its
// start with a file named after its process and waits for the test to open the gate before it runs the solver.
class SweepHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "chain.xml", sweeptest::kChainTemplate);
    writeFile(dir / "points.csv", sweeptest::kChainPoints);
    const std::string d = dir.path.string();
    writeFile(gated, "#!/bin/sh\n: > '" + d + "/started.'$$\nwhile [ ! -e '" + d +
                         "/gate' ]; do sleep 0.02; done\nexec '" FLEXON_MODEL_BIN "' \"$@\"\n");
    chmod(gated.c_str(), 0755);
  }
  void openGate() { writeFile(dir / "gate", ""); }
  std::vector<std::string> gatedRun(const std::string& jobs) const {
    return {"run", "s", "--jobs", jobs, "--model", gated.string(), "--mode=diagram", "--", "-df=0.5", "-eps=1e-5"};
  }
  // The run in the background, in a process group of its own as from a shell.
  std::unique_ptr<testsupport::Child> startRun(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {FLEXON_SWEEP_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::RunOptions options;
    options.ownProcessGroup = true;
    return std::make_unique<testsupport::Child>(dir.path, argv, dir / "run.out", dir / "run.err", options);
  }

  TempDir dir;
  fs::path gated = dir / "gated-model";
};

struct HostileName {
  const char* name;
  const char* text;
};

void PrintTo(const HostileName& c, std::ostream* os) { *os << c.name; }

// GNU parallel's replacement strings and Perl expressions, positional ones like those of our own template, and
// the shell's syntax.
const HostileName kHostileNames[] = {
    {"argument", "{}"},
    {"withoutExtension", "{.}"},
    {"baseName", "{/}"},
    {"directory", "{//}"},
    {"jobNumber", "{#}"},
    {"slotNumber", "{%}"},
    {"positional", "{1} {2} {4}"},
    {"perl", "{=system(\"touch\",\"PWNED\")=}"},
    {"perlWithSpaces", "{= $_=`touch PWNED` =}"},
    {"commandSubstitution", "$(touch PWNED)"},
    {"backquotes", "`touch PWNED`"},
    {"semicolon", "a; touch PWNED"},
    {"quotes", "it's \"q\" ''"},
    {"lineBreak", "two\nlines {}"},
};

class HostileNames : public ::testing::TestWithParam<HostileName> {};

// The folder's name and a label's value reach the points as they are, nothing is run from them, and a parameter
// of such a name is refused before anything is made.
TEST_P(HostileNames, runAsPlainWords) {
  TempDir dir;
  const std::string text = GetParam().text;
  writeFile(dir / "chain.xml", sweeptest::kChainTemplate);
  writeFile(dir / "points.csv", csvText({{"f", "k", "label"}, {"1", "2", text}, {"2", "4", text + text}}));
  const std::string name = "s" + text;
  auto r = sweep({"plan", "chain.xml", "points.csv", "--out", name}, dir.path);
  ASSERT_EQ(r.code, 0) << r.err;
  // Through an ssh login file of this machine too, a file of such a name.
  std::string hosts = "hosts" + text;
  std::replace(hosts.begin(), hosts.end(), '/', '_');
  writeFile(dir / hosts, ":\n");
  r = sweep({"run", name, "--sshloginfile", hosts, "--", "-e=0.15"}, dir.path);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("2 done, 0 failed, 0 pending of 2 points"), std::string::npos) << r.err;
  r = sweep({"run", name, "--", "-e=0.15"}, dir.path);
  EXPECT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(sweep({"collect", name, "--out", "summary.csv"}, dir.path).code, 0);
  sweep::CsvTable summary;
  std::string error;
  ASSERT_TRUE(sweep::parseCsv(readFile(dir / "summary.csv"), summary, error)) << error;
  ASSERT_EQ(summary.rows.size(), 2u);
  EXPECT_EQ(summary.rows[0][3], text);
  EXPECT_EQ(summary.rows[1][3], text + text);
  EXPECT_EQ(summary.rows[1][4], "done");

  writeFile(dir / "named.csv", csvText({{"f", "k", text}, {"1", "2", "3"}}));
  r = sweep({"plan", "chain.xml", "named.csv", "--out", "named"}, dir.path);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("is not a name"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "named"));
  EXPECT_FALSE(anyFileNamed(dir.path, "PWNED"));
}

INSTANTIATE_TEST_SUITE_P(Table, HostileNames, ::testing::ValuesIn(kHostileNames),
                         [](const auto& i) { return std::string(i.param.name); });

// A second run while one holds the sweep is refused, and a refused run, whatever it asks for, writes nothing the
// running one's points read: they all run as the first run said.
TEST_F(SweepHostile, runningSweepKeepsItsConfiguration) {
  ASSERT_EQ(sweep({"plan", "chain.xml", "points.csv", "--out", "s"}, dir.path).code, 0);
  auto first = startRun(gatedRun("1"));
  ASSERT_TRUE(within(60, [&] { return !startedSolvers(dir.path).empty(); })) << first->err();
  const std::string runConf = readFile(dir / "s/run.conf");

  auto r = sweep({"run", "s", "--engine=slurm", "--partition=a;b", "--mode=animation", "--", "-e=0.004"}, dir.path);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("'a;b' is not a Slurm partition"), std::string::npos) << r.err;
  r = sweep({"run", "s", "--mode=animation", "--", "-e=0.004"}, dir.path);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("another run of this sweep is in progress (started by process "), std::string::npos) << r.err;
  EXPECT_EQ(readFile(dir / "s/run.conf"), runConf);
  EXPECT_NE(runConf.find("mode diagram\n"), std::string::npos) << runConf;

  openGate();
  const testsupport::Ending& end = first->wait(120);
  EXPECT_EQ(end.code, 1) << first->err();
  EXPECT_NE(first->err().find("2 done, 1 failed, 0 pending of 3 points"), std::string::npos) << first->err();
  for (const char* point : {"0000", "0001", "0002"})
    EXPECT_NE(readFile(dir / "s/points" / point / "result.txt").find("\nmode diagram\n"), std::string::npos) << point;
  // With the first run over, the sweep is free again.
  r = sweep(gatedRun("1"), dir.path);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("2 done, 1 failed"), std::string::npos) << r.err;
}

class StopSignal : public SweepHostile, public ::testing::WithParamInterface<int> {};

// A signal to run's process alone stops GNU parallel and the points' solvers, and leaves them pending; the
// sweep is free for the next run, which runs them.
TEST_P(StopSignal, stopsTheEngineAndItsPoints) {
  ASSERT_EQ(sweep({"plan", "chain.xml", "points.csv", "--out", "s"}, dir.path).code, 0);
  auto running = startRun(gatedRun("2"));
  ASSERT_TRUE(within(60, [&] { return startedSolvers(dir.path).size() == 2; })) << running->err();
  running->signal(GetParam());
  const testsupport::Ending& end = running->wait(60);
  EXPECT_FALSE(end.timedOut);
  EXPECT_EQ(end.code, 128 + GetParam()) << running->err();
  EXPECT_NE(running->err().find("stopped by signal " + std::to_string(GetParam())), std::string::npos)
      << running->err();
  for (pid_t pid : startedSolvers(dir.path)) EXPECT_TRUE(within(10, [&] { return ended(pid); })) << pid;
  EXPECT_EQ(sweep({"status", "s"}, dir.path).out, "points 3\ndone 0\nfailed 0\npending 3\npending points 0-2\n");

  openGate();
  const auto r = sweep(gatedRun("2"), dir.path);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("2 done, 1 failed, 0 pending of 3 points"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& i) { return std::string(sigabbrev_np(i.param)); });

// A job log cut inside a line (a run killed while parallel wrote it) would make every later run fail; the torn
// line is dropped and its point runs again.
TEST_F(SweepHostile, tornJobLogRepaired) {
  ASSERT_EQ(sweep({"plan", "chain.xml", "points.csv", "--out", "s"}, dir.path).code, 0);
  openGate();
  ASSERT_EQ(sweep(gatedRun("1"), dir.path).code, 1);
  const fs::path log = dir / "s/parallel.joblog";
  std::string text = readFile(log);
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  writeFile(log, text.substr(0, text.size() - 20));
  std::string scheme = readFile(dir / "s/points/0001/scheme.xml");
  scheme.replace(scheme.find("\"0 0 0\""), 7, "\"1.5 0 0\"");
  writeFile(dir / "s/points/0001/scheme.xml", scheme);
  const auto r = sweep(gatedRun("1"), dir.path);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("dropped 1 torn line(s) of parallel.joblog"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("3 done, 0 failed, 0 pending of 3 points"), std::string::npos) << r.err;
  text = readFile(log);
  EXPECT_EQ(text.back(), '\n');
}

struct JobLogCase {
  const char* name;
  std::string text;
  size_t dropped;
  std::string kept;  // what the file holds afterwards; "-" when it is removed
};

void PrintTo(const JobLogCase& c, std::ostream* os) { *os << c.name; }

const std::string kHeader = "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n";
const std::string kLine1 = "1\t:\t1798283079.788\t     0.002\t0\t2\t0\t0\t/x exec '/a b' 0 --run r\n";
const std::string kLine2 = "2\t:\t1798283079.791\t     0.005\t0\t2\t3\t0\t/x exec '/a\tb' 1 --run r\n";

const JobLogCase kJobLogs[] = {
    {"whole", kHeader + kLine1 + kLine2, 0, kHeader + kLine1 + kLine2},
    {"lastLineCut", kHeader + kLine1 + kLine2.substr(0, 20), 1, kHeader + kLine1},
    {"linesRunTogether", kHeader + kLine1.substr(0, 25) + kLine2 + kLine1, 1, kHeader + kLine1},
    {"fieldNotANumber", kHeader + "1\t:\tx\t0\t0\t2\t0\t0\tcmd\n" + kLine2, 1, kHeader + kLine2},
    {"headerCut", kHeader.substr(0, 10), 1, "-"},
    {"empty", "", 0, ""},
};

class JobLogRepair : public ::testing::TestWithParam<JobLogCase> {};

TEST_P(JobLogRepair, keepsWholeLines) {
  TempDir dir;
  const fs::path log = dir / "parallel.joblog";
  writeFile(log, GetParam().text);
  std::string error;
  EXPECT_EQ(sweep::repairJobLog(log.string(), error), GetParam().dropped);
  EXPECT_EQ(error, "");
  if (GetParam().kept == "-")
    EXPECT_FALSE(fs::exists(log));
  else
    EXPECT_EQ(readFile(log), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Table, JobLogRepair, ::testing::ValuesIn(kJobLogs),
                         [](const auto& i) { return std::string(i.param.name); });

// A stop signal during a plan removes its hidden temporary folder: nothing is left beside --out.
TEST_F(SweepHostile, stoppedPlanLeavesNothing) {
  testsupport::RunOptions options;
  options.ownProcessGroup = true;
  testsupport::Child plan(dir.path,
                          {FLEXON_SWEEP_BIN, "plan", "chain.xml", "--grid", "f=1:2:80", "k=1:2:80", "--out", "big"},
                          dir / "plan.out", dir / "plan.err", options);
  ASSERT_TRUE(within(60, [&] {
    for (const auto& entry : fs::directory_iterator(dir.path))
      if (entry.path().filename().string().rfind(".big.plan-", 0) == 0 && fs::exists(entry.path() / "points/0001"))
        return true;
    return false;
  }));
  plan.signal(SIGTERM);
  const testsupport::Ending& end = plan.wait(60);
  EXPECT_EQ(end.code, 128 + SIGTERM) << plan.err();
  EXPECT_NE(plan.err().find("stopped by signal 15; nothing was made"), std::string::npos) << plan.err();
  for (const auto& entry : fs::directory_iterator(dir.path))
    EXPECT_EQ(entry.path().filename().string().find(".big"), std::string::npos) << entry.path();
  EXPECT_FALSE(fs::exists(dir / "big"));
}

// A solver that prints without end (a diagram run without --logstate prints a line per step) leaves a log of its
// last lines and a count; a line without end is shortened.
TEST_F(SweepHostile, solverLogBounded) {
  const fs::path loud = dir / "loud-model";
  writeFile(loud,
            "#!/bin/sh\nyes 'a step of the solver' | head -n 300000\nhead -c 100000 /dev/zero | tr '\\0' x\n"
            "echo\nexec '" FLEXON_MODEL_BIN "' \"$@\"\n");
  chmod(loud.c_str(), 0755);
  writeFile(dir / "points.csv", "f,k\n1,2\n");
  ASSERT_EQ(sweep({"plan", "chain.xml", "points.csv", "--out", "s"}, dir.path).code, 0);
  const auto r = sweep({"run", "s", "--model", loud.string(), "--", "-e=0.15"}, dir.path);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string log = readFile(dir / "s/points/0000/solver.log");
  const size_t lines = static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
  EXPECT_EQ(lines, sweep::SolverLog::kLines + 1);
  EXPECT_LT(log.size(), 100000u);
  EXPECT_EQ(log.rfind("[flexon-sweep: the solver printed ", 0), 0u) << log.substr(0, 200);
  EXPECT_NE(log.find(", lines longer than 4096 bytes are shortened]\n"), std::string::npos) << log.substr(0, 200);
  EXPECT_NE(log.find(std::string(4096, 'x') + " [95904 more bytes left out]\n"), std::string::npos);
  // The solver's own last words are kept: its last line on standard output and the file it wrote.
  fs::copy_file(dir / "s/points/0000/scheme.xml", dir / "single.xml");
  const std::string single = sweeptest::run({FLEXON_MODEL_BIN, "-e=0.15", "single.xml"}, dir.path).out;
  const std::string lastLine = single.substr(single.rfind('\n', single.size() - 2) + 1);
  // The two streams reach the log each in its order, not in one order between them.
  ASSERT_GT(log.size(), 2u);
  const size_t second = log.rfind('\n', log.size() - 2);
  const size_t first = log.rfind('\n', second - 1);
  ASSERT_NE(first, std::string::npos);
  std::string a = log.substr(first + 1, second - first), b = log.substr(second + 1);
  if (a.rfind("wrote ", 0) == 0) std::swap(a, b);
  EXPECT_EQ(a, lastLine);
  EXPECT_EQ(b.rfind("wrote ", 0), 0u) << b;
}

struct LogCase {
  const char* name;
  std::vector<std::string> pieces;
  std::string expected;  // "": the pieces joined
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

const LogCase kLogs[] = {
    {"shortIsKeptAsItIs", {"a\nb", "c\n", "no end"}, ""},
    {"empty", {}, ""},
    {"longLineShortened",
     {std::string(5000, 'y') + "\nok\n"},
     "[flexon-sweep: the solver printed 2 lines; all are kept, lines longer than 4096 bytes are shortened]\n" +
         std::string(4096, 'y') + " [904 more bytes left out]\nok\n"},
};

class SolverLogCases : public ::testing::TestWithParam<LogCase> {};

TEST_P(SolverLogCases, keepsWhatItShould) {
  sweep::SolverLog log;
  std::string joined;
  for (const auto& p : GetParam().pieces) {
    log.add(p);
    joined += p;
  }
  EXPECT_EQ(log.text(), GetParam().expected.empty() ? joined : GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SolverLogCases, ::testing::ValuesIn(kLogs),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(SolverLog, keepsTheLastLinesAndCountsTheRest) {
  sweep::SolverLog log;
  for (size_t i = 0; i < 2500; ++i) log.add(std::to_string(i) + "\n");
  const std::string text = log.text();
  EXPECT_EQ(text.rfind("[flexon-sweep: the solver printed 2500 lines; the first 1500 are left out]\n1500\n", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 5), "2499\n");
}

// The sweep's files are written through a symbolic link to the file it names (the link stays), and straight
// into a FIFO, which stays a pipe.
TEST(SweepFiles, writtenThroughLinksAndIntoPipes) {
  TempDir dir;
  fs::create_symlink("real.csv", dir.path / "link.csv");
  ASSERT_TRUE(sweep::writeTextAtomically(dir.path / "link.csv", "a,b\n"));
  EXPECT_TRUE(fs::is_symlink(dir.path / "link.csv"));
  EXPECT_EQ(readFile(dir.path / "real.csv"), "a,b\n");
  EXPECT_EQ(filesBelow(dir.path).size(), 2u) << "no temporary file is left";

  ASSERT_EQ(mkfifo((dir.path / "pipe").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = readFile(dir.path / "pipe"); });
  const bool written = sweep::writeTextAtomically(dir.path / "pipe", "x\n");
  reader.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(received, "x\n");
  EXPECT_TRUE(fs::is_fifo(dir.path / "pipe"));
}

}  // namespace
