// The parallel plan of a node system's own laws: where each thread finds its laws and how the nodes sum them.
#include "ForcePlan.h"

#include <algorithm>
#include <array>

#include "Constraints/ResistanceForce.h"
#include "Constraints/TorsionSpringLanes.h"
#include "NodeSystemImpl.h"
#include "WorkerPool.h"

bool ForcePlan::fits(size_t springCount, size_t chainCount, size_t jointCount, size_t nodeCount,
                     unsigned partCount) const {
  return springs == springCount && chains == chainCount && joints == jointCount && nodes == nodeCount &&
         parts == partCount;
}

namespace {

// Least laws or nodes one thread takes from a loop.
const size_t kLawGrain = 1024;

// Stands in for a node while a law is found: positions from the node; the force straight into the node's sum,
// or into the law's own slot when the node is a boundary node.
struct PlannedNode {
  Node& node;
  dvec3* slot;
  dvec3 getPosition() const { return node.getPosition(); }
  void applyForce(const dvec3& f) {
    if (slot)
      *slot = f;
    else
      node.applyForce(f);
  }
};

// Orders the laws of one kind by the range that finds them, each range's in build order; a law whose nodes lie
// in several ranges goes to the range of its first node and makes all its nodes boundary nodes.
template <class Law, class NodesOf>
void planKind(const std::vector<Law>& laws, const std::vector<unsigned>& rangeOf, unsigned parts,
              const NodesOf& nodesOf, std::vector<char>& boundary, std::vector<size_t>& start,
              std::vector<size_t>& order) {
  std::vector<unsigned> finder(laws.size());
  start.assign(parts + 1, 0);
  for (size_t i = 0; i < laws.size(); ++i) {
    const auto ids = nodesOf(laws[i]);
    const unsigned first = rangeOf[ids[0]];
    bool crossing = false;
    for (size_t id : ids) crossing = crossing || rangeOf[id] != first;
    if (crossing)
      for (size_t id : ids) boundary[id] = 1;
    finder[i] = first;
    ++start[first + 1];
  }
  for (unsigned p = 0; p < parts; ++p) start[p + 1] += start[p];
  order.resize(laws.size());
  std::vector<size_t> next(start.begin(), start.end() - 1);
  for (size_t i = 0; i < laws.size(); ++i) order[next[finder[i]]++] = i;
}

}  // namespace

void ForcePlan::make(const std::vector<SpringLaw>& springs, const std::vector<WormLikeChainLaw>& wormLikeChains,
                     const std::vector<TorsionSpringLaw>& torsionSprings, size_t nodes, unsigned parts) {
  ForcePlan& g = *this;
  g.springs = springs.size();
  g.chains = wormLikeChains.size();
  g.joints = torsionSprings.size();
  g.nodes = nodes;
  g.parts = parts;
  g.springSlots.assign(2 * g.springs, dvec3(0.0));
  g.chainSlots.assign(2 * g.chains, dvec3(0.0));
  g.jointSlots.assign(3 * g.joints, dvec3(0.0));
  // The serial loops' order: springs, worm-like chains, joints, each in build order, and within a law the
  // order its act applies the forces (first, second; left, right, centre).
  std::vector<std::pair<size_t, const dvec3*>> byNode;
  byNode.reserve(2 * g.springs + 2 * g.chains + 3 * g.joints);
  for (size_t i = 0; i < g.springs; ++i) {
    byNode.emplace_back(springs[i].first, &g.springSlots[2 * i]);
    byNode.emplace_back(springs[i].second, &g.springSlots[2 * i + 1]);
  }
  for (size_t i = 0; i < g.chains; ++i) {
    byNode.emplace_back(wormLikeChains[i].first, &g.chainSlots[2 * i]);
    byNode.emplace_back(wormLikeChains[i].second, &g.chainSlots[2 * i + 1]);
  }
  for (size_t i = 0; i < g.joints; ++i) {
    byNode.emplace_back(torsionSprings[i].left, &g.jointSlots[3 * i]);
    byNode.emplace_back(torsionSprings[i].right, &g.jointSlots[3 * i + 1]);
    byNode.emplace_back(torsionSprings[i].center, &g.jointSlots[3 * i + 2]);
  }
  // A stable sort by node keeps each node's terms in the serial order.
  std::stable_sort(byNode.begin(), byNode.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  g.start.assign(g.nodes + 1, 0);
  g.terms.resize(byNode.size());
  for (size_t i = 0; i < byNode.size(); ++i) {
    ++g.start[byNode[i].first + 1];
    g.terms[i] = byNode[i].second;
  }
  for (size_t n = 0; n < g.nodes; ++n) g.start[n + 1] += g.start[n];

  g.nodeStart.resize(parts + 1);
  std::vector<unsigned> rangeOf(g.nodes);
  for (unsigned p = 0; p <= parts; ++p) g.nodeStart[p] = g.nodes * p / parts;
  for (unsigned p = 0; p < parts; ++p)
    for (size_t n = g.nodeStart[p]; n < g.nodeStart[p + 1]; ++n) rangeOf[n] = p;
  g.boundary.assign(g.nodes, 0);
  planKind(
      springs, rangeOf, parts,
      [](const SpringLaw& l) {
        return std::array<size_t, 2>{l.first, l.second};
      },
      g.boundary, g.springStart, g.springOrder);
  planKind(
      wormLikeChains, rangeOf, parts,
      [](const WormLikeChainLaw& l) {
        return std::array<size_t, 2>{l.first, l.second};
      },
      g.boundary, g.chainStart, g.chainOrder);
  planKind(
      torsionSprings, rangeOf, parts,
      [](const TorsionSpringLaw& l) {
        return std::array<size_t, 3>{l.left, l.right, l.center};
      },
      g.boundary, g.jointStart, g.jointOrder);
  g.boundaryNodes.clear();
  for (size_t n = 0; n < g.nodes; ++n)
    if (g.boundary[n]) g.boundaryNodes.push_back(n);
}

void ForcePlan::act(Node* const base, const std::vector<SpringLaw>& springs,
                    const std::vector<WormLikeChainLaw>& wormLikeChains,
                    const std::vector<TorsionSpringLaw>& torsionSprings,
                    const std::vector<const ResistanceForce*>& drags, WorkerPool& workers) {
  ForcePlan& g = *this;
  const char* const boundary = g.boundary.data();
  // A boundary node's slot starts at zero, so that a law that applies nothing (coinciding ends, a straight
  // joint) adds zero; a sum that starts at +0 never becomes -0, so adding that zero changes no bit.
  const auto at = [&](size_t id, dvec3& slot) {
    if (!boundary[id]) return PlannedNode{base[id], nullptr};
    slot = dvec3(0.0);
    return PlannedNode{base[id], &slot};
  };
  const auto position = [base](size_t id) -> const dvec3& { return base[id].positionRef(); };
  const auto drag = [&](Node& node) {
    for (const ResistanceForce* law : drags) law->act(node);
  };
  workers.forEachThread([&](unsigned p) {
    for (size_t k = g.springStart[p]; k < g.springStart[p + 1]; ++k) {
      const size_t i = g.springOrder[k];
      const SpringLaw& law = springs[i];
      PlannedNode a = at(law.first, g.springSlots[2 * i]), b = at(law.second, g.springSlots[2 * i + 1]);
      law.act(a, b);
    }
    for (size_t k = g.chainStart[p]; k < g.chainStart[p + 1]; ++k) {
      const size_t i = g.chainOrder[k];
      const WormLikeChainLaw& law = wormLikeChains[i];
      PlannedNode a = at(law.first, g.chainSlots[2 * i]), b = at(law.second, g.chainSlots[2 * i + 1]);
      law.act(a, b);
    }
    const size_t* const joints = g.jointOrder.data() + g.jointStart[p];
    actTorsionSprings(
        g.jointStart[p + 1] - g.jointStart[p],
        [&](size_t k) -> const TorsionSpringLaw& { return torsionSprings[joints[k]]; }, position,
        [&](size_t k, bool acts, const dvec3& fLeft, const dvec3& fRight) {
          const size_t i = joints[k];
          const TorsionSpringLaw& law = torsionSprings[i];
          // A boundary node's slots are cleared whether or not the joint applies anything.
          PlannedNode left = at(law.left, g.jointSlots[3 * i]), right = at(law.right, g.jointSlots[3 * i + 1]),
                      center = at(law.center, g.jointSlots[3 * i + 2]);
          if (acts) TorsionSpringLaw::applyForces(left, center, right, fLeft, fRight);
        });
    // Every law on this range's inner nodes has been found here, so their drag comes next, as in the serial order.
    for (size_t n = g.nodeStart[p]; n < g.nodeStart[p + 1]; ++n)
      if (!boundary[n]) drag(base[n]);
  });
  workers.forEach(g.boundaryNodes.size(), kLawGrain, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      const size_t n = g.boundaryNodes[k];
      Node& node = base[n];
      for (size_t t = g.start[n]; t < g.start[n + 1]; ++t) node.applyForce(*g.terms[t]);
      drag(node);
    }
  });
}
