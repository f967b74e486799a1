// flexon-fit end to end: real diagram runs of flexon-model fitted back to the scheme's lengths, and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "CaseTable.h"
#include "FitSupport.h"
#include "MarkoSiggia.h"

using fittest::jsonNumber;
using fittest::RunResult;
using fittest::straightChain;
using fittest::TempDir;
using fittest::writeFile;

namespace {

// The .grm the run left in the folder; empty when there is none or more than one.
std::string onlyDiagram(const TempDir& dir) {
  std::string found;
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path))
    if (entry.path().extension() == ".grm") {
      found = entry.path().filename().string();
      ++count;
    }
  return count == 1 ? found : "";
}

}  // namespace

struct RealRunCase : testsupport::NamedCase {
  int segments;
  double segmentLength;
  double persistance;  // the setting
  double multiplier;
  double force;  // the scheme's pull, the staircase's end
  double mass, resistance;
  const char* df;
  const char* step;
  const char* units;
  double Lp, Lc;  // the scheme's own lengths in those units
};

using RealDiagramRuns = testsupport::CaseTable<RealRunCase>;

// A straight worm-like chain pulled along its axis, with rests taken at a tight tolerance, fits back to within
// 1 % of the scheme's persistence and contour lengths.
TEST_P(RealDiagramRuns, fitWithinOnePercentOfTheScheme) {
  const RealRunCase& c = GetParam();
  TempDir dir;
  writeFile(dir / "chain.xml",
            straightChain(c.segments, c.segmentLength, c.persistance, c.multiplier, c.force, c.mass, c.resistance));
  const RunResult model = dir.run(FLEXON_MODEL_BIN, {"diagram", std::string("-df=") + c.df, "-eps=1e-10",
                                                     std::string("-d=") + c.step, "chain.xml"});
  ASSERT_EQ(model.code, 0) << model.out.substr(0, 2000);
  const std::string grm = onlyDiagram(dir);
  ASSERT_FALSE(grm.empty());

  const RunResult json = dir.run(FLEXON_FIT_BIN, {"--json", std::string("--units=") + c.units, grm});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(json.err, "");
  EXPECT_NEAR(jsonNumber(json.out, "Lp") / c.Lp, 1.0, 0.01) << json.out;
  EXPECT_NEAR(jsonNumber(json.out, "Lc") / c.Lc, 1.0, 0.01) << json.out;
  EXPECT_NEAR(jsonNumber(json.out, "Lp_scheme"), c.Lp, 1e-9 * c.Lp);
  EXPECT_NEAR(jsonNumber(json.out, "Lc_scheme"), c.Lc, 1e-9 * c.Lc);
  EXPECT_LT(std::abs(jsonNumber(json.out, "Lp_rel_diff")), 0.01);
  EXPECT_GT(jsonNumber(json.out, "Lp_stderr"), 0);
  EXPECT_EQ(json.out.find("K0"), std::string::npos);
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1);

  // The table names both parameters with their units and the scheme's values, with the scheme given too.
  const RunResult table = dir.run(FLEXON_FIT_BIN, {std::string("--units=") + c.units, "chain.xml", grm});
  ASSERT_EQ(table.code, 0) << table.err;
  const std::string length = std::string(c.units).substr(std::string(c.units).find(',') + 1);
  EXPECT_NE(table.out.find("Lp [" + length + "]"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("Lc [" + length + "]"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("reduced chi-square"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find(", matching scheme and diagram"), std::string::npos) << table.out;

  // The grip's move along the pull, read from the rest states, measures the same chain.
  const RunResult grip =
      dir.run(FLEXON_FIT_BIN, {"--json", "--extension=grip", std::string("--units=") + c.units, grm});
  ASSERT_EQ(grip.code, 0) << grip.err;
  EXPECT_NE(grip.out.find("\"extension\": \"grip\""), std::string::npos) << grip.out;
  EXPECT_NEAR(jsonNumber(grip.out, "Lp") / c.Lp, 1.0, 0.01) << grip.out;
  EXPECT_NEAR(jsonNumber(grip.out, "Lc") / c.Lc, 1.0, 0.01) << grip.out;
}

const RealRunCase kRealRuns[] = {
    // kB T / P = 1: forces, lengths and the persistence length in reduced units.
    {"reducedUnits", 4, 1.0, 4.1419464e-21, 1, 2, 1, 3, "0.1", "0.01", "N,m", 4.1419464e-21, 4},
    // The chain stretches past its built length: contour length = multiplier x 3 segments of 2.
    {"contourMultiplier", 3, 2.0, 4.1419464e-21, 2.5, 3, 1, 3, "0.15", "0.01", "N,m", 4.1419464e-21, 15},
    // The builder's own law, kB 300 K / 1e-23 = 414 in force units.
    {"builderDefaultLaw", 4, 1.0, 0, 1, 800, 1, 3, "40", "0.01", "N,m", 1e-23, 4},
    // A DNA-like chain in pN and nm: P = 50 nm is the setting 5e-20; light nodes, weak drag and a long step.
    {"picoNewtonNanometre", 4, 250.0, 5e-20, 1, 4, 0.5, 0.5, "0.2", "1", "pN,nm", 50, 1000},
};
INSTANTIATE_TEST_SUITE_P(Table, RealDiagramRuns, ::testing::ValuesIn(kRealRuns), testsupport::caseName);

// Points on the scheme's own law, written as the solver writes a .grm.
std::string lawDiagram(double f0, double Lc, double extent, int levels, double df) {
  const WormLikeChain chain{1.0, Lc, std::numeric_limits<double>::infinity(), f0};
  std::string text;
  char line[64];
  for (int i = 0; i < levels; ++i) {
    std::snprintf(line, sizeof line, "%g %g\n", i * df, chain.extension(i * df) / extent);
    text += line;
  }
  return text;
}

// Rest states of the straight 4-segment chain, with one record per force given; `spacing` is the length of a
// segment at zero strain (1 in the scheme of the tests).
std::string chainStates(const std::vector<std::pair<double, double>>& rests, double spacing = 1) {
  std::string text = "node_count 5\norigin_node_count 5\n 0 1 2 3 4\nlink_count 4\n0 1\n1 2\n2 3\n3 4";
  char line[96];
  for (const auto& [force, strain] : rests) {
    std::snprintf(line, sizeof line, "\n\nforce %g\nstrain %g\n", force, strain);
    text += line;
    for (int i = 0; i < 5; ++i) {
      std::snprintf(line, sizeof line, "\n%d %g 0 0 0 0 0", i, i * spacing * (1 + strain));
      text += line;
    }
  }
  return text;
}

struct RefusalCase : testsupport::NamedCase {
  const char* diagram;  // contents of s.xml_2026.01.01_00-00-00.grm, or a marker
  std::vector<std::string> args;
  int code;
  const char* message;
  std::string states = "";  // contents of the .sta beside it, none when empty
};

using Refusals = testsupport::CaseTable<RefusalCase>;

// Bad input gets a message on standard error and its own exit code, and no numbers on standard output; with
// --json one object names the error.
TEST_P(Refusals, giveAMessageAndAnExitCode) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  // kB T / P = 1 with segment length 1; the pull ends at 2.
  writeFile(dir / "s.xml", straightChain(4, 1.0, 4.1419464e-21, 1, 2));
  writeFile(dir / "empty.xml", "<data><nodes/><links/></data>");
  const std::string stamped = "s.xml_2026.01.01_00-00-00.grm";
  const std::string diagram = c.diagram == std::string("law") ? lawDiagram(1, 4, 4, 20, 0.1) : c.diagram;
  writeFile(dir / stamped, diagram);
  writeFile(dir / "plain.grm", diagram);
  if (!c.states.empty()) writeFile(dir / "s.xml_2026.01.01_00-00-00.sta", c.states);
  std::vector<std::string> args = c.args;
  for (auto& a : args)
    if (a == "GRM") a = stamped;
  const RunResult r = dir.run(FLEXON_FIT_BIN, args);
  EXPECT_EQ(r.code, c.code) << r.out << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  args.insert(args.begin(), "--json");
  const RunResult json = dir.run(FLEXON_FIT_BIN, args);
  EXPECT_EQ(json.code, c.code);
  if (c.code != 2) {  // a usage error has no JSON form
    EXPECT_NE(json.out.find("{\"error\": "), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"exit_code\": " + std::to_string(c.code) + ", \"diagram\": "), std::string::npos)
        << json.out;
    // A message about the diagram leaves its name to the "diagram" key.
    EXPECT_EQ(json.out.find("{\"error\": \"" + args.back() + ": "), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find("Lp"), std::string::npos);
  }
}

const RefusalCase kRefusals[] = {
    {"tooFewPoints", "0 0\n0.5 0.27473\n1 0.443307\n", {"GRM"}, 4, "too few points: 2 with a positive force"},
    {"forcesAboveTheSchemesPull", "0 0\n1 0.4\n3 0.6\n5 0.7\n", {"GRM"}, 3, "comes from another scheme"},
    {"negativeForce", "0 0\n-1 0.4\n1 0.4\n2 0.5\n", {"GRM"}, 3, "comes from another scheme"},
    {"divergedRun", "0 0\n0.1 nan\n", {"GRM"}, 1, ":2: force or strain is not a finite number"},
    {"missingDiagram", "", {"s.xml_2026.01.01_00-00-01.grm"}, 1, "No such file"},
    {"schemeRefused", "law", {"empty.xml", "GRM"}, 1, "empty.xml: "},
    {"missingScheme", "law", {"gone.xml", "GRM"}, 1, "gone.xml: "},
    {"unstampedNameWithoutScheme", "law", {"plain.grm"}, 2, "name the scheme too"},
    {"twoDiagrams", "law", {"plain.grm", "GRM"}, 2, "two diagrams given (plain.grm, s.xml_2026.01.01_00-00-00.grm)"},
    {"unknownModel", "law", {"--model=odijk", "GRM"}, 2, "odijk"},
    {"unknownUnits", "law", {"--units=pN,parsec", "GRM"}, 2, "units \"pN,parsec\""},
    {"extensibleLawOnAnInextensibleChain", "law", {"--model=ewlc", "GRM"}, 5, "no stretch modulus"},
    {"everyExtensionZero", "0 0\n0.5 0\n1 0\n1.5 0\n", {"GRM"}, 5, "no stretching"},
    {"gripExtensionWithoutStates", "law", {"--extension=grip", "GRM"}, 1, "needs the rest states"},
    {"statesOfAnotherScheme",
     "0 0\n0.1 0.0643993\n",
     {"GRM"},
     3,
     ".sta: belongs to another scheme (2 nodes",
     "node_count 2\norigin_node_count 2\n 0 1\nlink_count 1\n0 1\n\nforce 0\nstrain 0\n\n0 0 0 0 0 0 0\n1 1 0 0 0 0 0"},
    {"statesOfAnotherRun",
     "0 0\n0.1 0.0643993\n0.2 0.124123\n",
     {"GRM"},
     3,
     "rest 2 (force 0.1, strain 0.07)",
     chainStates({{0, 0}, {0.1, 0.07}, {0.2, 0.124123}})},
    {"statesOfASchemeWithOtherLengths",
     "0 0\n0.1 0.0643993\n0.2 0.124123\n",
     {"GRM"},
     3,
     "rest 1 records strain 0, but its positions give 9",
     chainStates({{0, 0}, {0.1, 0.0643993}, {0.2, 0.124123}}, 10)},
    {"statesCutShort",
     "0 0\n0.1 0.0643993\n0.2 0.124123\n",
     {"GRM"},
     3,
     "holds 2 rests",
     chainStates({{0, 0}, {0.1, 0.0643993}})},
    {"statesNamedButMissing", "law", {"--sta=none.sta", "GRM"}, 1, "none.sta: "},
    // A missing file is told as missing, even when its name carries no run stamp.
    {"missingUnstampedDiagram", "", {"gone.grm"}, 1, "gone.grm: No such file"},
    {"zeroSigmaIsAPlainBound", "law", {"--sigma=0", "GRM"}, 2, "--sigma: must be a positive number\n"},
    {"misspeltOption", "law", {"--sigam=1", "GRM"}, 2, "unknown option --sigam (did you mean --sigma?)"},
};
INSTANTIATE_TEST_SUITE_P(Table, Refusals, ::testing::ValuesIn(kRefusals), testsupport::caseName);

// A scheme named beside a diagram stamped after another scheme fits, with a warning on standard error.
TEST(FitProgram, warnsWhenTheDiagramIsNamedAfterAnotherScheme) {
  TempDir dir;
  writeFile(dir / "s.xml", straightChain(4, 1.0, 4.1419464e-21, 1, 2));
  writeFile(dir / "other.xml_2026.01.01_00-00-00.grm", lawDiagram(1, 4, 4, 20, 0.1));
  const RunResult r = dir.run(FLEXON_FIT_BIN, {"s.xml", "other.xml_2026.01.01_00-00-00.grm"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("warning: other.xml_2026.01.01_00-00-00.grm is named after the scheme other.xml, not s.xml"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("Lp [m]"), std::string::npos);
}

// With --sigma the reduced chi-square is a true chi-square per degree of freedom, and the JSON says so.
TEST(FitProgram, givenSigmaIsReported) {
  TempDir dir;
  writeFile(dir / "s.xml", straightChain(4, 1.0, 4.1419464e-21, 1, 2));
  writeFile(dir / "s.xml_2026.01.01_00-00-00.grm", lawDiagram(1, 4, 4, 20, 0.1));
  const RunResult r = dir.run(FLEXON_FIT_BIN, {"--json", "--sigma=1e-3", "s.xml_2026.01.01_00-00-00.grm"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_DOUBLE_EQ(jsonNumber(r.out, "sigma"), 1e-3);
  EXPECT_EQ(jsonNumber(r.out, "points"), 19);
  EXPECT_EQ(jsonNumber(r.out, "points_in_file"), 20);
  EXPECT_EQ(jsonNumber(r.out, "dof"), 17);
  // Six-digit strains scatter far below a sigma of 1e-3.
  EXPECT_LT(jsonNumber(r.out, "reduced_chi_square"), 1e-3);
}

// The tutorial's three commands on its example: fitted P and L within 1 % of the scheme's 50 nm and 1000 nm,
// and a picture.
TEST(FitProgram, tutorialExample) {
  TempDir dir;
  writeFile(dir / "dna-chain.xml", fittest::readFile(std::string(FLEXON_SOURCE_DIR) + "/examples/dna-chain.xml"));
  const RunResult model = dir.run(FLEXON_MODEL_BIN, {"diagram", "-df=0.005", "--force-factor=1.4", "-eps=1e-10",
                                                     "--rest=equilibrium", "-d=1", "dna-chain.xml"});
  ASSERT_EQ(model.code, 0) << model.err;
  const std::string grm = onlyDiagram(dir);
  const RunResult fit = dir.run(FLEXON_FIT_BIN, {"--json", "--units=pN,nm", grm});
  ASSERT_EQ(fit.code, 0) << fit.err;
  EXPECT_NEAR(jsonNumber(fit.out, "Lp"), 50, 0.5) << fit.out;
  EXPECT_NEAR(jsonNumber(fit.out, "Lc"), 1000, 10) << fit.out;
  EXPECT_EQ(jsonNumber(fit.out, "points"), 23) << fit.out;
  const RunResult plot = dir.run(FLEXON_PLOT_BIN, {"--units=pN,nm", "--format=png", grm});
  ASSERT_EQ(plot.code, 0) << plot.err;
  EXPECT_TRUE(std::filesystem::exists(dir / (grm.substr(0, grm.size() - 4) + ".png")));
}
