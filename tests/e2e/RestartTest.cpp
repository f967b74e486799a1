// Runs stopped and restarted from their checkpoints: killed at random steps by SIGTERM, or by SIGKILL after a
// checkpoint, in both modes, then restarted on another thread count, they end with every output file byte for byte
// that of an uninterrupted run; checkpoints that are torn, corrupt or of another run are refused whole; and a
// run stops before its wall-time limit with a checkpoint to go on from.
#include <signal.h>

#include <map>
#include <random>
#include <regex>

#include "CaseTable.h"
#include "E2eSupport.h"

using namespace e2e;

namespace {

// A chain of four nodes, one held and one pulled, for animation runs of many small frames.
const char* kPulledChain4 = R"(<data>
  <nodes default-mass="1"><node>0 0 0</node><node>1 0 0</node><node>2 0 0</node><node>3 0.5 0</node></nodes>
  <links><link>0 1</link><link>1 2</link><link>2 3</link><link>1 3</link></links>
  <settings><use-extra-nodes>no</use-extra-nodes></settings>
  <force value="1 0 0"><node>2</node></force><fixed><node>0</node></fixed>
</data>)";

// A worm-like chain in a viscous medium, pulled at one end, for diagram runs of many rest checks.
const char* kWormLikeChain5 = R"(<data>
  <nodes default-mass="1"><node>0 0 0</node><node>1 0 0</node><node>2 0 0</node><node>3 0 0</node>
    <node>4 0 0</node></nodes>
  <links><link>0 1</link><link>1 2</link><link>2 3</link><link>3 4</link></links>
  <settings><worm-like>yes</worm-like><use-extra-nodes>no</use-extra-nodes>
    <absolute-temperature>300</absolute-temperature><persistance-length>4.1419464e-21</persistance-length>
    <resistance>3</resistance></settings>
  <force value="2 0 0"><node>4</node></force><fixed><node>0</node></fixed>
</data>)";

const std::vector<std::string> kAnimation = {"-e=1500", "--nodecoords"};
const std::vector<std::string> kDiagram = {"diagram", "-df=0.05", "-eps=1e-9", "--volumereduce", "--nodecoords"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  args.push_back("s.xml");
  return args;
}

// The run's output files by suffix (the base's stamp taken out); the scheme and the tests' own files left aside.
std::map<std::string, std::string> outputs(const TempDir& dir) {
  std::map<std::string, std::string> files;
  const std::regex stamp("^s\\.xml_\\d{4}\\.\\d{2}\\.\\d{2}_\\d{2}-\\d{2}-\\d{2}");
  for (const auto& name : dir.files())
    if (name != "s.xml" && name[0] != '.') files[std::regex_replace(name, stamp, "BASE")] = readFile(dir / name);
  return files;
}

std::string onlyFile(const TempDir& dir, const std::string& suffix) {
  const auto names = dir.filesEndingWith(suffix);
  return names.size() == 1 ? names[0] : std::string();
}

// Every output file of `got` is that of `want`, and there are no others.
void expectSameFiles(const std::map<std::string, std::string>& got, const std::map<std::string, std::string>& want) {
  std::vector<std::string> gotNames, wantNames;
  for (const auto& f : got) gotNames.push_back(f.first);
  for (const auto& f : want) wantNames.push_back(f.first);
  ASSERT_EQ(gotNames, wantNames);
  for (const auto& f : want)
    EXPECT_TRUE(got.at(f.first) == f.second)
        << f.first << " differs: " << got.at(f.first).size() << " bytes against " << f.second.size();
}

// The uninterrupted run's files, without any checkpoint option, on one thread.
std::map<std::string, std::string> referenceOutputs(const char* scheme, const std::vector<std::string>& args) {
  TempDir dir;
  writeFile(dir / "s.xml", scheme);
  const RunResult r = dir.run(with(args, {"--threads=1"}));
  EXPECT_EQ(r.code, 0) << r.out;
  return outputs(dir);
}

struct StopCase : testsupport::NamedCase {
  bool diagram;
  int signal;
  std::string threadsBefore;
  std::string threadsAfter;
};

using StoppedRun = testsupport::CaseTable<StopCase>;

}  // namespace

TEST_P(StoppedRun, restartedOnAnotherThreadCountEndsWithTheUninterruptedFiles) {
  const StopCase& c = GetParam();
  const char* scheme = c.diagram ? kWormLikeChain5 : kPulledChain4;
  const std::vector<std::string>& args = c.diagram ? kDiagram : kAnimation;
  const auto reference = referenceOutputs(scheme, args);
  std::random_device seeds;
  const unsigned seed = seeds();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  TempDir dir;
  writeFile(dir / "s.xml", scheme);
  Spawned run(dir.path, with(args, {"--checkpoint-every=997", c.threadsBefore}), "first");
  // SIGTERM at any step once the handlers are in (the files are claimed after them); SIGKILL after the
  // first checkpoint, so that the files run on past the last one.
  const std::string waitFor = c.signal == SIGKILL ? ".chk" : (c.diagram ? ".sta" : ".sol");
  ASSERT_TRUE(waitUntil([&] { return !onlyFile(dir, waitFor).empty(); }, 60));
  std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 250)(random)));
  run.signal(c.signal);
  ASSERT_EQ(run.wait(60), 128 + c.signal) << run.out();
  const std::string checkpoint = onlyFile(dir, ".chk");
  ASSERT_FALSE(checkpoint.empty());
  EXPECT_NE(outputs(dir), reference);

  const RunResult restarted =
      dir.run(with(args, {"--checkpoint-every=997", c.threadsAfter, "--restart=" + checkpoint}));
  ASSERT_EQ(restarted.code, 0) << restarted.out << restarted.err;
  EXPECT_TRUE(std::regex_search(restarted.err, std::regex("restarting from " + checkpoint + " after step \\d+")))
      << restarted.err;
  // A finished run leaves no checkpoint.
  expectSameFiles(outputs(dir), reference);
}

INSTANTIATE_TEST_SUITE_P(Modes, StoppedRun,
                         ::testing::Values(StopCase{"animationTerm", false, SIGTERM, "--threads=1", "--threads=3"},
                                           StopCase{"animationKill", false, SIGKILL, "--threads=2", "--threads=1"},
                                           StopCase{"diagramTerm", true, SIGTERM, "--threads=3", "--threads=1"},
                                           StopCase{"diagramKill", true, SIGKILL, "--threads=1", "--threads=4"}),
                         testsupport::caseName);

// Checkpoints that do not belong to the run, or are not whole, are refused before any file is touched; the
// right one then still restarts the run to its uninterrupted end.
TEST(Restart, refusesTornCorruptAndForeignCheckpointsWhole) {
  const auto reference = referenceOutputs(kPulledChain4, kAnimation);
  TempDir dir;
  writeFile(dir / "s.xml", kPulledChain4);
  Spawned run(dir.path, with(kAnimation, {"--checkpoint-every=500"}), "first");
  ASSERT_TRUE(waitUntil([&] { return !onlyFile(dir, ".sol").empty(); }, 60));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  run.signal(SIGTERM);
  ASSERT_EQ(run.wait(60), 128 + SIGTERM) << run.out();
  const std::string chk = onlyFile(dir, ".chk");
  ASSERT_FALSE(chk.empty());
  const std::string good = readFile(dir / chk);
  const auto stopped = outputs(dir);

  struct Case {
    const char* name;
    std::string checkpoint;  // the checkpoint's bytes for the case
    std::vector<std::string> args;
    std::string scheme;
    std::string reason;
  };
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x10;
  const std::vector<Case> cases = {
      {"empty", "", kAnimation, kPulledChain4, "it is empty \\(torn\\)"},
      {"cut", good.substr(0, good.size() - 9), kAnimation, kPulledChain4,
       "it ends before its declared length \\(torn\\)"},
      {"flipped", flipped, kAnimation, kPulledChain4, "its checksum does not match its contents \\(corrupt\\)"},
      {"longer", good + "x", kAnimation, kPulledChain4, "it runs on past its declared length \\(corrupt\\)"},
      {"otherFile", "<data/>", kAnimation, kPulledChain4, "it is not a flexon-model checkpoint"},
      {"otherEnd", good, {"-e=1600", "--nodecoords"}, kPulledChain4, "it was taken with other options"},
      {"noLayouts", good, {"-e=1500"}, kPulledChain4, "it was taken with other options"},
      {"otherScheme", good, kAnimation, std::string(kPulledChain4) + "\n", "it belongs to another scheme"},
      {"otherMode", good, kDiagram, kPulledChain4, "it is the checkpoint of an animation run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / chk, c.checkpoint);
    writeFile(dir / "s.xml", c.scheme);
    const RunResult r = dir.run(with(c.args, {"--restart=" + chk}));
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\ncannot restart from " + chk + ": " + c.reason))) << r.out;
    auto now = outputs(dir);
    now["BASE.chk"] = good;
    EXPECT_EQ(now, stopped);
  }
  writeFile(dir / chk, good);
  writeFile(dir / "s.xml", kPulledChain4);
  const std::string sol = onlyFile(dir, ".sol");
  // A lost output file is no run to go on with.
  fs::rename(dir / sol, dir / "kept");
  const RunResult missing = dir.run(with(kAnimation, {"--restart=" + chk}));
  EXPECT_EQ(missing.code, 3);
  EXPECT_NE(missing.out.find("its output file " + sol + " is missing"), std::string::npos) << missing.out;
  fs::rename(dir / "kept", dir / sol);

  const RunResult restarted = dir.run(with(kAnimation, {"--restart=" + chk}));
  ASSERT_EQ(restarted.code, 0) << restarted.out;
  expectSameFiles(outputs(dir), reference);
}

// A run stopped by its wall-time limit exits with 9 before the limit, leaves a checkpoint, and goes on from it to
// the uninterrupted end.
TEST(Restart, wallTimeStopsWithACheckpointAndTheRestartCompletes) {
  const std::vector<std::string> longDiagram = {"diagram", "-df=0.02", "-eps=1e-10", "--volumereduce"};
  const auto reference = referenceOutputs(kWormLikeChain5, longDiagram);
  TempDir dir;
  writeFile(dir / "s.xml", kWormLikeChain5);
  const RunResult stopped = dir.run(with(longDiagram, {"--walltime=00:00:02"}));
  ASSERT_EQ(stopped.code, 9) << stopped.out;
  const std::string chk = onlyFile(dir, ".chk");
  ASSERT_FALSE(chk.empty());
  EXPECT_TRUE(std::regex_search(stopped.out, std::regex("\nstopped before the wall-time limit at t=[0-9.e+]+; .*\\.grm "
                                                        "and .*\\.sta is partial; go on with --restart=" +
                                                        chk + "\n")))
      << stopped.out;
  const RunResult restarted = dir.run(with(longDiagram, {"--walltime=01:00:00", "--threads=2", "--restart=" + chk}));
  ASSERT_EQ(restarted.code, 0) << restarted.out;
  expectSameFiles(outputs(dir), reference);
}
