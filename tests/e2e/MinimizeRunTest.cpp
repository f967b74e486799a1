// Diagram rests by minimisation end to end: the same curve as drag relaxation, the refusals and bounds, and the
// worm-like chain's contour length as a limit of every run.
#include <cmath>
#include <regex>
#include <sstream>

#include "CaseTable.h"
#include "E2eSupport.h"

using namespace e2e;

namespace {

// A triangular lattice of cols x rows nodes, spacing 1, linear springs with extra nodes and torsion springs,
// the left column fixed and the right one gripped and pulled along x.
std::string lattice(int cols, int rows) {
  std::ostringstream s;
  s.precision(17);
  s << "<data><nodes default-mass=\"1\">";
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) s << "<node>" << c + 0.5 * (r % 2) << " " << 0.8660254037844386 * r << " 0</node>";
  s << "</nodes><links>";
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const int n = r * cols + c;
      if (c + 1 < cols) s << "<link>" << n << " " << n + 1 << "</link>";
      if (r + 1 < rows) s << "<link>" << n << " " << n + cols << "</link>";
      if (r + 1 < rows && r % 2 == 1 && c + 1 < cols) s << "<link>" << n << " " << n + cols + 1 << "</link>";
      if (r + 1 < rows && r % 2 == 0 && c > 0) s << "<link>" << n << " " << n + cols - 1 << "</link>";
    }
  s << "</links><settings><torsion-stiffness>0.3</torsion-stiffness></settings><force value=\"1 0 0\">";
  for (int r = 0; r < rows; ++r) s << "<node>" << r * cols + cols - 1 << "</node>";
  s << "</force><fixed>";
  for (int r = 0; r < rows; ++r) s << "<node>" << r * cols << "</node>";
  s << "</fixed></data>";
  return s.str();
}

std::vector<std::pair<double, double>> curve(const TempDir& dir) {
  std::vector<std::pair<double, double>> points;
  const auto grm = dir.filesEndingWith(".grm");
  if (grm.size() != 1) return points;
  std::istringstream in(readFile(dir / grm[0]));
  double f, s;
  while (in >> f >> s) points.emplace_back(f, s);
  return points;
}

// Both curves, each run alone in a folder of its own.
std::vector<std::pair<double, double>> runCurve(const std::string& scheme, const std::vector<std::string>& args,
                                                RunResult* result = nullptr) {
  TempDir dir;
  writeFile(dir / "s.xml", scheme);
  std::vector<std::string> all = {"diagram"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back("s.xml");
  const RunResult r = dir.run(all);
  if (result) *result = r;
  EXPECT_EQ(r.code, 0) << r.out.substr(0, 2000);
  return curve(dir);
}

}  // namespace

// The minimiser's rests are the rests drag relaxation comes to, at tight tolerances: every strain agrees to the
// digits the diagram holds, on a lattice with extra nodes and torsion springs and on the worm-like chain.
TEST(MinimizeRest, curveEqualsTheDragRelaxedEquilibriumCurve) {
  const std::string chain = readFile(fs::path(FLEXON_SOURCE_DIR) / "examples/diagram-chain.xml");
  for (const std::string& scheme : {lattice(4, 3), chain}) {
    const auto relaxed =
        runCurve(scheme, {"-df=0.25", "-eps=1e-12", "--rest=equilibrium", "--rest-force=1e-8", "--rest-speed=1e-8"});
    RunResult minimized;
    const auto found =
        runCurve(scheme, {"-df=0.25", "-eps=1e-6", "--rest=minimize", "--rest-force=1e-8", "--progress"}, &minimized);
    ASSERT_EQ(found.size(), relaxed.size());
    ASSERT_GE(found.size(), 5u);
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].first, relaxed[i].first);
      EXPECT_NEAR(found[i].second, relaxed[i].second, 2e-6 * std::max(1e-3, std::fabs(relaxed[i].second)))
          << "level " << i;
    }
    // The progress line counts iterations and shows the largest force against its bound, never a force past
    // the last level.
    EXPECT_TRUE(std::regex_search(
        minimized.err, std::regex("iterations/s, level \\d+, force ([0-9.]+) of \\1, iteration \\d+, largest "
                                  "force [0-9.e+-]+ of [0-9.e+-]+\\n(wrote [^\\n]+\\n)+$")))
        << minimized.err;
    // The driver's own text as in every diagram run: one completion line per level.
    size_t completed = 0;
    for (const auto& line : lines(minimized.out)) completed += line == "*** one step completed ***";
    EXPECT_EQ(completed, found.size());
  }
}

struct MinimizeRefusal : testsupport::NamedCase {
  std::string scheme;
  std::vector<std::string> args;
  int code;
  std::string message;
  bool keepsFiles;
};

using MinimizeRefusals = testsupport::CaseTable<MinimizeRefusal>;

TEST_P(MinimizeRefusals, exitWithTheirCodeAndMessage) {
  const MinimizeRefusal& c = GetParam();
  TempDir dir;
  writeFile(dir / "s.xml", c.scheme);
  std::vector<std::string> args = {"diagram", "-df=0.5", "-eps=1e-6", "--rest=minimize"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.push_back("s.xml");
  const RunResult r = dir.run(args);
  EXPECT_EQ(r.code, c.code) << r.out.substr(0, 2000);
  EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out.substr(0, 2000);
  if (c.keepsFiles)
    EXPECT_EQ(dir.filesEndingWith(".grm").size(), 1u);
  else
    EXPECT_EQ(dir.files(), std::vector<std::string>{"s.xml"});
}

const std::string kWormLikeChain = readFile(fs::path(FLEXON_SOURCE_DIR) / "examples/diagram-chain.xml");

INSTANTIATE_TEST_SUITE_P(
    Table, MinimizeRefusals,
    ::testing::Values(
        MinimizeRefusal{"volumeReduceHasNoEnergy", kWormLikeChain, {"--volumereduce"}, 4, "--volumereduce adds", false},
        MinimizeRefusal{"fixedGripNode",
                        "<data><nodes default-mass=\"1\"><node>0 0 0</node><node>1 0 0</node></nodes><links><link>0 1"
                        "</link></links><force value=\"1 0 0\"><node>1</node></force><fixed><node>1</node></fixed>"
                        "</data>",
                        {},
                        3,
                        "node 1 is both fixed and held by a grip",
                        false},
        // a nonlinear level cannot reach 1e-15 of its pull in one Newton step: the level before it stays
        MinimizeRefusal{"iterationBound",
                        kWormLikeChain,
                        {"--max-level-steps=1", "--rest-force=1e-15"},
                        8,
                        "the level at force 0.5 did not come to rest",
                        true}),
    testsupport::caseName);

// A worm-like segment at or past its contour length has an infinite force: the integration stops there like a
// divergence, naming the link and the time, and keeps every frame before it. The minimiser never steps past it.
TEST(WormLikeChainContour, stopsTheRunThatPassesIt) {
  const std::string scheme =
      "<data><nodes default-mass=\"1\"><node>0 0 0</node><node>1 0 0</node></nodes><links><link>0 1</link>"
      "</links><settings><worm-like>yes</worm-like><use-extra-nodes>no</use-extra-nodes>"
      "<contour-length-multipler>0.5</contour-length-multipler><persistance-length>4.1419464e-21"
      "</persistance-length></settings><force value=\"5000 0 0\"><node>1</node></force><fixed><node>0</node>"
      "</fixed></data>";
  TempDir dir;
  writeFile(dir / "s.xml", scheme);
  const RunResult r = dir.run({"-d=0.0005", "-e=1", "s.xml"});
  EXPECT_EQ(r.code, 6);
  EXPECT_NE(r.out.find("the run diverged: the step from t=0.014 stretches the worm-like chain on link 0 1 to or past "
                       "its contour length"),
            std::string::npos)
      << r.out.substr(0, 2000);
  const auto sol = dir.filesEndingWith(".sol");
  ASSERT_EQ(sol.size(), 1u);
  size_t frames = 0;
  for (const auto& line : lines(readFile(dir / sol[0]))) frames += line.rfind("frame ", 0) == 0;
  EXPECT_EQ(frames, 28u);

  const auto points = runCurve(scheme, {"-df=2500", "-eps=1e-6", "--rest=minimize", "--rest-force=1e-9"});
  ASSERT_EQ(points.size(), 3u);
  // F / f0 = 5000: 1 - x = 0.00707..., the strain is x times the contour multiplier
  EXPECT_NEAR(points[2].second, 0.5 * markoSiggiaExtension(5000 / (1.3806488e-23 * 300 / 4.1419464e-21)), 1e-6);
  EXPECT_LT(points[2].second, 0.5);
}
