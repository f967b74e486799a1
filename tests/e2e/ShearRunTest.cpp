// flexon-model shear: its files, its refusals, and a sheared network's stress as the program writes it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "PeriodicLattice.h"

using namespace e2e;

namespace {

// The numbers of every row of a table whose header starts with '#'.
std::vector<std::vector<double>> table(const fs::path& path) {
  std::vector<std::vector<double>> rows;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::vector<double> row;
    for (double v; words >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

std::string firstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

TEST(ShearRun, writesTheStressOfEveryStepAndEachNodesShare) {
  TempDir dir;
  writeFile(dir / "lattice.xml", testsupport::periodicTriangularLattice(8, 1.0, 0.0, 0.0, 1));
  const RunResult r =
      dir.run({"shear", "-dgamma=1e-4", "-gamma-max=3e-4", "--node-stress", "--output=run", "lattice.xml"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(withoutWrittenFiles(r.err), "");
  EXPECT_NE(r.err.find("wrote run.shear\nwrote run.sta\nwrote run.box\nwrote run.nodestress\n"), std::string::npos);
  EXPECT_EQ(firstLine(dir / "run.shear"), "# gamma sxx syy szz sxy sxz syz energy iterations largest_force");
  const auto rows = table(dir / "run.shear");
  ASSERT_EQ(rows.size(), 4u);
  // A full triangular lattice of unit springs: mu = sqrt(3) / 4, and U = A mu gamma^2 / 2.
  const double mu = std::sqrt(3.0) / 4.0, area = 8 * 8 * std::sqrt(3.0) / 2.0;
  for (size_t k = 1; k < rows.size(); ++k) {
    EXPECT_NEAR(rows[k][0], 1e-4 * k, 1e-15);
    EXPECT_NEAR(rows[k][4] / rows[k][0], mu, 1e-6 * mu);
    EXPECT_NEAR(rows[k][7], 0.5 * area * mu * rows[k][0] * rows[k][0], 1e-5 * rows[k][7]);
  }
  // The nodes' shares of the last step sum to the stress times the area.
  std::ifstream shares(dir / "run.nodestress");
  std::string text((std::istreambuf_iterator<char>(shares)), std::istreambuf_iterator<char>());
  std::istringstream last(text.substr(text.rfind("\ngamma ")));
  std::string word;
  double gamma = 0.0, sxy = 0.0;
  last >> word >> gamma;
  for (double id, s[6]; last >> id >> s[0] >> s[1] >> s[2] >> s[3] >> s[4] >> s[5];) sxy += s[3];
  EXPECT_DOUBLE_EQ(gamma, 3e-4);
  EXPECT_NEAR(sxy / area, rows[3][4], 1e-9 * rows[3][4]);
  // The rests in the state form: one record a step, the shear stress as its force.
  EXPECT_EQ(dir.run({"shear", "-dgamma=1e-4", "-gamma-max=3e-4", "--output=run", "lattice.xml"}).code, 5);
  std::ifstream states(dir / "run.sta");
  std::string all((std::istreambuf_iterator<char>(states)), std::istreambuf_iterator<char>());
  size_t records = 0;
  for (size_t at = all.find("\n\nforce "); at != std::string::npos; at = all.find("\n\nforce ", at + 1)) ++records;
  EXPECT_EQ(records, 4u);
}

TEST(ShearRun, aNetworkNearItsThresholdStiffensByOrdersOfMagnitude) {
  // Central springs diluted near the rigidity threshold, with weak bending: floppy at first, then held by
  // stretched paths of springs once sheared far enough.
  TempDir dir;
  writeFile(dir / "net.xml", testsupport::periodicTriangularLattice(16, 0.6, 1e-5, 0.1, 6));
  const RunResult r = dir.run({"shear", "-dgamma=0.02", "-gamma-max=0.5", "--output=run", "net.xml"});
  ASSERT_EQ(r.code, 0) << r.out.substr(r.out.size() - std::min<size_t>(r.out.size(), 2000)) << r.err;
  const auto rows = table(dir / "run.shear");
  ASSERT_EQ(rows.size(), 26u);
  const auto modulus = [&](size_t k) { return (rows[k + 1][4] - rows[k][4]) / (rows[k + 1][0] - rows[k][0]); };
  EXPECT_GT(modulus(rows.size() - 2), 100.0 * modulus(0));
}

TEST(ShearRun, extensionGivesTheBulkResponse) {
  TempDir dir;
  writeFile(dir / "lattice.xml", testsupport::periodicTriangularLattice(8, 1.0, 0.0, 0.0, 1));
  const RunResult r = dir.run({"shear", "-dstrain=-1e-4", "-strain-max=-2e-4", "--output=run", "lattice.xml"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(firstLine(dir / "run.strain"), "# strain sxx syy szz sxy sxz syz energy iterations largest_force");
  const auto rows = table(dir / "run.strain");
  ASSERT_EQ(rows.size(), 3u);
  // Compressed: sigma_xx = sigma_yy = 2 (lambda + mu) e = sqrt(3) e to first order, negative.
  EXPECT_NEAR(rows[1][1] / rows[1][0], std::sqrt(3.0), 2e-4 * std::sqrt(3.0));
  EXPECT_NEAR(rows[1][2], rows[1][1], 1e-12);
}

struct Refusal {
  const char* name;
  std::vector<std::string> args;
  bool periodic;
  int code;
  const char* message;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class ShearRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(ShearRefusals, sayWhyAndWriteNothing) {
  const Refusal& c = GetParam();
  TempDir dir;
  writeFile(dir / "s.xml", c.periodic ? testsupport::periodicTriangularLattice(4, 1.0, 0.0, 0.0, 1) : kChain3);
  std::vector<std::string> args = {"shear"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.push_back("s.xml");
  const RunResult r = dir.run(args);
  EXPECT_EQ(r.code, c.code) << r.out;
  EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  EXPECT_EQ(dir.files(), std::vector<std::string>{"s.xml"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShearRefusals,
    ::testing::Values(
        Refusal{
            "noBox", {"-dgamma=0.1", "-gamma-max=0.2"}, false, 3, "simple shear needs a <box> periodic along x and y"},
        Refusal{"noMaximum", {"-dgamma=0.1"}, true, 4, "both are needed"},
        Refusal{"bothDeformations", {"-dgamma=0.1", "-gamma-max=0.2", "-dstrain=0.1"}, true, 4, "either"},
        Refusal{"negativeStep", {"-dgamma=-0.1", "-gamma-max=0.2"}, true, 4, "positive numbers"},
        Refusal{"strainsOfTwoSigns", {"-dstrain=0.1", "-strain-max=-0.2"}, true, 4, "of one sign"},
        Refusal{"boxCollapses", {"-dstrain=-0.5", "-strain-max=-1"}, true, 4, "cannot reach -1"},
        Refusal{"restByDrag", {"-dgamma=0.1", "-gamma-max=0.2", "--rest=equilibrium"}, true, 4, "by minimisation"},
        Refusal{"unknownOption", {"-dgamma=0.1", "-gamma-max=0.2", "-df=1"}, true, 2, "UNKNOWN ARG -df=1"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
