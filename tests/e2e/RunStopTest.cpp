// Runs that must not end in silence: bad option values, divergence, stop signals, concurrent runs of one
// scheme, schemes too big for memory; and the help, version and progress lines.
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cmath>
#include <regex>

#include "CaseTable.h"
#include "E2eSupport.h"

using namespace e2e;

namespace {

// Every frame of a solution file is whole: `nodes` records of seven finite numbers each. Returns the number
// of frames, or -1 when one is cut or holds a number that is not finite.
int wholeFrames(const std::string& sol, size_t nodes) {
  const size_t first = sol.find("\n\nframe ");
  if (first == std::string::npos) return 0;
  std::istringstream in(sol.substr(first));
  std::string line;
  int frames = 0;
  size_t records = nodes;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line.rfind("frame ", 0) == 0) {
      if (records != nodes) return -1;
      records = 0;
      ++frames;
      continue;
    }
    std::istringstream fields(line);
    double v = 0;
    int count = 0;
    while (fields >> v) {
      if (!std::isfinite(v)) return -1;
      ++count;
    }
    if (count != 7 || !fields.eof()) return -1;
    ++records;
  }
  return records == nodes ? frames : -1;
}

// The header of a solution file of the three-node chain, whole.
const std::string kChain3Header = "node_count 3\norigin_node_count 3\n 0 1 2\nlink_count 2\n0 1\n1 2";

// The three-node chain pulled at node 2 and held at node 0, for diagram runs.
const char* kPulledChain3 = R"(<data>
  <nodes default-mass="1"><node>0 0 0</node><node>1 0 0</node><node>2 0 0</node></nodes>
  <links><link>0 1</link><link>1 2</link></links>
  <settings><use-extra-nodes>no</use-extra-nodes></settings>
  <force value="1 0 0"><node>2</node></force><fixed><node>0</node></fixed>
</data>)";

struct BadValueCase : testsupport::NamedCase {
  std::vector<std::string> args;
  std::string message;
};

using BadOptionValues = testsupport::CaseTable<BadValueCase>;

// Node 0 linked to nodes 1 to `links`, the links alternately into and out of it; the other nodes are free.
std::string star(int nodes, int links, const std::string& settings) {
  std::string scheme = "<data><nodes default-mass=\"1\"><node>0 0 0</node>";
  for (int i = 1; i < nodes; ++i) scheme += "<node>" + std::to_string(i) + " 1 0</node>";
  scheme += "</nodes><links>";
  for (int i = 1; i <= links; ++i)
    scheme += i % 2 ? "<link>" + std::to_string(i) + " 0</link>" : "<link>0 " + std::to_string(i) + "</link>";
  return scheme + "</links>" + settings + "</data>";
}

}  // namespace

TEST_P(BadOptionValues, areRefusedBeforeAnyFile) {
  const BadValueCase& c = GetParam();
  TempDir dir;
  writeFile(dir / "s.xml", kChain3);
  std::vector<std::string> args = c.args;
  args.push_back("s.xml");
  const RunResult r = dir.run(args);
  EXPECT_EQ(r.code, 4);
  EXPECT_NE(r.out.find("\n" + c.message + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(dir.files(), std::vector<std::string>{"s.xml"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadOptionValues,
    ::testing::Values(
        BadValueCase{"endTimeWord", {"-e=abc"}, "invalid value -e=abc: -e takes a number, written in full"},
        BadValueCase{"stepWithUnit", {"-d=1x"}, "invalid value -d=1x: -d takes a number, written in full"},
        BadValueCase{"startTimeEmpty", {"-s="}, "invalid value -s=: -s takes a number, written in full"},
        BadValueCase{"startTimeLeadingSpace", {"-s= 1"}, "invalid value -s= 1: -s takes a number, written in full"},
        BadValueCase{"memoryWord",
                     {"--max-memory=lots"},
                     "invalid value --max-memory=lots: --max-memory takes a number, written in full"},
        BadValueCase{"forceStepEmpty",
                     {"diagram", "-df=", "-eps=1e-3"},
                     "invalid value -df=: -df takes a number, written in full"},
        BadValueCase{"toleranceWithText",
                     {"diagram", "-df=0.5", "-eps=1e-3x"},
                     "invalid value -eps=1e-3x: -eps takes a number, written in full"},
        BadValueCase{"intervalNotWhole",
                     {"diagram", "-df=0.5", "-eps=1e-3", "--compare_step_interval=2.5"},
                     "invalid value --compare_step_interval=2.5: --compare_step_interval takes a whole number, "
                     "written in full"},
        BadValueCase{"factorThatDoesNotGrow",
                     {"diagram", "-df=0.5", "-eps=1e-3", "--force-factor=1"},
                     "invalid --force-factor=1: the levels must grow, so it must be above 1"},
        BadValueCase{"unknownRestMode",
                     {"diagram", "-df=0.5", "-eps=1e-3", "--rest=soon"},
                     "invalid --rest=soon: it must be strain, equilibrium or minimize"},
        BadValueCase{"negativeRestTolerance",
                     {"diagram", "-df=0.5", "-eps=1e-3", "--rest-force=-1"},
                     "invalid rest tolerance --rest-force=-1 --rest-speed=0.0001: both must be positive numbers"},
        // what a run would once accept and then write steps until killed, or bound nothing
        BadValueCase{"spanBeyondCounting",
                     {"-e=1e308"},
                     "invalid times -s=0 -e=1e+308 -d=0.015: the run would write more frames than can be counted"},
        BadValueCase{"memoryBoundZero",
                     {"--max-memory=0"},
                     "invalid --max-memory=0: the bound must be a positive number of megabytes"},
        BadValueCase{"memoryBoundNegative",
                     {"--max-memory=-1"},
                     "invalid --max-memory=-1: the bound must be a positive number of megabytes"},
        BadValueCase{"levelStepsNotWhole",
                     {"diagram", "-df=0.5", "-eps=1e-3", "--max-level-steps=1.5"},
                     "invalid --max-level-steps=1.5: it must be a whole number, 0 or more"},
        // the checkpoint and restart options
        BadValueCase{"checkpointEveryNegative",
                     {"--checkpoint-every=-1"},
                     "invalid --checkpoint-every=-1: it must be 0 (off) or more steps"},
        BadValueCase{"wallTimeWithoutHours",
                     {"--walltime=1:00"},
                     "invalid --walltime=1:00: it must be HH:MM:SS, more than no time"},
        BadValueCase{"wallTimeZero",
                     {"--walltime=00:00:00"},
                     "invalid --walltime=00:00:00: it must be HH:MM:SS, more than no time"},
        BadValueCase{"wallTimeMinutesPastAnHour",
                     {"--walltime=00:61:00"},
                     "invalid --walltime=00:61:00: it must be HH:MM:SS, more than no time"},
        BadValueCase{"restartFromASolution",
                     {"--restart=run.sol"},
                     "invalid --restart=run.sol: it names a checkpoint file, BASE.chk"},
        BadValueCase{"checkpointOfAMinimizedDiagram",
                     {"diagram", "-df=0.5", "-eps=0", "--rest=minimize", "--checkpoint-every=10"},
                     "--checkpoint-every, --walltime and --restart take a diagram integrated to rest, not "
                     "--rest=minimize"}),
    testsupport::caseName);

// A step or a force step so small that its frames or rests would pass the free disk is refused with both figures.
TEST(RunStop, outputBeyondTheFreeDiskIsRefused) {
  TempDir dir;
  writeFile(dir / "s.xml", kPulledChain3);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-d=1e-300", "s.xml"}, {"diagram", "-df=1e-300", "-eps=1e-3", "s.xml"}}) {
    const RunResult r = dir.run(args);
    EXPECT_EQ(r.code, 4);
    EXPECT_TRUE(std::regex_search(r.out, std::regex("the run would write [0-9.e+]+ (frames|rests) of about [0-9.]+ kB, "
                                                    "[0-9.e+]+ GB in all, more than the [0-9.]+ [kMG]B free on the "
                                                    "disk of \\.\n")))
        << r.out;
  }
  EXPECT_EQ(dir.files(), std::vector<std::string>{"s.xml"});
}

// Both steppers find the divergence after the same step, at the same node, and keep the same frames.
TEST(RunStop, divergingAnimationKeepsEveryWholeFrameBeforeIt) {
  std::string messages[2], solutions[2];
  const char* const steppers[] = {"--stepper=flexon", "--stepper=gsl"};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(steppers[k]);
    TempDir dir;
    fs::copy_file(fs::path(FLEXON_SOURCE_DIR) / "examples/chain.xml", dir / "chain.xml");
    const RunResult r = dir.run({steppers[k], "-d=10", "-e=100000", "chain.xml"});
    EXPECT_EQ(r.code, 6);
    std::smatch m;
    EXPECT_TRUE(std::regex_search(r.out, m,
                                  std::regex("\nthe run diverged: after the step from t=\\d+ node \\d+ has a "
                                             "position or velocity that is not a finite number; the output "
                                             "before it is kept in chain.xml_[0-9._-]+\\.sol")))
        << r.out.substr(r.out.size() > 1000 ? r.out.size() - 1000 : 0);
    messages[k] = std::regex_replace(m.str(), std::regex("chain.xml_[0-9._-]+"), "");
    const auto sol = dir.filesEndingWith(".sol");
    ASSERT_EQ(sol.size(), 1u);
    solutions[k] = readFile(dir / sol[0]);
    const size_t nodes = std::stoul(solutions[k].substr(solutions[k].find("node_count ") + 11));
    EXPECT_GT(wholeFrames(solutions[k], nodes), 0);
  }
  EXPECT_EQ(messages[0], messages[1]);
  EXPECT_EQ(solutions[0], solutions[1]);
}

// The run is told to stop once its solution file exists (the handlers are in place long before), when the
// header may still wait in memory; it stops after the current step with the header and every frame whole.
TEST(RunStop, signalEarlyKeepsTheHeaderAndStopsWhole) {
  TempDir dir;
  writeFile(dir / "s.xml", kChain3);
  Spawned run(dir.path, {"-e=1e4", "s.xml"}, "run");
  ASSERT_TRUE(waitUntil([&] { return !dir.filesEndingWith(".sol").empty(); }, 60));
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(60), 128 + SIGTERM);
  const std::string sol = readFile(dir / dir.filesEndingWith(".sol")[0]);
  EXPECT_EQ(sol.rfind("start_time 0\nend_time 10000\nstep 0.015\n" + kChain3Header, 0), 0u) << sol.substr(0, 200);
  EXPECT_GE(wholeFrames(sol, 3), 0);
  EXPECT_TRUE(std::regex_search(run.out(), std::regex("\nstopped by signal 15 \\(Terminated\\) at t=[0-9.e+]+; "
                                                      "s.xml_[0-9._-]+\\.sol is partial\n$")))
      << run.out();
}

// Well into a run, with far more than one write block of frames formatted, SIGINT stops it; everything
// handed to the writer is in the file and the last frame is whole.
TEST(RunStop, signalInTheMiddleWritesEveryFrameWhole) {
  TempDir dir;
  writeFile(dir / "s.xml", kChain3);
  Spawned run(dir.path, {"-e=1e4", "s.xml"}, "run");
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto sol = dir.filesEndingWith(".sol");
        return !sol.empty() && fs::file_size(dir / sol[0]) > (1u << 18);
      },
      60));
  run.signal(SIGINT);
  EXPECT_EQ(run.wait(60), 128 + SIGINT);
  const std::string sol = readFile(dir / dir.filesEndingWith(".sol")[0]);
  EXPECT_EQ(sol.find("start_time 0\n"), 0u);
  const int frames = wholeFrames(sol, 3);
  EXPECT_GT(frames, 1000);
  // The message names the time of the last step written.
  std::smatch m;
  const std::string out = run.out();
  ASSERT_TRUE(std::regex_search(out, m, std::regex("stopped by signal 2 \\(Interrupt\\) at t=([0-9.e+]+);")));
  EXPECT_NEAR(std::stod(m[1]), 0.015 * frames, 0.02 + 1e-5 * 0.015 * frames);
}

TEST(RunStop, signalStopsADiagramWithItsFilesWhole) {
  TempDir dir;
  writeFile(dir / "s.xml",
            "<data><nodes default-mass=\"1\"><node>0 0 0</node><node>1 0 0</node></nodes>"
            "<links><link>0 1</link></links><settings><use-extra-nodes>no</use-extra-nodes>"
            "<resistance>0</resistance></settings>"
            "<force value=\"1 0 0\"><node>1</node></force><fixed><node>0</node></fixed></data>");
  // Without drag the loaded spring rings for ever: with eps 0 and no bound on the steps, the first loaded
  // level never ends by itself.
  Spawned run(dir.path, {"diagram", "-df=0.5", "-eps=0", "--max-level-steps=0", "s.xml"}, "run");
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto grm = dir.filesEndingWith(".grm");
        return !grm.empty() && !readFile(dir / grm[0]).empty();
      },
      60));
  run.signal(SIGHUP);
  EXPECT_EQ(run.wait(60), 128 + SIGHUP);
  EXPECT_EQ(readFile(dir / dir.filesEndingWith(".grm")[0]), "0 0\n");
  const std::string sta = readFile(dir / dir.filesEndingWith(".sta")[0]);
  EXPECT_EQ(sta.rfind("node_count 2\norigin_node_count 2\n 0 1\nlink_count 1\n0 1\n\nforce 0\nstrain 0\n", 0), 0u)
      << sta;
  EXPECT_NE(run.out().find("stopped by signal 1 (Hangup) at t="), std::string::npos) << run.out();
}

// Runs started together take one time-stamped base each: the first the plain one, the others _2, _3, ...
TEST(RunStop, concurrentRunsNeverShareAFile) {
  const int kRuns = 4;
  TempDir dir;
  writeFile(dir / "s.xml", kPulledChain3);
  {
    std::vector<std::unique_ptr<Spawned>> runs;
    for (int i = 0; i < kRuns; ++i)
      runs.push_back(
          std::make_unique<Spawned>(dir.path, std::vector<std::string>{"-e=3", "s.xml"}, "anim" + std::to_string(i)));
    for (auto& run : runs) EXPECT_EQ(run->wait(120), 0) << run->out();
  }
  {
    std::vector<std::unique_ptr<Spawned>> runs;
    for (int i = 0; i < kRuns; ++i)
      runs.push_back(std::make_unique<Spawned>(dir.path,
                                               std::vector<std::string>{"diagram", "-df=0.5", "-eps=1e-4", "s.xml"},
                                               "diagram" + std::to_string(i)));
    for (auto& run : runs) EXPECT_EQ(run->wait(120), 0) << run->out();
  }
  // Runs in one second share a base; runs across a second boundary may not, so only the count is fixed.
  const auto sols = dir.filesEndingWith(".sol");
  ASSERT_EQ(sols.size(), size_t(kRuns));
  for (const auto& sol : sols) EXPECT_EQ(wholeFrames(readFile(dir / sol), 3), 200) << sol;
  const auto grms = dir.filesEndingWith(".grm");
  const auto stas = dir.filesEndingWith(".sta");
  ASSERT_EQ(grms.size(), size_t(kRuns));
  ASSERT_EQ(stas.size(), size_t(kRuns));
  for (const auto& grm : grms) EXPECT_EQ(lines(readFile(dir / grm)).size(), 3u) << grm;
  for (const auto& sta : stas) {
    const std::string text = readFile(dir / sta);
    EXPECT_EQ(text.rfind("node_count 3\n", 0), 0u) << sta;
    size_t records = 0;
    for (size_t at = text.find("\nforce "); at != std::string::npos; at = text.find("\nforce ", at + 1)) ++records;
    EXPECT_EQ(records, 3u) << sta;
  }
}

TEST(RunStop, schemeTooBigForMemoryIsRefusedByTheEstimate) {
  TempDir dir;
  // A star: node 0 with 100 000 links, half of them in and half out, gives 2.5e9 torsion springs at node 0.
  writeFile(dir / "star.xml", star(100001, 100000, ""));
  const RunResult r = dir.run({"-e=0", "star.xml"});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\nscheme error: the system needs about \\d+ MB \\(200001 nodes, "
                                                  "200000 springs, 2500100000 torsion springs\\), more than the \\d+ "
                                                  "MB of memory available \\(--max-memory sets the bound\\)\n$")))
      << r.out.substr(r.out.size() > 500 ? r.out.size() - 500 : 0);
  EXPECT_EQ(dir.files(), std::vector<std::string>{"star.xml"});
}

// The estimate bounds what a run takes: a hub of a million torsion springs, in a system large enough to split its
// evaluations across threads, peaks below the estimate that the refusal names.
TEST(RunStop, memoryEstimateIsAnUpperBound) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory is not the run's";
#else
  TempDir dir;
  writeFile(dir / "hub.xml", star(4200, 2000, "<settings><use-extra-nodes>no</use-extra-nodes></settings>"));
  const RunResult refused = dir.run({"-e=0.015", "--max-memory=1", "hub.xml"});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(refused.out, m, std::regex("the system needs about (\\d+) MB"))) << refused.out;
  const double estimate = std::stod(m[1]);
  const RunResult run = dir.run({"-e=0.015", "--threads=4", "hub.xml"});
  ASSERT_EQ(run.code, 0);
  struct rusage usage;
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  const double peakMb = static_cast<double>(usage.ru_maxrss) * 1024 / 1e6;
  EXPECT_LT(peakMb, estimate);
  // and not wildly above it either
  EXPECT_GT(peakMb, estimate / 3);
#endif
}

TEST(RunStop, memoryBoundIsTheOptionWhenGiven) {
  TempDir dir;
  writeFile(dir / "s.xml", kChain3);
  const RunResult small = dir.run({"-e=0", "--max-memory=0.001", "s.xml"});
  EXPECT_EQ(small.code, 3);
  // the program's own base of 24 MB and the three nodes' share
  EXPECT_NE(small.out.find("scheme error: the system needs about 25 MB (3 nodes, 2 springs, 1 torsion springs), more "
                           "than the 1 MB of --max-memory\n"),
            std::string::npos)
      << small.out;
  const RunResult enough = dir.run({"-e=0", "--max-memory=30", "s.xml"});
  EXPECT_EQ(enough.code, 0) << enough.out;
}

TEST(RunInfo, helpListsEveryOptionOfBothModesWithItsDefault) {
  TempDir dir;
  for (const auto& args : {std::vector<std::string>{"--help"}, std::vector<std::string>{"diagram", "--help"}}) {
    const RunResult r = dir.run(args);
    EXPECT_EQ(r.code, 0);
    const std::string diagram = r.out.substr(r.out.find("\nDiagram options:\n"));
    for (const char* option : {"-s=X", "-e=X", "-d=X", "--nodecoords", "--dumpextra", "--logstate", "--strict",
                               "--max-memory=X", "--progress", "--no-progress"})
      EXPECT_NE(r.out.find("\n  " + std::string(option) + " "), std::string::npos) << option;
    for (const char* option :
         {"-df=X", "-eps=X", "--compare_step_interval=N", "--force-factor=X", "--rest=WORD", "--rest-force=X",
          "--rest-speed=X", "--max-level-steps=X", "--fixeddir", "--volumereduce"})
      EXPECT_NE(diagram.find("\n  " + std::string(option) + " "), std::string::npos) << option;
    EXPECT_NE(r.out.find("end time (default: 15)"), std::string::npos);
    EXPECT_NE(r.out.find("steps between rest checks; at least 1 (default: 10)"), std::string::npos);
  }
  const RunResult version = dir.run({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("flexon-model \\d+\\.\\d+\\.\\d+\n")));
  // Without arguments the usage line stays as it was.
  EXPECT_EQ(dir.run({}).out, "1\n" + std::string(kUsage));
  EXPECT_EQ(dir.files(), std::vector<std::string>{});
}

TEST(RunInfo, progressLineGoesToStandardErrorOnlyAndLeavesStandardOutputAlone) {
  TempDir dir, forcedDir, offDir;
  for (const TempDir* d : {&dir, &forcedDir, &offDir}) writeFile(*d / "s.xml", kChain3);
  const RunResult plain = dir.run({"-e=3", "s.xml"});
  const RunResult forced = forcedDir.run({"-e=3", "--progress", "s.xml"});
  const RunResult off = offDir.run({"-e=3", "--no-progress", "s.xml"});
  const auto afterEcho = [](const std::string& out) { return out.substr(out.find("solve_main")); };
  EXPECT_EQ(afterEcho(forced.out), afterEcho(plain.out));
  EXPECT_EQ(afterEcho(off.out), afterEcho(plain.out));
  // Standard error of the tests is no terminal: no line unless forced; forced, it ends with the whole span.
  // After it, the run names its file.
  EXPECT_EQ(withoutWrittenFiles(plain.err), "");
  EXPECT_EQ(withoutWrittenFiles(off.err), "");
  EXPECT_TRUE(std::regex_search(forced.err, std::regex("100\\.000% t=3, \\d+ steps/s\nwrote [^\n]+\\.sol\n$")))
      << forced.err;

  writeFile(dir / "pulled.xml", kPulledChain3);
  const RunResult diagram = dir.run({"diagram", "-df=0.5", "-eps=1e-3", "--progress", "pulled.xml"});
  EXPECT_TRUE(std::regex_search(diagram.err, std::regex("force [0-9.]+ of [0-9.]+, \\d+ levels recorded, \\d+ checks")))
      << diagram.err;
}

// Past the estimate (the bound is set far above it), an allocation that fails is a message and an exit code.
TEST(RunStop, allocationFailureIsAMessageNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit leaves";
#else
  TempDir dir;
  std::string chain = "<data><nodes default-mass=\"1\">";
  const int kNodes = 200000;
  for (int i = 0; i < kNodes; ++i) chain += "<node>" + std::to_string(i) + " 0 0</node>";
  chain += "</nodes><links>";
  for (int i = 0; i + 1 < kNodes; ++i) chain += "<link>" + std::to_string(i) + " " + std::to_string(i + 1) + "</link>";
  chain += "</links></data>";
  writeFile(dir / "c.xml", chain);
  // 150 MB of address space hold the program and the scheme but not the system of 400 000 nodes.
  Spawned run(dir.path, {"-e=0", "--max-memory=100000", "c.xml"}, "limited", 150000ull * 1024);
  EXPECT_EQ(run.wait(300.0), 7);
  const std::string out = run.out();
  EXPECT_NE(out.find("\nout of memory: the system does not fit this machine"), std::string::npos)
      << out.substr(out.size() > 300 ? out.size() - 300 : 0);
  EXPECT_TRUE(dir.filesEndingWith(".sol").empty());
#endif
}

// With standard error on a terminal the progress line is on by default, redrawn in place.
TEST(RunInfo, progressLineIsOnForATerminal) {
  TempDir dir;
  writeFile(dir / "s.xml", kChain3);
  int terminal = -1, side = -1;
  ASSERT_EQ(openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
  const std::string out = (dir / "out.txt").string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0 || chdir(dir.path.c_str()) != 0) _exit(126);
    dup2(file, 1);
    dup2(side, 2);
    close(terminal);
    execl(FLEXON_MODEL_BIN, FLEXON_MODEL_BIN, "-e=3", "s.xml", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(side);
  // Read without blocking, so that the wait stays bounded.
  fcntl(terminal, F_SETFL, fcntl(terminal, F_GETFL) | O_NONBLOCK);
  std::string seen;
  int status = 0;
  // The terminal gives end of file (or EIO) once the run has closed its side.
  const bool ended = waitUntil(
      [&] {
        char buffer[4096];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n > 0) seen.append(buffer, static_cast<size_t>(n));
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
      },
      60);
  close(terminal);
  if (!ended) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(seen.find("\r100.000% t=3, "), std::string::npos) << seen;
  EXPECT_NE(seen.find("\033[K"), std::string::npos) << seen;
  EXPECT_EQ(readFile(out).find("%"), std::string::npos);
}
