// The pebble game on hand-counted networks, and Maxwell's count on full lattices.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Lattices.h"
#include "PebbleGame.h"

namespace {

struct Counts {
  size_t redundant, floppy, clusters, largest;
};

Counts play(size_t nodes, const std::vector<Link>& bonds) {
  PebbleGame game(nodes);
  for (const Link& l : bonds) game.addBond(l.first, l.second);
  const RigidClusters clusters = game.clusters(bonds);
  size_t largest = 0;
  for (const auto& m : clusters.members) largest = std::max(largest, m.size());
  return {bonds.size() - game.independentBonds(), game.floppyModes(), clusters.members.size(), largest};
}

struct HandCase {
  const char* name;
  size_t nodes;
  std::vector<Link> bonds;
  Counts expected;
};

// Floppy modes = 2 n - 3 - independent bonds; a hinge is two clusters sharing a node.
const HandCase kHand[] = {
    {"triangle", 3, {{0, 1}, {1, 2}, {0, 2}}, {0, 0, 1, 3}},
    {"square", 4, {{0, 1}, {1, 2}, {2, 3}, {0, 3}}, {0, 1, 4, 2}},
    {"bracedSquare", 4, {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {0, 2}}, {0, 0, 1, 4}},
    {"doublyBracedSquare", 4, {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {0, 2}, {1, 3}}, {1, 0, 1, 4}},
    {"hinge", 5, {{0, 1}, {1, 2}, {0, 2}, {2, 3}, {3, 4}, {2, 4}}, {0, 1, 2, 3}},
    {"doubledBond", 2, {{0, 1}, {1, 0}}, {1, 0, 1, 2}},
    {"twoLooseNodes", 2, {}, {0, 1, 0, 0}},
    // Two triangles joined by two bars between different nodes: rigid; by two bars at one node: a hinge.
    {"twoTrianglesTwoBars", 6, {{0, 1}, {1, 2}, {0, 2}, {3, 4}, {4, 5}, {3, 5}, {0, 3}, {1, 4}}, {0, 1, 4, 3}},
    {"twoTrianglesThreeBars",
     6,
     {{0, 1}, {1, 2}, {0, 2}, {3, 4}, {4, 5}, {3, 5}, {0, 3}, {1, 4}, {2, 5}},
     {0, 0, 1, 6}},
};

class HandCases : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandCases, countsMatchHand) {
  const HandCase& c = GetParam();
  const Counts got = play(c.nodes, c.bonds);
  EXPECT_EQ(got.redundant, c.expected.redundant) << "redundant";
  EXPECT_EQ(got.floppy, c.expected.floppy) << "floppy";
  EXPECT_EQ(got.clusters, c.expected.clusters) << "clusters";
  EXPECT_EQ(got.largest, c.expected.largest) << "largest";
  // The order bonds are played in changes nothing.
  std::vector<Link> reversed(c.bonds.rbegin(), c.bonds.rend());
  const Counts back = play(c.nodes, reversed);
  EXPECT_EQ(back.redundant, got.redundant);
  EXPECT_EQ(back.clusters, got.clusters);
}

INSTANTIATE_TEST_SUITE_P(Table, HandCases, ::testing::ValuesIn(kHand),
                         [](const auto& i) { return std::string(i.param.name); });

// Maxwell: a network without redundant bonds has 2 n - 3 - b floppy modes. The full triangular lattice is rigid
// (one cluster, b - (2 n - 3) redundant bonds); square and honeycomb lattices have no redundant bond at all.
TEST(PebbleGame, maxwellCountsOnFullLattices) {
  for (size_t side : {2, 3, 10, 25}) {
    const Network tri = makeLattice(LatticeKind::Triangular, side, side);
    const Counts t = play(tri.nodes.size(), tri.links);
    EXPECT_EQ(t.floppy, 0u) << side;
    EXPECT_EQ(t.redundant, tri.links.size() - (2 * tri.nodes.size() - 3)) << side;
    EXPECT_EQ(t.clusters, 1u) << side;
    EXPECT_EQ(t.largest, tri.nodes.size()) << side;
    for (LatticeKind kind : {LatticeKind::Square, LatticeKind::Honeycomb}) {
      const Network net = makeLattice(kind, side, side);
      const Counts c = play(net.nodes.size(), net.links);
      EXPECT_EQ(c.redundant, 0u) << side;
      EXPECT_EQ(c.floppy, 2 * net.nodes.size() - 3 - net.links.size()) << side;
    }
  }
}

// Every bond lies in exactly one cluster, and a cluster's bonds join only its own nodes.
TEST(PebbleGame, clustersPartitionTheBondsOfADilutedLattice) {
  Network net = makeLattice(LatticeKind::Triangular, 30, 30);
  dilute(net, 0.7, 1.0, 4);
  PebbleGame game(net.nodes.size());
  for (const Link& l : net.links) game.addBond(l.first, l.second);
  const RigidClusters clusters = game.clusters(net.links);
  ASSERT_EQ(clusters.clusterOfBond.size(), net.links.size());
  for (size_t k = 0; k < net.links.size(); ++k) {
    const auto& m = clusters.members.at(clusters.clusterOfBond[k]);
    EXPECT_TRUE(std::binary_search(m.begin(), m.end(), net.links[k].first));
    EXPECT_TRUE(std::binary_search(m.begin(), m.end(), net.links[k].second));
  }
  // The same counts from a second game played in the reverse order.
  PebbleGame again(net.nodes.size());
  for (auto l = net.links.rbegin(); l != net.links.rend(); ++l) again.addBond(l->first, l->second);
  EXPECT_EQ(again.independentBonds(), game.independentBonds());
  EXPECT_EQ(again.clusters(net.links).members.size(), clusters.members.size());
}

}  // namespace
