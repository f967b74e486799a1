// The animation run end to end: command line, solution file format, output naming, refused runs.
#include <cmath>
#include <ctime>
#include <regex>

#include "CaseTable.h"
#include "E2eSupport.h"

using namespace e2e;

namespace {

// The tests compare standard output whole, so this text has to match the program letter for
// letter, spelling and last line break included. It follows the argument echo in every run here
// that gets as far as loading kChain3.
const std::string kChainReadout = "0 0 0\n1 0 0\n2 0 0\nTorsion springs mounting\nmodel builded\n0 0\n1 0\n2 0\n";

// Fits only a run with -e=0.03 and the default start and step. It ends without a line break
// because restingFrame brings its own two.
const std::string kChainHeader =
    "start_time 0\nend_time 0.03\nstep 0.015\nnode_count 3\norigin_node_count 3\n 0 1 2\nlink_count 2\n0 1\n1 2";

// The time comes in as text so that the way the label is printed is checked too. Each row is the
// node number, its position and its velocity: node 2 rests at x = 2 with six numbers after its id,
// the last three zero.
std::string restingFrame(const std::string& time) {
  return "\n\nframe " + time + "\n0 0 0 0 0 0 0\n1 1 0 0 0 0 0\n2 2 0 0 0 0 0";
}

// One row of the table below. The name in front of the arguments fills the NamedCase base, and a
// row that leaves out the last field demands an empty standard error.
struct CliCase : testsupport::NamedCase {
  std::vector<std::string> args;
  int code;
  std::string out;  // the whole standard output
  // Refused runs must leave 0 behind. A run that is accepted but takes no step still leaves 1.
  size_t solutionFiles;
  // standard error, but the files the run names
  std::string err = "";
};

using AnimationCli = testsupport::CaseTable<CliCase>;

}  // namespace

// Each case gets its own directory, so the files counted at the end come from this run alone. The
// scheme is written even for rows that never name it.
TEST_P(AnimationCli, printsExitsAndWritesAsDocumented) {
  const CliCase& c = GetParam();
  TempDir dir;
  writeFile(dir / "chain.xml", kChain3);
  const RunResult r = dir.run(c.args);
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(withoutWrittenFiles(r.err), c.err);
  EXPECT_EQ(dir.filesEndingWith(".sol").size(), c.solutionFiles);
  EXPECT_TRUE(dir.filesEndingWith(".layout").empty());
}

// The expected output opens with the argument count, program name included, then the first
// argument: two arguments give 3. The exit codes tell the refusals apart: 1 for no scheme, 2 for
// an unknown option, 3 for a scheme that cannot be read, 4 for a bad value. In
// optionLastIsTheScheme the final -d=0.01 is taken as the file name, hence code 3. In
// stepLostInTheStart neighbouring doubles near 1e20 lie 16384 apart, so adding 1 leaves the time
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, AnimationCli,
    ::testing::Values(
        CliCase{"noArgument", {}, 1, std::string("1\n") + kUsage, 0},
        CliCase{"animationAlone", {"animation"}, 1, std::string("2\nanimation\n") + kUsage + "solve_main\n", 0},
        CliCase{"unknownSwitch",
                {"-x", "chain.xml"},
                2,
                std::string("3\n-x\nsolve_main\nUNKNOWN ARG -x\n") + kUsage,
                0,
                "flexon-model: unknown option -x (did you mean -s?); flexon-model --help lists the options\n"},
        CliCase{"switchWithValue",
                {"animation", "--nodecoords=1", "chain.xml"},
                2,
                std::string("4\nanimation\nsolve_main\nUNKNOWN ARG --nodecoords=1\n") + kUsage,
                0,
                "flexon-model: unknown option --nodecoords=1 (--nodecoords is a switch and takes no value); "
                "flexon-model --help lists the options\n"},
        CliCase{"keyWithoutValue",
                {"-s", "chain.xml"},
                2,
                std::string("3\n-s\nsolve_main\nUNKNOWN ARG -s\n") + kUsage,
                0,
                "flexon-model: unknown option -s (-s takes a value: -s=...); flexon-model --help lists the options\n"},
        CliCase{"optionLastIsTheScheme",
                {"-e=0.03", "-d=0.01"},
                3,
                "3\n-e=0.03\nsolve_main\nparse error in createNodeSystem: File was not found\n",
                0},
        CliCase{"startAfterEnd", {"-s=2", "-e=1", "chain.xml"}, 0, "4\n-s=2\nsolve_main\n" + kChainReadout, 1},
        CliCase{"zeroStep",
                {"-d=0", "chain.xml"},
                4,
                "3\n-d=0\nsolve_main\ninvalid step -d=0: the integration step must be a positive number\n",
                0},
        CliCase{"nonNumericStep",
                {"-d=abc", "chain.xml"},
                4,
                "3\n-d=abc\nsolve_main\ninvalid value -d=abc: -d takes a number, written in full\n",
                0},
        CliCase{"negativeStep",
                {"-d=-0.1", "chain.xml"},
                4,
                "3\n-d=-0.1\nsolve_main\ninvalid step -d=-0.1: the integration step must be a positive number\n",
                0},
        CliCase{"endlessEnd",
                {"-e=inf", "chain.xml"},
                4,
                "3\n-e=inf\nsolve_main\ninvalid times -s=0 -e=inf: start and end must be finite numbers\n",
                0},
        CliCase{"stepLostInTheStart",
                {"-s=1e20", "-e=2e20", "-d=1", "chain.xml"},
                4,
                "5\n-s=1e20\nsolve_main\ninvalid step -d=1: too small to advance the time from 1e+20\n",
                0}),
    testsupport::caseName);

// The echoed arguments differ between the two runs, so each output has its own expectation, while
// the solution files must agree byte for byte.
TEST(AnimationRun, modeWordAndPlainSchemeRunTheSameSimulation) {
  TempDir a, b;
  writeFile(a / "chain.xml", kChain3);
  writeFile(b / "chain.xml", kChain3);
  const RunResult plain = a.run({"-e=0.03", "chain.xml"});
  const RunResult worded = b.run({"animation", "-e=0.03", "chain.xml"});
  EXPECT_EQ(plain.out, "3\n-e=0.03\nsolve_main\n" + kChainReadout);
  EXPECT_EQ(worded.out, "4\nanimation\nsolve_main\n" + kChainReadout);
  // The lookups below take element 0, so a missing file has to end the test here.
  ASSERT_EQ(a.filesEndingWith(".sol").size(), 1u);
  ASSERT_EQ(b.filesEndingWith(".sol").size(), 1u);
  const std::string sol = readFile(a / a.filesEndingWith(".sol")[0]);
  // A chain at rest stays at rest: every frame repeats the start, velocities zero; no final line break.
  EXPECT_EQ(sol, kChainHeader + restingFrame("0") + restingFrame("0.015"));
  EXPECT_EQ(readFile(b / b.filesEndingWith(".sol")[0]), sol);  // deterministic
}

// With the start at 2 and the end at 1 no frame is due, yet the file is created and holds the full
// header, again without a final line break.
TEST(AnimationRun, headerOnlyWhenNoStepIsTaken) {
  TempDir dir;
  writeFile(dir / "chain.xml", kChain3);
  ASSERT_EQ(dir.run({"-s=2", "-e=1", "chain.xml"}).code, 0);
  const auto sols = dir.filesEndingWith(".sol");
  ASSERT_EQ(sols.size(), 1u);
  EXPECT_EQ(readFile(dir / sols[0]),
            "start_time 2\nend_time 1\nstep 0.015\nnode_count 3\norigin_node_count 3\n 0 1 2\nlink_count 2\n0 1\n1 2");
}

TEST(AnimationRun, solutionIsNamedAfterTheFullSchemePathAndTheUtcTime) {
  TempDir dir;
  std::filesystem::create_directory(dir / "runs");
  writeFile(dir / "runs/chain.xml", kChain3);
  // The stamp has a resolution of one second and the run may cross into the next, so the clock is
  // read on both sides and every second between them is accepted.
  const time_t before = time(nullptr);
  ASSERT_EQ(dir.run({"-e=0", "runs/chain.xml"}).code, 0);
  const time_t after = time(nullptr);
  const auto sols = dir.filesEndingWith(".sol");
  ASSERT_EQ(sols.size(), 1u);
  bool matched = false;
  for (time_t t = before; t <= after; ++t) {
    char stamp[64];
    struct tm utc;
    gmtime_r(&t, &utc);
    strftime(stamp, sizeof stamp, "_%Y.%m.%d_%H-%M-%S", &utc);
    // The name keeps the folder and the .xml ending of the scheme, so the solution lands beside
    // the scheme in runs.
    matched = matched || sols[0] == std::string("runs/chain.xml") + stamp + ".sol";
  }
  EXPECT_TRUE(matched) << sols[0];
}

// One free unit mass pulled by a constant unit force against unit drag: v(t) = 1 - exp(-t).
TEST(AnimationRun, dragLimitsAPulledNodeToItsTerminalVelocity) {
  TempDir dir;
  writeFile(dir / "node.xml", R"(<data><nodes><node mass="1">0 0 0</node></nodes><links/>
    <force value="1 0 0"><node>0</node></force></data>)");
  ASSERT_EQ(dir.run({"node.xml"}).code, 0);
  const std::string sol = readFile(dir / dir.filesEndingWith(".sol")[0]);
  // Without links the header stops at the zero count, and the blank line before the first frame
  // follows at once.
  EXPECT_NE(sol.find("\nlink_count 0\n\nframe 0\n0 "), std::string::npos);
  // Count frames and read the last one: defaults give 1000 steps labelled 0 ... 14.985.
  size_t frames = 0;
  // Searching on from at + 1 steps past the match just counted; starting from at would find it
  // again forever.
  for (size_t at = sol.find("\nframe "); at != std::string::npos; at = sol.find("\nframe ", at + 1)) ++frames;
  EXPECT_EQ(frames, 1000u);
  const size_t last = sol.rfind("\n\nframe ");
  // Extraction skips white space, so the two leading line breaks vanish and the first word read is
  // the key.
  std::istringstream frame(sol.substr(last));
  std::string key;
  double time, x, y, z, vx, vy, vz;
  size_t id;
  frame >> key >> time >> id >> x >> y >> z >> vx >> vy >> vz;
  EXPECT_EQ(key, "frame");
  // The label is the time at which the step began: the 1000th step starts at 999 * 0.015 = 14.985.
  EXPECT_NEAR(time, 14.985, 1e-9);
  // The state belongs to the end of that step, t = 15. The velocity is so close to 1 by then that
  // a whole step more or less changes it by far less than the tolerance; the position moves by
  // about 0.015 per step, which its wider tolerance covers.
  EXPECT_NEAR(vx, 1.0 - std::exp(-15.0), 1e-6);
  EXPECT_EQ(vy, 0.0);
  // x(t) = t - 1 + exp(-t); the node holds a state from within the last step.
  EXPECT_NEAR(x, 14.0, 0.02);
}

TEST(AnimationRun, outputThatCannotBeCreatedIsReported) {
  TempDir dir;
  // The scheme's own name fits, the solution's name (scheme name plus time stamp) is too long to create.
  const std::string scheme(240, 's');
  // The stamp adds 20 characters and .sol another 4, so 240 grows to 264, past the usual limit of
  // 255 for one file name.
  writeFile(dir / scheme, kChain3);
  const RunResult r = dir.run({"-e=0.03", scheme});
  EXPECT_EQ(r.code, 5);
  // The match stops at the underscore because the time after it changes from run to run.
  EXPECT_NE(r.out.find("cannot create the solution file " + scheme + "_"), std::string::npos) << r.out;
  // The scheme must be the only file left, so the failed run leaves no partial output.
  EXPECT_EQ(dir.files(), std::vector<std::string>{scheme});
}
