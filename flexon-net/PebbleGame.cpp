// Pebble searches along covered bonds, bond by bond, and rigid clusters by pinned pebbles.
#include "PebbleGame.h"

#include <algorithm>
#include <limits>

PebbleGame::PebbleGame(size_t nodes)
    : nodeCount(nodes), out(2 * nodes), outCount(nodes, 0), seen(nodes, 0), parent(nodes, 0), region(nodes, 0) {}

size_t PebbleGame::floppyModes() const {
  if (nodeCount < 2) return 0;
  return 2 * nodeCount - 3 - independent;
}

void PebbleGame::newSearch() {
  if (++stamp == 0) {
    std::fill(seen.begin(), seen.end(), 0);
    stamp = 1;
  }
}

bool PebbleGame::findPebble(uint32_t from, uint32_t pinA, uint32_t pinB, bool take) {
  newSearch();
  reached.clear();
  seen[from] = stamp;
  reached.push_back(from);
  stack.assign(1, from);
  while (!stack.empty()) {
    const uint32_t x = stack.back();
    stack.pop_back();
    for (uint32_t k = 0; k < outCount[x]; ++k) {
      const uint32_t y = out[2 * x + k];
      if (seen[y] == stamp) continue;
      seen[y] = stamp;
      parent[y] = x;
      reached.push_back(y);
      if (y != pinA && y != pinB && outCount[y] < 2) {
        if (!take) return true;
        // Turn every bond on the path: y covers the bond it was reached by, and `from` gains a pebble.
        for (uint32_t v = y; v != from;) {
          const uint32_t p = parent[v];
          uint32_t* po = &out[2 * p];
          if (po[0] == v) po[0] = po[1];
          --outCount[p];
          out[2 * v + outCount[v]++] = p;
          v = p;
        }
        return true;
      }
      stack.push_back(y);
    }
  }
  return false;
}

bool PebbleGame::addBond(uint32_t a, uint32_t b) {
  if (a == b) return false;
  // Both ends in the last rigid region found: the bond cannot be independent.
  if (region[a] != 0 && region[a] == region[b]) return false;
  const bool aHadMore = freePebbles(a) > freePebbles(b);
  // Gather two pebbles on each end; a pebble brought to one end may free a search from the other.
  for (bool moved = true; moved;) {
    moved = false;
    while (freePebbles(a) < 2 && findPebble(a, b, b, true)) moved = true;
    while (freePebbles(b) < 2 && findPebble(b, a, a, true)) moved = true;
    if (freePebbles(a) == 2 && freePebbles(b) == 2) break;
  }
  if (freePebbles(a) < 2 || freePebbles(b) < 2) {
    markRegion(a, b);
    return false;
  }
  // The end that had more pebbles covers the bond: those brought to the other stay free where bonds arrive.
  if (aHadMore)
    out[2 * a + outCount[a]++] = b;
  else
    out[2 * b + outCount[b]++] = a;
  ++independent;
  return true;
}

void PebbleGame::markRegion(uint32_t a, uint32_t b) {
  // Both searches failed: the covered bonds from a and b lead to no free pebble but the three on a and b, so
  // the nodes they reach hold 2 |R| - 3 independent bonds among themselves, and are rigid. Rigid they stay.
  if (++regionCount == 0) {
    std::fill(region.begin(), region.end(), 0);
    regionCount = 1;
  }
  newSearch();
  stack.clear();
  for (uint32_t s : {a, b}) {
    if (seen[s] == stamp) continue;
    seen[s] = stamp;
    stack.push_back(s);
  }
  while (!stack.empty()) {
    const uint32_t x = stack.back();
    stack.pop_back();
    region[x] = regionCount;
    for (uint32_t k = 0; k < outCount[x]; ++k) {
      const uint32_t y = out[2 * x + k];
      if (seen[y] == stamp) continue;
      seen[y] = stamp;
      stack.push_back(y);
    }
  }
}

bool PebbleGame::reachesPebble(uint32_t from, uint32_t mark, const std::vector<uint32_t>& rigid,
                               std::vector<uint32_t>& floppy) {
  // A node known rigid reaches no pebble (its search failed, and no pebble has moved since); one known floppy
  // does. The pinned ends are rigid, so their pebbles are never counted.
  newSearch();
  reached.clear();
  seen[from] = stamp;
  reached.push_back(from);
  stack.assign(1, from);
  uint32_t found = std::numeric_limits<uint32_t>::max();
  if (outCount[from] < 2) found = from;
  while (found == std::numeric_limits<uint32_t>::max() && !stack.empty()) {
    const uint32_t x = stack.back();
    stack.pop_back();
    for (uint32_t k = 0; k < outCount[x]; ++k) {
      const uint32_t y = out[2 * x + k];
      if (seen[y] == stamp || rigid[y] == mark) continue;
      seen[y] = stamp;
      parent[y] = x;
      if (floppy[y] == mark || outCount[y] < 2) {
        found = y;
        break;
      }
      reached.push_back(y);
      stack.push_back(y);
    }
  }
  if (found == std::numeric_limits<uint32_t>::max()) return false;
  // Every node on the way reaches the pebble too.
  for (uint32_t v = found; v != from; v = parent[v]) floppy[v] = mark;
  floppy[from] = mark;
  return true;
}

RigidClusters PebbleGame::clusters(const std::vector<Link>& bonds) {
  const uint32_t none = std::numeric_limits<uint32_t>::max();
  RigidClusters result;
  result.clusterOfBond.assign(bonds.size(), none);
  // Every node's bonds, both directions: (neighbour, bond index).
  std::vector<size_t> first(nodeCount + 1, 0);
  for (const Link& l : bonds) ++first[l.first + 1], ++first[l.second + 1];
  for (size_t v = 0; v < nodeCount; ++v) first[v + 1] += first[v];
  std::vector<std::pair<uint32_t, uint32_t>> around(first[nodeCount]);
  {
    std::vector<size_t> fill(first.begin(), first.end() - 1);
    for (size_t k = 0; k < bonds.size(); ++k) {
      around[fill[bonds[k].first]++] = {bonds[k].second, static_cast<uint32_t>(k)};
      around[fill[bonds[k].second]++] = {bonds[k].first, static_cast<uint32_t>(k)};
    }
  }
  // inCluster[v] == c + 1: v moves rigidly with cluster c; floppy[v] == c + 1: v can move against it.
  std::vector<uint32_t> inCluster(nodeCount, 0), floppy(nodeCount, 0);
  std::vector<uint32_t> queue;
  for (size_t k = 0; k < bonds.size(); ++k) {
    if (result.clusterOfBond[k] != none) continue;
    const uint32_t a = bonds[k].first, b = bonds[k].second;
    const uint32_t c = static_cast<uint32_t>(result.members.size());
    const uint32_t mark = c + 1;
    result.members.emplace_back();
    std::vector<uint32_t>& members = result.members.back();
    if (a == b) {
      // A bond from a node to itself constrains nothing; it is a cluster of that node alone.
      result.clusterOfBond[k] = c;
      members.push_back(a);
      continue;
    }
    // Three pebbles pinned on the bond: two on a, one on b; always possible for a bond that was played.
    while (freePebbles(a) < 2 && findPebble(a, b, b, true)) {
    }
    while (freePebbles(b) < 1 && findPebble(b, a, a, true)) {
    }
    inCluster[a] = inCluster[b] = mark;
    queue.assign({a, b});
    for (size_t q = 0; q < queue.size(); ++q) {
      const uint32_t x = queue[q];
      for (size_t e = first[x]; e < first[x + 1]; ++e) {
        const uint32_t w = around[e].first;
        if (inCluster[w] == mark || floppy[w] == mark) continue;
        if (reachesPebble(w, mark, inCluster, floppy)) continue;
        // Nothing the failed search reached can get a pebble either: all of it is rigid with the bond.
        for (uint32_t v : reached) {
          inCluster[v] = mark;
          queue.push_back(v);
        }
      }
    }
    members = queue;
    std::sort(members.begin(), members.end());
    for (uint32_t x : members)
      for (size_t e = first[x]; e < first[x + 1]; ++e)
        if (inCluster[around[e].first] == mark) result.clusterOfBond[around[e].second] = c;
  }
  return result;
}
