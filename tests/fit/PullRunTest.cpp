// Reading a diagram run: the .grm lines, the scheme's law and pull, output names and units.
#include <gtest/gtest.h>

#include <cmath>

#include "CaseTable.h"
#include "Constraints/WormLikeChainForce.h"
#include "FitSupport.h"
#include "PullRun.h"

using fittest::TempDir;
using fittest::writeFile;

// Tests how a pull run is read from temporary files. Diagram text goes through readDiagramFile,
// with each refusal checked for the line it names; output names are mapped back to their scheme,
// and unit pairs to an energy unit. The last two tests write a small scheme beside a hand-made
// .grm or .sol, load it, and compare extents, lengths and grip motion with values worked out by
// hand.
struct DiagramCase : testsupport::NamedCase {
  const char* text;
  bool ok;
  // Compared only when ok is true; the refused rows put 0 here and nothing checks it.
  size_t points;
  const char* message;  // part of the error
};

using DiagramFileCases = testsupport::CaseTable<DiagramCase>;

TEST_P(DiagramFileCases, readOrRefuseWithTheLine) {
  const DiagramCase& c = GetParam();
  TempDir dir;
  writeFile(dir / "d.grm", c.text);
  std::vector<DiagramPoint> points;
  std::string error;
  EXPECT_EQ(readDiagramFile((dir / "d.grm").string(), points, error), c.ok) << error;
  if (c.ok) {
    EXPECT_EQ(points.size(), c.points);
  } else {
    // A substring search, because the error also carries the temporary directory's path, which
    // changes between runs.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// Line numbers in the messages count from 1, so a bad second line reads "d.grm:2:". An empty file
// is a valid diagram with no points, and a line of spaces counts as blank.
const DiagramCase kDiagramCases[] = {
    {"twoRests", "0 0\n0.25 0.0643993\n", true, 2, ""},
    {"noFinalLineBreak", "0 0\n0.5 1e-3", true, 2, ""},
    {"blankLinesSkipped", "0 0\n\n0.5 0.1\n  \n", true, 2, ""},
    {"empty", "", true, 0, ""},
    {"divergedRun", "0 0\n0.1 nan\n", false, 0, "d.grm:2: force or strain is not a finite number"},
    {"oneNumber", "0 0\n0.1\n", false, 0, "d.grm:2: not a \"force strain\" line"},
    {"trailingText", "0 0 x\n", false, 0, "d.grm:1: not a \"force strain\" line"},
    {"threeNumbers", "0 0 0\n", false, 0, "d.grm:1:"},
    {"stateFileInstead", "node_count 5\n", false, 0, "d.grm:1:"},
};
INSTANTIATE_TEST_SUITE_P(Table, DiagramFileCases, ::testing::ValuesIn(kDiagramCases), testsupport::caseName);

TEST(DiagramFile, missingFileAndDirectoryAreNamed) {
  TempDir dir;
  std::vector<DiagramPoint> points;
  std::string error;
  EXPECT_FALSE(readDiagramFile((dir / "none.grm").string(), points, error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  EXPECT_FALSE(readDiagramFile(dir.path.string(), points, error));
  EXPECT_NE(error.find("is a directory"), std::string::npos) << error;
}

TEST(PullRun, schemeOfOutputStripsTheRunStamp) {
  EXPECT_EQ(schemeOfOutput("examples/dna.xml_2026.12.24_05-00-01.grm"), "examples/dna.xml");
  // A counter after the stamp, here _3, is stripped along with it.
  EXPECT_EQ(schemeOfOutput("a b/x.xml_2026.12.24_05-00-01_3.sta"), "a b/x.xml");
  EXPECT_EQ(schemeOfOutput("x.xml_2026.12.24_05-00-01.sol"), "x.xml");
  EXPECT_EQ(schemeOfOutput("two\nlines.xml_2026.12.24_05-00-01.grm"), "two\nlines.xml");
  // Without a complete stamp and a known extension the result is empty: here the stamp is missing,
  // then lacks its seconds, then is followed by .txt.
  EXPECT_EQ(schemeOfOutput("x.xml.grm"), "");
  EXPECT_EQ(schemeOfOutput("x.xml_2026.12.24_05-00.grm"), "");
  EXPECT_EQ(schemeOfOutput("x.xml_2026.12.24_05-00-01.txt"), "");
}

TEST(PullRun, unitsGiveTheEnergyUnit) {
  Units units;
  std::string error;
  ASSERT_TRUE(parseUnits("pN,nm", units, error));
  // 1 pN times 1 nm is 1e-12 N times 1e-9 m, which is 1e-21 J.
  EXPECT_DOUBLE_EQ(units.energy, 1e-21);
  ASSERT_TRUE(parseUnits("N,m", units, error));
  EXPECT_DOUBLE_EQ(units.energy, 1.0);
  // In turn: no length unit, an unknown length, an unknown force, and an empty string.
  for (const char* bad : {"pN", "pN,parsec", "kN,nm", ""}) EXPECT_FALSE(parseUnits(bad, units, error)) << bad;
}

// The strain's reference is the extent along the pull; the contour length counts every edge's whole length.
TEST(PullRun, bentChainHasExtentAlongThePullAndContourAlongItsEdges) {
  TempDir dir;
  writeFile(dir / "bent.xml", R"(<data>
  <nodes default-mass="1"><node>0 0 0</node><node>3 4 0</node><node>6 0 0</node></nodes>
  <links><link>0 1</link><link>1 2</link></links>
  <settings><worm-like>yes</worm-like><use-extra-nodes>no</use-extra-nodes>
    <contour-length-multipler>2</contour-length-multipler></settings>
  <force value="0 0.5 0"><node>2</node></force>
</data>)");
  writeFile(dir / "bent.grm", "0 0\n0.25 0.01\n");
  PullRun run;
  std::string error;
  // Pulled along y: extent 4 + 4.
  ASSERT_EQ(loadPullRun((dir / "bent.xml").string(), (dir / "bent.grm").string(), run, error), 0) << error;
  // The edges' y spans add up as magnitudes, |4 - 0| + |0 - 4| = 8; the two end nodes both lie at
  // y = 0, so their distance along the pull would be 0.
  EXPECT_DOUBLE_EQ(run.initialExtent, 8);
  // Each edge is sqrt(3² + 4²) = 5 long, so the two make 10, and the scheme's multiplier of 2
  // gives 20.
  EXPECT_DOUBLE_EQ(run.schemeContourLength(), 2 * 10);
  EXPECT_DOUBLE_EQ(run.forceMax, 0.5);
  ASSERT_EQ(run.points().size(), 2u);
  // Extension is strain times the initial extent: 0.01 * 8 = 0.08.
  EXPECT_DOUBLE_EQ(run.points()[1].extension, 0.08);
  // The builder's own law without temperature and persistence settings: 300 K and 1e-23.
  EXPECT_DOUBLE_EQ(run.kT(Units{}), WormLikeChainLaw::kB * 300);
  EXPECT_DOUBLE_EQ(run.schemePersistenceLength(Units{}), 1e-23);
}

// A .sol frame holds the state at its step's end: the motion's times are the labels plus the step.
TEST(PullRun, gripMotionIsAgainstThePhysicalTime) {
  TempDir dir;
  writeFile(dir / "pull.xml", fittest::straightChain(4, 1.0, 4.1419464e-21, 1, 1));
  std::string sol = "start_time 0\nend_time 1\nstep 0.5\nnode_count 5\norigin_node_count 5\n 0 1 2 3 4\nlink_count 4";
  for (int i = 0; i < 4; ++i) sol += "\n" + std::to_string(i) + " " + std::to_string(i + 1);
  for (const auto& [label, end] : {std::make_pair("0", "4.1"), std::make_pair("0.5", "4.3")}) {
    sol += std::string("\n\nframe ") + label;
    // Nodes 0 to 3 stay at x = 0 to 3 in both frames, so only the end node, written after them,
    // moves.
    for (int i = 0; i < 4; ++i) sol += "\n" + std::to_string(i) + " " + std::to_string(i) + " 0 0 0 0 0";
    sol += std::string("\n4 ") + end + " 0 0 0 0 0";
  }
  writeFile(dir / "pull.sol", sol);
  PullRun run;
  std::string error, warning;
  // The scheme must be loaded first, since gripMotion takes the run as its reference; no .grm is
  // needed for this.
  ASSERT_EQ(loadScheme((dir / "pull.xml").string(), run, error), 0) << error;
  std::vector<std::pair<double, double>> motion;
  ASSERT_EQ(gripMotion((dir / "pull.sol").string(), run, motion, error, warning), 0) << error;
  ASSERT_EQ(motion.size(), 2u);
  // The frame labelled 0 ends its step of 0.5 at time 0.5, and the one labelled 0.5 ends at 1.
  EXPECT_DOUBLE_EQ(motion[0].first, 0.5);
  EXPECT_DOUBLE_EQ(motion[1].first, 1.0);
  // Motion is counted from the unstretched end at x = 4, not from the first frame: 4.1 - 4 = 0.1,
  // then 4.3 - 4 = 0.3. The subtraction leaves rounding error, hence the tolerance.
  EXPECT_NEAR(motion[0].second, 0.1, 1e-12);
  EXPECT_NEAR(motion[1].second, 0.3, 1e-12);
}
