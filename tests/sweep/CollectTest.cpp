// flexon-sweep collect on real runs: worm-like-chain fits only of worm-like schemes, the warning on rests the
// strain test alone found, and --plot's overlay of the done diagram points drawn by the real flexon-plot.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "Csv.h"
#include "SweepCheck.h"
#include "SweepTestSupport.h"

namespace {

namespace fs = sweeptest::fs;
using sweeptest::readFile;
using sweeptest::sweep;
using sweeptest::TempDir;
using sweeptest::writeFile;

// A straight chain of two segments of 1 pulled to {f} along x, in reduced units (kB T / P = 1); {wl} switches its
// worm-like chains (contour length {m} x 2) on or off (linear springs of stiffness 2 then).
const char* const kChain = R"(<?xml version="1.0"?>
<data>
  <nodes default-mass="1"><node>0 0 0</node><node>1 0 0</node><node>2 0 0</node></nodes>
  <links><link>0 1</link><link>1 2</link></links>
  <settings>
    <worm-like>{wl}</worm-like>
    <use-extra-nodes>no</use-extra-nodes>
    <absolute-temperature>300</absolute-temperature>
    <persistance-length>4.1419464e-21</persistance-length>
    <contour-length-multipler>{m}</contour-length-multipler>
    <spring-stiffness>2</spring-stiffness>
    <torsion-stiffness>0</torsion-stiffness>
    <resistance>3</resistance>
  </settings>
  <force value="{f} 0 0"><node>2</node></force>
  <fixed><node>0</node></fixed>
</data>
)";

sweep::CsvTable summaryOf(const fs::path& csv) {
  sweep::CsvTable table;
  std::string error;
  EXPECT_TRUE(sweep::parseCsv(readFile(csv), table, error)) << error;
  return table;
}

std::string field(const sweep::CsvTable& table, size_t row, const std::string& column) {
  for (size_t i = 0; i < table.header.size(); ++i)
    if (table.header[i] == column) return table.rows.at(row).at(i);
  return "<no column " + column + ">";
}

// Of a sweep that switches the chains' law, only the worm-like points are fitted, and each fit is flexon-fit's on
// a single run of the point's scheme. Their rests came from the solver's default strain test, which the warning
// names; the same points rested by --rest=equilibrium get no warning.
TEST(Collect, fitsWormLikeSchemesOnlyAndWarnsOnStrainRests) {
  TempDir dir;
  writeFile(dir / "chain.xml", kChain);
  writeFile(dir / "points.csv", "wl,m,f\nyes,1,2\nno,1,2\nyes,2,2\n");
  for (const std::string& rest : {std::string(), std::string("--rest=equilibrium")}) {
    SCOPED_TRACE(rest);
    const std::string name = rest.empty() ? "strain" : "equilibrium";
    ASSERT_EQ(sweep({"plan", "chain.xml", "points.csv", "--out", name}, dir.path).code, 0);
    std::vector<std::string> args = {"run", name, "--mode=diagram", "--", "-df=0.25", "-eps=1e-9"};
    if (!rest.empty()) args.push_back(rest);
    const auto run = sweep(args, dir.path);
    ASSERT_EQ(run.code, 0) << run.err;
    const auto r = sweep({"collect", name, "--out", name + ".csv"}, dir.path);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("point 1: no worm-like chains in the scheme, so no worm-like-chain fit"), std::string::npos)
        << r.err;
    const bool warned =
        r.err.find("warning: points 0,2: the rests were found by the strain test alone") != std::string::npos;
    EXPECT_EQ(warned, rest.empty()) << r.err;

    const sweep::CsvTable table = summaryOf(dir / (name + ".csv"));
    ASSERT_EQ(table.rows.size(), 3u);
    // Lc = multiplier x 2; the linear point has no fit and no fit.json.
    EXPECT_NEAR(std::atof(field(table, 0, "fit_Lc").c_str()), 2, 0.01);
    EXPECT_NEAR(std::atof(field(table, 2, "fit_Lc").c_str()), 4, 0.02);
    EXPECT_NEAR(std::atof(field(table, 0, "fit_Lp_scheme").c_str()), 4.1419464e-21, 1e-26);
    EXPECT_EQ(field(table, 1, "fit_Lp"), "");
    EXPECT_FALSE(fs::exists(dir / name / "points/0001/fit.json"));
    std::vector<std::string> solver = {"diagram", "-df=0.25", "-eps=1e-9"};
    if (!rest.empty()) solver.push_back(rest);
    sweeptest::expectSummaryMatchesSingleRuns(dir / name, dir / (name + ".csv"), solver, {".grm", ".sta"}, true);
  }
}

// A point's rest test is that of the run it ran in: a later run with other options changes only the points it
// runs, and the warning follows them.
TEST(Collect, restTestOfTheRunThatRanThePoint) {
  TempDir dir;
  writeFile(dir / "chain.xml", kChain);
  // The second point cannot run until its scheme is mended: a diagram needs a pull.
  writeFile(dir / "points.csv", "wl,m,f\nyes,1,2\nyes,1,0\n");
  ASSERT_EQ(sweep({"plan", "chain.xml", "points.csv", "--out", "s"}, dir.path).code, 0);
  EXPECT_EQ(sweep({"run", "s", "--mode=diagram", "--", "-df=0.25", "-eps=1e-9"}, dir.path).code, 1);
  std::string scheme = readFile(dir / "s/points/0001/scheme.xml");
  const size_t at = scheme.find("\"0 0 0\"");
  ASSERT_NE(at, std::string::npos);
  scheme.replace(at, 7, "\"2 0 0\"");
  writeFile(dir / "s/points/0001/scheme.xml", scheme);
  const auto again = sweep({"run", "s", "--mode=diagram", "--", "-df=0.25", "-eps=1e-9", "--rest=minimize"}, dir.path);
  ASSERT_EQ(again.code, 0) << again.err;
  const auto r = sweep({"collect", "s", "--out", "s.csv"}, dir.path);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("warning: point 0: the rests were found by the strain test alone"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("point 1:"), std::string::npos) << r.err;
}

// --plot draws the done diagram points overlaid, each with its parameters as its legend, beside the summary; the
// failed point is left out. A sweep without a done diagram point has nothing to draw and says so.
TEST(Collect, plotOverlaysTheDoneDiagramPoints) {
  TempDir dir;
  writeFile(dir / "chain.xml", sweeptest::kChainTemplate);
  writeFile(dir / "points.csv", sweeptest::kChainPoints);
  ASSERT_EQ(sweep({"plan", "chain.xml", "points.csv", "--out", "d"}, dir.path).code, 0);
  std::vector<std::string> args = {"run", "d"};
  args.insert(args.end(), sweeptest::kDiagramRun.begin(), sweeptest::kDiagramRun.end());
  EXPECT_EQ(sweep(args, dir.path).code, 1);  // the middle point fails
  const auto r = sweep({"collect", "d/", "--out", "summary.csv", "--plot"}, dir.path);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("wrote summary.svg\n"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_regular_file(dir / "summary.png"));
  pugi::xml_document svg;
  ASSERT_TRUE(svg.load_file((dir / "summary.svg").c_str()));
  std::string texts;
  for (const auto& t : svg.select_nodes("//text")) texts += std::string(t.node().child_value()) + "|";
  for (const auto& t : svg.select_nodes("//text/tspan")) texts += std::string(t.node().child_value()) + "|";
  EXPECT_NE(texts.find("|f=2, k=4|"), std::string::npos) << texts;
  EXPECT_NE(texts.find("|f=1, k=8|"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("f=0"), std::string::npos) << texts;
  EXPECT_NE(texts.find("Force-extension of the sweep d|"), std::string::npos) << texts;
  EXPECT_NE(texts.find("force (reduced units)"), std::string::npos) << texts;

  ASSERT_EQ(sweep({"plan", "chain.xml", "points.csv", "--out", "a"}, dir.path).code, 0);
  ASSERT_EQ(sweep({"run", "a", "--", "-e=0.15"}, dir.path).code, 0);
  const auto none = sweep({"collect", "a", "--out", "a.csv", "--plot"}, dir.path);
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.err.find("no diagram point is done, so there is no curve to plot"), std::string::npos) << none.err;
  EXPECT_TRUE(fs::is_regular_file(dir / "a.csv"));
  EXPECT_FALSE(fs::exists(dir / "a.png"));
}

}  // namespace
