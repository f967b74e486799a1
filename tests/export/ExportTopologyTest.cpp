// Kept nodes and bonds, the box around a record, record selection and output names.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ExportTopology.h"
#include "Exporter.h"
#include "TextBuffer.h"

namespace {

using Links = std::vector<std::pair<size_t, size_t>>;
using Bonds = std::vector<std::tuple<size_t, size_t, unsigned>>;

// Builds the header in memory, so the tests need no solution file. Nodes 0 .. origins-1 are
// flagged as origin and the rest stay extra. `origins` must not exceed `nodes`: the loop writes
// into a vector of exactly `nodes` flags.
SolutionReader::Header makeHeader(size_t nodes, size_t origins, Links links) {
  SolutionReader::Header h;
  h.nodeCount = nodes;
  h.originNodeCount = origins;
  h.isOrigin.assign(nodes, false);
  for (size_t i = 0; i < origins; ++i) h.isOrigin[i] = true;
  h.links = std::move(links);
  return h;
}

// Keeps the order of the bonds and of their two ends, so comparing the result also fails on a
// reordered or reversed bond.
Bonds bondsOf(const ExportTopology& t) {
  Bonds b;
  for (const auto& bond : t.bonds) b.emplace_back(bond.first, bond.second, bond.type);
  return b;
}

// The third number of a bond is its type: 2 for a link directly between two origin nodes, 1 for an
// edge that touches an extra node. In `originBonds`, 1 marks a link recovered from a chain of
// extra nodes, so 0-3-1 becomes {0, 1, 1}.
struct TopologyCase {
  const char* name;
  size_t nodes, origins;
  Links links;
  Bonds allBonds;     // every edge, typed
  Bonds originBonds;  // --origin-only: the links between origin nodes
};

// Origin nodes come first (0 .. origins-1), extra nodes after them, as the builder numbers them.
const TopologyCase kTopologies[] = {
    {"directEdgesOnly", 3, 3, {{0, 1}, {1, 2}}, {{0, 1, 2}, {1, 2, 2}}, {{0, 1, 2}, {1, 2, 2}}},
    // 0 -3- 1 -4- 2: one extra node per link.
    {"oneExtraPerLink",
     5,
     3,
     {{0, 3}, {3, 1}, {1, 4}, {4, 2}},
     {{0, 3, 1}, {3, 1, 1}, {1, 4, 1}, {4, 2, 1}},
     {{0, 1, 1}, {1, 2, 1}}},
    // 0 -2-3-4- 1 with the chain's edges listed out of order and one reversed.
    {"longChainInAnyOrder",
     5,
     2,
     {{3, 4}, {2, 0}, {4, 1}, {2, 3}},
     {{3, 4, 1}, {2, 0, 1}, {4, 1, 1}, {2, 3, 1}},
     {{0, 1, 1}}},
    // A link with extras and a direct one between the same origin nodes, and a lone origin node 2.
    {"mixedAndIsolated", 4, 3, {{0, 3}, {3, 1}, {1, 0}}, {{0, 3, 1}, {3, 1, 1}, {1, 0, 2}}, {{0, 1, 1}, {1, 0, 2}}},
    // Extra nodes ending nowhere (a dangling chain) give no bond between origin nodes.
    {"danglingChain", 4, 1, {{0, 1}, {1, 2}, {2, 3}}, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}}, {}},
    {"noLinks", 2, 2, {}, {}, {}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failure would print the raw bytes of the case.
void PrintTo(const TopologyCase& c, std::ostream* os) { *os << c.name; }

class TopologyCases : public ::testing::TestWithParam<TopologyCase> {};

TEST_P(TopologyCases, keepsEveryEdgeOrRecoversTheSchemeLinks) {
  const auto& c = GetParam();
  const auto header = makeHeader(c.nodes, c.origins, c.links);

  const auto all = ExportTopology::fromHeader(header, false);
  EXPECT_EQ(all.nodes.size(), c.nodes);
  EXPECT_EQ(bondsOf(all), c.allBonds);

  // With `true` the extra nodes go and each chain between two origin nodes shrinks to one bond. An
  // origin node without links still has to be listed, as node 2 of "mixedAndIsolated" is.
  const auto origin = ExportTopology::fromHeader(header, true);
  std::vector<size_t> expectedNodes;
  for (size_t i = 0; i < c.origins; ++i) expectedNodes.push_back(i);
  EXPECT_EQ(origin.nodes, expectedNodes);
  EXPECT_EQ(bondsOf(origin), c.originBonds);
}

// The case name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, TopologyCases, ::testing::ValuesIn(kTopologies),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(ExportTopology, originFlagsShorterThanTheNodeCountCountAsExtra) {
  auto header = makeHeader(3, 0, {{0, 1}});
  // One flag for three nodes, while `originNodeCount` stays 0: node 0 must still be kept, so the
  // flags decide and not the count.
  header.isOrigin = {true};
  const auto t = ExportTopology::fromHeader(header, true);
  EXPECT_EQ(t.nodes, std::vector<size_t>{0});
  ASSERT_EQ(t.origin.size(), 3u);
}

SolutionReader::Record recordAt(std::vector<glm::dvec3> positions) {
  SolutionReader::Record r;
  for (const auto& p : positions) r.nodes.push_back({p, glm::dvec3(0.0)});
  return r;
}

// Goes through the exporter's own number formatting, so that a comparison sees the rounding. At
// six digits 1000001 and 999999.95 both become 1e+06.
std::string sixDigits(double v) {
  TextBuffer t;
  t << v;
  return t.str();
}

TEST(ExportBox, enclosesEveryNodeWithRoomEvenWhenFlatOrAPoint) {
  // A margin taken from the extent alone would be 0 for a single point. For the large coordinates
  // 5 % of the extent 1 is 0.05, which vanishes at six digits, so the box has to grow by more
  // there.
  const std::vector<std::vector<glm::dvec3>> cases = {
      {{0, 0, 0}, {3, 1, 0}},               // flat in z
      {{2, 2, 2}},                          // one point
      {{0, 0, 0}},                          // one point at the origin
      {{1e6, 1e6, 0}, {1e6 + 1, 1e6, 0}},   // large coordinates, small extent
      {{-4e-7, 1e-7, 0}, {4e-7, -1e-7, 0}}  // tiny structure
  };
  for (const auto& positions : cases) {
    const auto record = recordAt(positions);
    auto header = makeHeader(positions.size(), positions.size(), {});
    const auto box = ExportBox::around(ExportTopology::fromHeader(header, false), record);
    for (const auto& p : positions)
      for (int k = 0; k < 3; ++k) {
        // Strictly inside, also as the six-digit numbers the files hold.
        EXPECT_LT(std::stod(sixDigits(box.lo[k])), std::stod(sixDigits(p[k]))) << positions.size() << " k=" << k;
        EXPECT_GT(std::stod(sixDigits(box.hi[k])), std::stod(sixDigits(p[k]))) << positions.size() << " k=" << k;
      }
  }
}

TEST(ExportBox, marginScalesWithTheStructure) {
  // A structure of micrometres in metres is not lost in a box of fixed size.
  const auto record = recordAt({{-4e-7, 1e-7, 0}, {4e-7, -1e-7, 0}});
  const auto box = ExportBox::around(ExportTopology::fromHeader(makeHeader(2, 2, {}), false), record);
  // The longest side is 8e-7 and each face moves out by 5 % of it: x spans 8e-7 + 2 * 4e-8 =
  // 8.8e-7, and the flat z gets the margins alone, 8e-8.
  EXPECT_NEAR(box.hi.x - box.lo.x, 1.1 * 8e-7, 1e-12);
  EXPECT_NEAR(box.hi.z - box.lo.z, 0.1 * 8e-7, 1e-12);
}

struct SelectionCase {
  const char* name;
  size_t every;
  double from, to;
  std::vector<size_t> taken;  // indices of the records 0..9 at times 0, 0.5, ..., 4.5
};

constexpr double kInf = std::numeric_limits<double>::infinity();

// Both ends of the window are inclusive, and the stride starts at the first record inside it:
// every 2 from 1.5 takes record 3 (time 1.5), then 5, 7 and 9. The first record in the window is
// taken however large the stride.
const SelectionCase kSelections[] = {
    {"everything", 1, -kInf, kInf, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"everyThird", 3, -kInf, kInf, {0, 3, 6, 9}},
    {"windowInclusive", 1, 1.0, 2.0, {2, 3, 4}},
    {"strideCountsFromTheWindow", 2, 1.5, kInf, {3, 5, 7, 9}},
    {"strideLargerThanAll", 100, 0.5, kInf, {1}},
    {"emptyWindow", 1, 4.6, 9.0, {}},
    {"singleInstant", 1, 2.5, 2.5, {5}},
};

void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class SelectionCases : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectionCases, takesTheExpectedRecords) {
  const auto& c = GetParam();
  // The selection counts the records it has seen, so each case needs a fresh one, asked once per
  // record in time order.
  RecordSelection selection(c.every, c.from, c.to);
  std::vector<size_t> taken;
  // Multiples of 0.5 are exact in binary, so the window ends can be tested for equality, as
  // "singleInstant" does at 2.5.
  for (size_t i = 0; i < 10; ++i)
    if (selection.take(0.5 * static_cast<double>(i))) taken.push_back(i);
  EXPECT_EQ(taken, c.taken);
}

INSTANTIATE_TEST_SUITE_P(Table, SelectionCases, ::testing::ValuesIn(kSelections),
                         [](const auto& i) { return std::string(i.param.name); });

// Every comparison with NaN is false, so a check written as `t < from || t > to` would let it
// through even here, where the window has no limits. The next valid time must still be taken.
TEST(RecordSelection, notANumberIsNeverInside) {
  RecordSelection selection(1, -kInf, kInf);
  EXPECT_FALSE(selection.take(std::nan("")));
  EXPECT_TRUE(selection.take(0.0));
}

TEST(ExportTargets, defaultNamesFollowTheInputAndLammpsPairsItsFiles) {
  struct Case {
    ExportFormat format;
    const char* input;
    const char* output;
    const char* first;
    const char* second;
  };
  // Only the last extension of the file name is replaced: "a.xml_2026.sol" keeps its first dot,
  // the dot in "dir.v2" belongs to the directory, and the leading dot of ".hidden" starts no
  // extension. `second` is empty for formats that write a single file.
  const Case cases[] = {
      {ExportFormat::ExtXyz, "runs/a.xml_2026.sol", "", "runs/a.xml_2026.xyz", ""},
      {ExportFormat::Csv, "a.sta", "", "a.csv", ""},
      {ExportFormat::Lammps, "a.sol", "", "a.data", "a.lammpstrj"},
      {ExportFormat::Lammps, "a.sol", "out/b.data", "out/b.data", "out/b.lammpstrj"},
      {ExportFormat::Lammps, "a.sol", "out/b", "out/b.data", "out/b.lammpstrj"},
      {ExportFormat::ExtXyz, "dir.v2/noext", "", "dir.v2/noext.xyz", ""},
      {ExportFormat::Csv, ".hidden", "", ".hidden.csv", ""},
      {ExportFormat::Csv, "a.sol", "x.txt", "x.txt", ""},
  };
  for (const auto& c : cases) {
    ExportOptions o;
    o.format = c.format;
    o.input = c.input;
    o.output = c.output;
    const auto t = exportTargets(o);
    EXPECT_EQ(t.first, c.first) << c.input << " -> " << c.output;
    EXPECT_EQ(t.second, c.second) << c.input << " -> " << c.output;
  }
}

TEST(ExportSpecies, onlyChemicalSymbolsAreAccepted) {
  for (const char* ok : {"C", "H", "Fe", "Og", "U"}) EXPECT_TRUE(isElementSymbol(ok)) << ok;
  // The whole string has to match, including case: "C " and "Fe\n" start with a symbol and still
  // fail. "Xx" has the shape of a symbol but names no element, so checking the pattern of letters
  // would not be enough.
  for (const char* bad : {"", "c", "CC", "Xx", "C ", "\"C", "Fe\n"}) EXPECT_FALSE(isElementSymbol(bad)) << bad;
}

}  // namespace
