// Diagram rests end to end: equilibrium rest against the analytic rest, the staircase's levels, and the
// bounds that stop a run whose level never comes to rest or whose state diverges.
#include <cmath>
#include <regex>

#include "CaseTable.h"
#include "E2eSupport.h"

using namespace e2e;

namespace {

// One linear spring of stiffness 1 and rest length 1, node 0 fixed; F pulls node 1 along x. At rest the
// spring stretches by F, so the strain is F. `drag` sets how long it rings.
std::string spring(double force, double drag) {
  return "<data><nodes default-mass=\"1\"><node>0 0 0</node><node>1 0 0</node></nodes>"
         "<links><link>0 1</link></links><settings><use-extra-nodes>no</use-extra-nodes>"
         "<resistance>" +
         std::to_string(drag) + "</resistance></settings><force value=\"" + std::to_string(force) +
         " 0 0\"><node>1</node></force><fixed><node>0</node></fixed></data>";
}

struct Record {
  double force;
  double strain;
};

std::vector<Record> diagram(const TempDir& dir) {
  const auto grm = dir.filesEndingWith(".grm");
  std::vector<Record> records;
  if (grm.size() != 1) return records;
  std::istringstream in(readFile(dir / grm[0]));
  Record r{};
  while (in >> r.force >> r.strain) records.push_back(r);
  return records;
}

std::vector<double> forces(const std::vector<Record>& records) {
  std::vector<double> f;
  for (const auto& r : records) f.push_back(r.force);
  return f;
}

}  // namespace

// The strain test alone, with eps = 1e-3, records levels long before the chain has stretched; equilibrium
// rest waits until every node's net force and speed are small, and lands on the Marko-Siggia law.
TEST(EquilibriumRest, wormLikeChainLandsOnMarkoSiggia) {
  const double f0 = 1.3806488e-23 * 300 / 4.1419464e-21;
  TempDir dir;
  fs::copy_file(fs::path(FLEXON_SOURCE_DIR) / "examples/diagram-chain.xml", dir / "chain.xml");
  const RunResult r = dir.run({"diagram", "-df=0.5", "-eps=1e-3", "--rest=equilibrium", "chain.xml"});
  ASSERT_EQ(r.code, 0) << r.out.substr(0, 2000);
  const auto records = diagram(dir);
  EXPECT_EQ(forces(records), (std::vector<double>{0, 0.5, 1, 1.5, 2}));
  for (const auto& rec : records) {
    const double law = markoSiggiaExtension(rec.force / f0);
    EXPECT_NEAR(rec.strain, law, 1e-3 * std::max(law, 1e-3)) << "at force " << rec.force;
  }
}

// A rest check every 628 steps of 0.01 matches the ringing period 2 pi of the lightly damped spring, so the
// strain test sees the same strain twice and records a rest while the spring swings; equilibrium rest
// does not, and the warning of the strain test says the level was not at rest.
TEST(EquilibriumRest, checkIntervalAtTheRingingPeriodIsNoRest) {
  TempDir dir;
  writeFile(dir / "s.xml", spring(0.5, 0.01));
  const std::vector<std::string> args = {"diagram", "-df=0.5", "-eps=0.02", "--compare_step_interval=628"};

  std::vector<std::string> strainArgs = args;
  strainArgs.push_back("s.xml");
  const RunResult strainRun = dir.run(strainArgs);
  ASSERT_EQ(strainRun.code, 0);
  const auto fooled = diagram(dir);
  ASSERT_EQ(fooled.size(), 2u);
  EXPECT_GT(std::abs(fooled[1].strain - 0.5), 0.1) << "the strain test was expected to be fooled";
  EXPECT_NE(strainRun.err.find("warning: the level at force 0.5 was recorded as at rest while node 1"),
            std::string::npos)
      << strainRun.err;

  TempDir again;
  writeFile(again / "s.xml", spring(0.5, 0.01));
  std::vector<std::string> equilibriumArgs = args;
  equilibriumArgs.insert(equilibriumArgs.end(), {"--rest=equilibrium", "s.xml"});
  const RunResult rest = again.run(equilibriumArgs);
  ASSERT_EQ(rest.code, 0);
  EXPECT_EQ(withoutWrittenFiles(rest.err), "");
  const auto records = diagram(again);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NEAR(records[1].strain, 0.5, 0.5e-3);
}

struct StaircaseCase : testsupport::NamedCase {
  double largest;
  std::vector<std::string> options;
  std::vector<double> levels;
};

using Staircase = testsupport::CaseTable<StaircaseCase>;

TEST_P(Staircase, recordsEveryLevelUpToTheLargestForce) {
  const StaircaseCase& c = GetParam();
  TempDir dir;
  writeFile(dir / "s.xml", spring(c.largest, 3));
  std::vector<std::string> args = {"diagram", "-eps=1e-3"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back("s.xml");
  const RunResult r = dir.run(args);
  ASSERT_EQ(r.code, 0) << r.out.substr(0, 2000);
  const auto got = forces(diagram(dir));
  ASSERT_EQ(got.size(), c.levels.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.levels[i], 1e-9) << "level " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Staircase,
    ::testing::Values(
        // 20 * 0.1 rounds to just above 2, and a sum of twenty 0.1 to just below: the level 2 is kept.
        StaircaseCase{
            "tenthsReachTheLargestForce", 2, {"-df=0.1"}, {0,   0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1,
                                                           1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2}},
        StaircaseCase{"thirdsStopBelowTheLargestForce", 1, {"-df=0.3"}, {0, 0.3, 0.6, 0.9}},
        StaircaseCase{
            "geometricDoublingHitsTheLargestForce", 2, {"-df=0.25", "--force-factor=2"}, {0, 0.25, 0.5, 1, 2}},
        StaircaseCase{"geometricStopsBelowTheLargestForce", 2, {"-df=0.3", "--force-factor=2"}, {0, 0.3, 0.6, 1.2}},
        StaircaseCase{"geometricTenfold", 1, {"-df=0.001", "--force-factor=10"}, {0, 0.001, 0.01, 0.1, 1}}),
    testsupport::caseName);

TEST(DiagramBounds, levelThatNeverRestsStopsTheRunAndKeepsTheRecordedLevels) {
  TempDir dir;
  writeFile(dir / "s.xml", spring(1, 3));
  // With eps 0 no level but the unloaded first one ever counts as at rest.
  const RunResult r = dir.run({"diagram", "-df=0.5", "-eps=0", "--max-level-steps=200", "s.xml"});
  EXPECT_EQ(r.code, 8) << r.out.substr(0, 2000);
  EXPECT_NE(r.out.find("the level at force 0.5 did not come to rest within 200 steps (--max-level-steps)"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(forces(diagram(dir)), std::vector<double>{0});
}

TEST(DiagramBounds, divergingRunStopsWithoutRecordingNotANumber) {
  TempDir dir;
  writeFile(dir / "s.xml", spring(1, 3));
  const RunResult r = dir.run({"diagram", "-df=0.5", "-eps=1e-6", "-d=10", "s.xml"});
  EXPECT_EQ(r.code, 6) << r.out.substr(0, 2000);
  EXPECT_TRUE(std::regex_search(r.out, std::regex("the run diverged: after the step from t=[0-9.e+]+ node \\d+ has")))
      << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
  for (const auto& rec : diagram(dir)) EXPECT_TRUE(std::isfinite(rec.strain)) << rec.force;
  const auto sta = dir.filesEndingWith(".sta");
  ASSERT_EQ(sta.size(), 1u);
  EXPECT_EQ(readFile(dir / sta[0]).find("nan"), std::string::npos);
}
