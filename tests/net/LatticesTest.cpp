// The lattices: exact counts, every nearest-neighbour pair linked once and nothing else, and dilution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <string>

#include "Lattices.h"

namespace {

struct LatticeCase {
  const char* name;
  LatticeKind kind;
  size_t n, m;
  size_t nodes, bonds;
  size_t bulkDegree;
};

// triangular: (N-1) M in rows + (M-1)(2N-1) between rows; square: (N-1) M + N (M-1);
// honeycomb: (N-1) M in rows + N/2 rungs per row pair; kagome 8 x 6: 48 sites less the 12 removed, 59 bonds
// counted by hand on the drawing.
const LatticeCase kCases[] = {
    {"triangular", LatticeKind::Triangular, 5, 4, 20, 4 * 4 + 3 * 9, 6},
    {"triangularTall", LatticeKind::Triangular, 3, 7, 21, 2 * 7 + 6 * 5, 6},
    {"square", LatticeKind::Square, 5, 4, 20, 4 * 4 + 5 * 3, 4},
    {"honeycomb", LatticeKind::Honeycomb, 6, 5, 30, 5 * 5 + 4 * 3, 3},
    {"kagome", LatticeKind::Kagome, 8, 6, 36, 59, 4},
};

class LatticeCases : public ::testing::TestWithParam<LatticeCase> {};

TEST_P(LatticeCases, linksEveryNearestPairOnceAndCountsMatch) {
  const LatticeCase& c = GetParam();
  const Network net = makeLattice(c.kind, c.n, c.m);
  EXPECT_EQ(net.nodes.size(), c.nodes);
  EXPECT_EQ(net.links.size(), c.bonds);
  EXPECT_TRUE(std::is_sorted(net.links.begin(), net.links.end()));
  for (const Link& l : net.links) {
    EXPECT_LT(l.first, l.second);
    EXPECT_NEAR(glm::distance(net.nodes[l.first], net.nodes[l.second]), 1.0, 1e-12) << l.first << " " << l.second;
  }
  // Brute force: every pair at distance 1 is a link, and no pair is closer.
  size_t unitPairs = 0;
  for (size_t i = 0; i < net.nodes.size(); ++i) {
    for (size_t j = i + 1; j < net.nodes.size(); ++j) {
      const double d = glm::distance(net.nodes[i], net.nodes[j]);
      EXPECT_GT(d, 1.0 - 1e-9) << i << " " << j;
      if (std::fabs(d - 1.0) < 1e-9) {
        ++unitPairs;
        EXPECT_TRUE(std::binary_search(net.links.begin(), net.links.end(), Link(i, j))) << i << " " << j;
      }
    }
  }
  EXPECT_EQ(unitPairs, net.links.size());
  // The node nearest the middle has the bulk's number of links.
  glm::dvec3 middle(0.0);
  for (const glm::dvec3& p : net.nodes) middle += p / static_cast<double>(net.nodes.size());
  size_t centre = 0;
  for (size_t i = 0; i < net.nodes.size(); ++i)
    if (glm::distance(net.nodes[i], middle) < glm::distance(net.nodes[centre], middle)) centre = i;
  const size_t degree = std::count_if(net.links.begin(), net.links.end(),
                                      [&](const Link& l) { return l.first == centre || l.second == centre; });
  EXPECT_EQ(degree, c.bulkDegree);
}

INSTANTIATE_TEST_SUITE_P(Table, LatticeCases, ::testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.name); });

// The layout: node (i, j) at (i + (j odd) / 2, j sqrt(3) / 2), numbered row by row.
TEST(Lattices, triangularLayoutIsRowByRowWithOddRowsShifted) {
  const Network net = makeLattice(LatticeKind::Triangular, 4, 3);
  EXPECT_EQ(net.nodes[0], glm::dvec3(0, 0, 0));
  EXPECT_EQ(net.nodes[5], glm::dvec3(1.5, std::sqrt(3.0) / 2, 0));
  EXPECT_EQ(net.nodes[11], glm::dvec3(3, std::sqrt(3.0), 0));
}

TEST(Lattices, bondDilutionKeepsAboutPAndNestsAcrossP) {
  Network low = makeLattice(LatticeKind::Triangular, 60, 60), high = low;
  const size_t full = low.links.size();
  dilute(low, 0.4, 1.0, 7);
  dilute(high, 0.6, 1.0, 7);
  // Binomial: within five standard deviations of p b.
  const auto near = [&](size_t kept, double p) {
    return std::fabs(kept - p * full) < 5 * std::sqrt(full * p * (1 - p));
  };
  EXPECT_TRUE(near(low.links.size(), 0.4)) << low.links.size();
  EXPECT_TRUE(near(high.links.size(), 0.6)) << high.links.size();
  EXPECT_TRUE(std::includes(high.links.begin(), high.links.end(), low.links.begin(), low.links.end()));
  EXPECT_EQ(low.nodes.size(), 3600u);
}

TEST(Lattices, siteDilutionDropsNodesWithTheirBondsAndRenumbers) {
  Network net = makeLattice(LatticeKind::Square, 30, 30);
  const Network full = net;
  dilute(net, 1.0, 0.5, 3);
  EXPECT_LT(net.nodes.size(), 600u);
  EXPECT_GT(net.nodes.size(), 300u);
  // Every link left is still a unit bond between kept nodes, and ids are dense.
  for (const Link& l : net.links) {
    ASSERT_LT(l.second, net.nodes.size());
    EXPECT_NEAR(glm::distance(net.nodes[l.first], net.nodes[l.second]), 1.0, 1e-12);
  }
  Network none = full, all = full;
  dilute(none, 0.0, 1.0, 3);
  dilute(all, 1.0, 1.0, 3);
  EXPECT_TRUE(none.links.empty());
  EXPECT_EQ(all.links, full.links);
}

}  // namespace
