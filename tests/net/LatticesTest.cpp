// The lattices: exact counts, every nearest-neighbour pair linked once and nothing else, and dilution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <set>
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

struct PeriodicCase {
  const char* name;
  LatticeKind kind;
  size_t n, m;
  bool px, py;
  size_t nodes, bonds;
  // Links at every site when the lattice is periodic along both axes (0: not checked).
  size_t degree;
};

// Periodic along x and y a lattice has no boundary: triangular 3 links per site, square 2, honeycomb 3/2, kagome
// 2. Periodic along x alone, each row gains the link across, and along y alone each column: triangular
// N M + 2 N (M - 1), square (N - 1) M + N M, honeycomb N M + N/2 (M - 1). The smallest sizes each lattice allows
// are among them.
const PeriodicCase kPeriodic[] = {
    {"triangular", LatticeKind::Triangular, 6, 4, true, true, 24, 72, 6},
    {"triangularSmallest", LatticeKind::Triangular, 3, 4, true, true, 12, 36, 6},
    {"square", LatticeKind::Square, 5, 4, true, true, 20, 40, 4},
    {"squareSmallest", LatticeKind::Square, 3, 3, true, true, 9, 18, 4},
    {"honeycomb", LatticeKind::Honeycomb, 6, 4, true, true, 24, 36, 3},
    {"honeycombSmallest", LatticeKind::Honeycomb, 4, 2, true, true, 8, 12, 3},
    {"kagome", LatticeKind::Kagome, 8, 8, true, true, 48, 96, 4},
    {"kagomeSmallest", LatticeKind::Kagome, 4, 4, true, true, 12, 24, 4},
    {"triangularAlongX", LatticeKind::Triangular, 5, 4, true, false, 20, 20 + 30, 0},
    {"squareAlongY", LatticeKind::Square, 4, 5, false, true, 20, 15 + 20, 0},
    {"honeycombAlongX", LatticeKind::Honeycomb, 6, 5, true, false, 30, 30 + 12, 0},
};

class PeriodicLattices : public ::testing::TestWithParam<PeriodicCase> {};

// Every pair of sites one apart by the minimum image is linked once, and each link has the direction of the
// finite lattice's links, so that every site has the same links and torsion springs.
TEST_P(PeriodicLattices, linksEveryNearestImageOnceInTheLatticesDirection) {
  const PeriodicCase& c = GetParam();
  const Network net = makeLattice(c.kind, c.n, c.m, c.px, c.py);
  EXPECT_EQ(net.nodes.size(), c.nodes);
  EXPECT_EQ(net.links.size(), c.bonds);
  EXPECT_TRUE(std::is_sorted(net.links.begin(), net.links.end()));
  EXPECT_EQ(net.box, latticeBox(c.kind, c.n, c.m));
  EXPECT_EQ(net.periodic[0], c.px);
  EXPECT_EQ(net.periodic[1], c.py);
  EXPECT_FALSE(net.periodic[2]);
  for (const glm::dvec3& p : net.nodes)
    EXPECT_TRUE(p.x >= 0 && p.x < net.box.x && p.y >= 0 && p.y < net.box.y && p.z == 0) << p.x << " " << p.y;

  // The directions the finite lattice's links have, to 1e-9.
  const auto key = [](const glm::dvec3& d) { return std::make_pair(std::llround(d.x * 1e9), std::llround(d.y * 1e9)); };
  std::set<std::pair<long long, long long>> directions;
  const Network finite = makeLattice(c.kind, c.n, c.m);
  for (const Link& l : finite.links) directions.insert(key(finite.linkVector(l)));

  std::set<std::pair<uint32_t, uint32_t>> pairs;
  std::vector<size_t> degree(net.nodes.size(), 0);
  for (const Link& l : net.links) {
    const glm::dvec3 d = net.linkVector(l);
    EXPECT_NEAR(glm::length(d), 1.0, 1e-12) << l.first << " " << l.second;
    for (int k = 0; k < 2; ++k)
      if (net.periodic[k]) {
        EXPECT_LT(glm::length(d), net.box[k] / 2);
      }
    EXPECT_EQ(directions.count(key(d)), 1u) << l.first << " -> " << l.second << ": " << d.x << " " << d.y;
    EXPECT_TRUE(pairs.emplace(std::min(l.first, l.second), std::max(l.first, l.second)).second)
        << "twice: " << l.first << " " << l.second;
    ++degree[l.first], ++degree[l.second];
  }
  for (size_t i = 0; c.degree && i < degree.size(); ++i) EXPECT_EQ(degree[i], c.degree) << "site " << i;

  // Brute force by the minimum image: every pair one apart is a link, and no pair is closer.
  size_t unitPairs = 0;
  for (uint32_t i = 0; i < net.nodes.size(); ++i) {
    for (uint32_t j = i + 1; j < net.nodes.size(); ++j) {
      const double d = glm::length(net.linkVector(Link(i, j)));
      EXPECT_GT(d, 1.0 - 1e-9) << i << " " << j;
      if (std::fabs(d - 1.0) < 1e-9) {
        ++unitPairs;
        EXPECT_EQ(pairs.count({i, j}), 1u) << i << " " << j;
      }
    }
  }
  EXPECT_EQ(unitPairs, net.links.size());
}

INSTANTIATE_TEST_SUITE_P(Table, PeriodicLattices, ::testing::ValuesIn(kPeriodic),
                         [](const auto& i) { return std::string(i.param.name); });

// The box of whole unit cells, and the sizes that cannot be periodic: a part of a unit cell along the axis, or a
// box not more than twice a link long.
TEST(Lattices, periodicBoxesAndTheSizesRefused) {
  EXPECT_EQ(latticeBox(LatticeKind::Triangular, 10, 10), glm::dvec3(10, 10 * (std::sqrt(3.0) / 2), 0));
  EXPECT_EQ(latticeBox(LatticeKind::Honeycomb, 4, 6), glm::dvec3(4 * (std::sqrt(3.0) / 2), 9, 0));
  struct Size {
    LatticeKind kind;
    size_t n, m;
    int axis;
    const char* says;  // empty: allowed
  };
  const Size sizes[] = {
      {LatticeKind::Triangular, 3, 5, 0, ""},
      {LatticeKind::Triangular, 2, 4, 0, "N must be at least 3"},
      {LatticeKind::Triangular, 4, 4, 1, ""},
      {LatticeKind::Triangular, 4, 5, 1, "M must be even"},
      {LatticeKind::Triangular, 4, 2, 1, "M must be at least 4"},
      {LatticeKind::Square, 3, 2, 0, ""},
      {LatticeKind::Square, 2, 3, 0, "N must be at least 3"},
      {LatticeKind::Square, 3, 2, 1, "M must be at least 3"},
      {LatticeKind::Honeycomb, 4, 3, 0, ""},
      {LatticeKind::Honeycomb, 5, 4, 0, "N must be even"},
      {LatticeKind::Honeycomb, 2, 4, 0, "N must be at least 4"},
      {LatticeKind::Honeycomb, 4, 2, 1, ""},
      {LatticeKind::Honeycomb, 4, 3, 1, "M must be even"},
      {LatticeKind::Kagome, 4, 5, 0, ""},
      {LatticeKind::Kagome, 3, 4, 0, "N must be even"},
      {LatticeKind::Kagome, 2, 4, 0, "N must be at least 4"},
      {LatticeKind::Kagome, 6, 4, 1, ""},
      {LatticeKind::Kagome, 4, 6, 1, "M must be a multiple of 4"},
  };
  for (const Size& s : sizes) {
    const std::string problem = periodicSizeProblem(s.kind, s.n, s.m, s.axis);
    if (*s.says) {
      EXPECT_NE(problem.find(s.says), std::string::npos) << s.n << "," << s.m << " axis " << s.axis << ": " << problem;
    } else {
      EXPECT_EQ(problem, "") << s.n << "," << s.m << " axis " << s.axis;
    }
  }
}

}  // namespace
