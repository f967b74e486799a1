// The 2D pebble game for generic rigidity of bar networks (Jacobs & Hendrickson, J. Comput. Phys. 137, 346,
// 1997), with its decomposition into rigid clusters.
//
// Each node holds two pebbles, its degrees of freedom. A bond is independent when four pebbles can be gathered
// on its two ends; one of them then covers it, kept as the bond's direction from the covering node. A bond for
// which they cannot be gathered is redundant. Rigid clusters follow by pinning three pebbles on a bond and
// finding every node that can then get no pebble: it moves only with that bond. Each bond lies in exactly one
// rigid cluster; a node may lie in several (a hinge). Positions play no part: the answer is the generic one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Network.h"

struct RigidClusters {
  // The cluster of each bond, in the order given, numbered from 0.
  std::vector<uint32_t> clusterOfBond;
  // The nodes of every cluster, cluster by cluster in ascending id order.
  std::vector<std::vector<uint32_t>> members;
};

class PebbleGame {
 public:
  explicit PebbleGame(size_t nodes);

  // Plays the bond; true when it is independent, false when redundant (a bond from a node to itself included).
  bool addBond(uint32_t a, uint32_t b);
  size_t independentBonds() const { return independent; }
  // Degrees of freedom left beyond the rigid-body motions (two translations and a rotation; a lone node
  // has no rotation).
  size_t floppyModes() const;
  // The rigid clusters of these bonds, which must be the ones played, in any order. Moves pebbles.
  RigidClusters clusters(const std::vector<Link>& bonds);

 private:
  // Searches the covered bonds from `from` for a free pebble on a node other than the pinned ones; when
  // `take`, brings it to `from` by turning the bonds on the way.
  bool findPebble(uint32_t from, uint32_t pinA, uint32_t pinB, bool take);
  // Whether `from` can reach a free pebble in cluster `mark` (its nodes marked in `rigid`); marks the nodes
  // found floppy. On failure, reached holds every node the search saw, all rigid with the cluster.
  bool reachesPebble(uint32_t from, uint32_t mark, const std::vector<uint32_t>& rigid, std::vector<uint32_t>& floppy);
  uint32_t freePebbles(uint32_t v) const { return 2u - outCount[v]; }
  void newSearch();
  // Labels the rigid region a redundant bond (a, b) lies in.
  void markRegion(uint32_t a, uint32_t b);

  size_t nodeCount;
  size_t independent = 0;
  // The bonds node v covers: out[2 v], out[2 v + 1], outCount[v] of them.
  std::vector<uint32_t> out;
  std::vector<uint8_t> outCount;
  // Search marks: seen[v] == stamp when v was reached in the current search, from parent[v].
  std::vector<uint32_t> seen, parent;
  uint32_t stamp = 0;
  // The last rigid region found by a redundant bond: region[v] == regionCount.
  std::vector<uint32_t> region;
  uint32_t regionCount = 0;
  std::vector<uint32_t> stack;
  std::vector<uint32_t> reached;
};
