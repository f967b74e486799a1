// Layout files: the scheme's links and nodes (or all of them), coordinates rounded to one decimal.
#include "CaseTable.h"
#include "E2eSupport.h"

using namespace e2e;

namespace {

// Node 0 and 1 linked with one extra node (2) between them; node 3 has awkward coordinates for rounding.
const char* kScheme = R"(<data>
  <nodes default-mass="1">
    <node>2.44 2.45 -0.05</node>
    <node>-0.04 1.25 -1.25</node>
    <node>1e10 -1e10 0.04</node>
  </nodes>
  <links><link>0 1</link><link>1 2</link></links>
</data>)";

struct LayoutCase : testsupport::NamedCase {
  std::vector<std::string> args;
  std::string layout;
};

using LayoutFiles = testsupport::CaseTable<LayoutCase>;

}  // namespace

TEST_P(LayoutFiles, holdTheRoundedCoordinates) {
  const LayoutCase& c = GetParam();
  TempDir dir;
  writeFile(dir / "s.xml", kScheme);
  const RunResult r = dir.run(c.args);
  ASSERT_EQ(r.code, 0) << r.out;
  const auto starts = dir.filesEndingWith("_start.layout");
  const auto finishes = dir.filesEndingWith("_finish.layout");
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(readFile(dir / starts[0]), c.layout);
  // No step was taken, so the finish layout repeats the start.
  EXPECT_EQ(readFile(dir / finishes[0]), c.layout);
}

// Halves round away from zero on 10·c: 2.44 -> 2.4, 2.45 -> 2.5, -0.05 -> -0.1, +-0.04 -> 0, +-1.25 -> +-1.3.
// A tenfold value beyond 32 bits is rounded the same way, so 1e10 stays 1e+10.
// Extra nodes: 3 = mid of (0, 1) = (1.2, 1.85, -0.65) -> 1.2 1.9 -0.7 (10·1.85 = 18.5 rounds to 19);
// 4 = mid of (1, 2) = (5e9 - 0.02, -5e9 + 0.625, -0.605) -> 5e+09 -5e+09 -0.6.
INSTANTIATE_TEST_SUITE_P(Table, LayoutFiles,
                         ::testing::Values(LayoutCase{"schemeNodesOnly",
                                                      {"--nodecoords", "-e=0", "s.xml"},
                                                      "0 1\n1 2\n"
                                                      "//NODECOORD 0 2.4 2.5 -0.1\n"
                                                      "//NODECOORD 1 0 1.3 -1.3\n"
                                                      "//NODECOORD 2 1e+10 -1e+10 0"},
                                           LayoutCase{"withExtraNodes",
                                                      {"--nodecoords", "--dumpextra", "-e=0", "s.xml"},
                                                      "0 3\n3 1\n1 4\n4 2\n"
                                                      "//NODECOORD 0 2.4 2.5 -0.1\n"
                                                      "//NODECOORD 1 0 1.3 -1.3\n"
                                                      "//NODECOORD 2 1e+10 -1e+10 0\n"
                                                      "//NODECOORD 3 1.2 1.9 -0.7\n"
                                                      "//NODECOORD 4 5e+09 -5e+09 -0.6"}),
                         testsupport::caseName);

TEST(LayoutFiles, dumpExtraAloneWritesNoLayout) {
  TempDir dir;
  writeFile(dir / "s.xml", kScheme);
  ASSERT_EQ(dir.run({"--dumpextra", "-e=0", "s.xml"}).code, 0);
  EXPECT_TRUE(dir.filesEndingWith(".layout").empty());
}

TEST(LayoutFiles, endWithoutALineBreakAfterTheLastNode) {
  TempDir dir;
  writeFile(dir / "s.xml", kChain3);
  ASSERT_EQ(dir.run({"--nodecoords", "-e=0", "s.xml"}).code, 0);
  const std::string layout = readFile(dir / dir.filesEndingWith("_start.layout")[0]);
  EXPECT_EQ(layout, "0 1\n1 2\n//NODECOORD 0 0 0 0\n//NODECOORD 1 1 0 0\n//NODECOORD 2 2 0 0");
}
