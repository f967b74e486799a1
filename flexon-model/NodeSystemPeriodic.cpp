// The node system in a periodic box: the laws' images, their forces across the boundary, and the virial stress.
#include <glm/geometric.hpp>
#include <stdexcept>
#include <typeinfo>

#include "Constraints/ResistanceForce.h"
#include "Constraints/StrainForce.h"
#include "NodeSystemImpl.h"
#include "WorkerPool.h"

namespace {

// A law's end taken at one of its node's images: the position shifted by whole cells, the force on the node.
struct ImageNode {
  Node& node;
  dvec3 shift;
  dvec3 getPosition() const { return node.getPosition() + shift; }
  void applyForce(const dvec3& f) { node.applyForce(f); }
};

// A law's end at an image that records the force the law puts on it instead of applying it.
struct ImageRecord {
  const Node& node;
  dvec3 shift;
  dvec3& force;
  dvec3 getPosition() const { return node.getPosition() + shift; }
  void applyForce(const dvec3& f) { force = f; }
};

// A law's end that only records: where it is, and the force the law puts on it.
struct Probe {
  dvec3 position;
  dvec3 force{0.0};
  dvec3 getPosition() const { return position; }
  void applyForce(const dvec3& f) { force += f; }
};

using Virial = std::array<double, 6>;

// Adds -(r (x) f), symmetrised, scaled by `share`, in the order xx yy zz xy xz yz.
void addVirial(Virial& w, const dvec3& r, const dvec3& f, double share = 1.0) {
  w[0] -= share * r.x * f.x;
  w[1] -= share * r.y * f.y;
  w[2] -= share * r.z * f.z;
  w[3] -= share * 0.5 * (r.x * f.y + r.y * f.x);
  w[4] -= share * 0.5 * (r.x * f.z + r.z * f.x);
  w[5] -= share * 0.5 * (r.y * f.z + r.z * f.y);
}

void addTo(Virial& sum, const Virial& part, double share) {
  for (int k = 0; k < 6; ++k) sum[k] += share * part[k];
}

}  // namespace

void NodeSystemImpl::setBox(const PeriodicBox& newBox, bool findImages) {
  hasBox = true;
  box = newBox;
  if (!box.anyPeriodic()) {
    springCells.clear();
    chainCells.clear();
    jointLeftCells.clear();
    jointRightCells.clear();
    springShift.clear();
    chainShift.clear();
    jointLeftShift.clear();
    jointRightShift.clear();
    return;
  }
  const auto at = [this](size_t id) { return nodes[id].getPosition(); };
  if (findImages) {
    springCells.clear();
    chainCells.clear();
    jointLeftCells.clear();
    jointRightCells.clear();
    for (const SpringLaw& law : springs) springCells.push_back(box.imageCells(at(law.second) - at(law.first)));
    for (const WormLikeChainLaw& law : wormLikeChains)
      chainCells.push_back(box.imageCells(at(law.second) - at(law.first)));
    for (const TorsionSpringLaw& law : torsionSprings) {
      jointLeftCells.push_back(box.imageCells(at(law.left) - at(law.center)));
      jointRightCells.push_back(box.imageCells(at(law.right) - at(law.center)));
    }
  }
  const auto shifts = [this](const std::vector<glm::ivec3>& cells, std::vector<dvec3>& out) {
    out.resize(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) out[i] = box.shift(cells[i]);
  };
  shifts(springCells, springShift);
  shifts(chainCells, chainShift);
  shifts(jointLeftCells, jointLeftShift);
  shifts(jointRightCells, jointRightShift);
}

void NodeSystemImpl::deformBox(const PeriodicBox& target, const glm::dmat3& map) {
  for (Node& node : nodes) node.place(map * node.getPosition());
  setBox(target, false);
}

void NodeSystemImpl::actOwnLawsPeriodic() {
  Node* const base = nodes.data();
  const dvec3 none(0.0);
  for (size_t i = 0; i < springs.size(); ++i) {
    ImageNode a{base[springs[i].first], none}, b{base[springs[i].second], springShift[i]};
    springs[i].act(a, b);
  }
  for (size_t i = 0; i < wormLikeChains.size(); ++i) {
    ImageNode a{base[wormLikeChains[i].first], none}, b{base[wormLikeChains[i].second], chainShift[i]};
    wormLikeChains[i].act(a, b);
  }
  for (size_t i = 0; i < torsionSprings.size(); ++i) {
    const TorsionSpringLaw& law = torsionSprings[i];
    // A joint without stiffness applies nothing, and its arc cosine is most of a joint's cost.
    if (law.stiffness == 0.0) continue;
    ImageNode left{base[law.left], jointLeftShift[i]}, center{base[law.center], none},
        right{base[law.right], jointRightShift[i]};
    law.act(left, center, right);
  }
}

void NodeSystemImpl::actOwnLawsPeriodic(WorkerPool& pool) {
  const size_t S = springs.size(), C = wormLikeChains.size(), J = torsionSprings.size();
  // Slots: two per spring and per chain (first end, second end), three per joint (left, right, centre).
  const size_t slots = 2 * S + 2 * C + 3 * J;
  if (lawForces.size() != slots || nodeForceStart.size() != nodes.size() + 1) {
    if (slots >= UINT32_MAX) throw std::length_error("too many laws for the periodic pass on threads");
    lawForces.assign(slots, dvec3(0.0));
    // Each node's slots in the one thread's order: springs, chains, then joints with stiffness, each kind in
    // build order, each law's ends in the order it applies them.
    std::vector<std::pair<size_t, uint32_t>> order;
    order.reserve(slots);
    for (size_t i = 0; i < S; ++i) {
      order.emplace_back(springs[i].first, uint32_t(2 * i));
      order.emplace_back(springs[i].second, uint32_t(2 * i + 1));
    }
    for (size_t i = 0; i < C; ++i) {
      order.emplace_back(wormLikeChains[i].first, uint32_t(2 * S + 2 * i));
      order.emplace_back(wormLikeChains[i].second, uint32_t(2 * S + 2 * i + 1));
    }
    for (size_t i = 0; i < J; ++i) {
      const TorsionSpringLaw& law = torsionSprings[i];
      if (law.stiffness == 0.0) continue;
      const uint32_t at = uint32_t(2 * S + 2 * C + 3 * i);
      order.emplace_back(law.left, at);
      order.emplace_back(law.right, at + 1);
      order.emplace_back(law.center, at + 2);
    }
    nodeForceStart.assign(nodes.size() + 1, 0);
    for (const auto& entry : order) ++nodeForceStart[entry.first + 1];
    for (size_t n = 0; n < nodes.size(); ++n) nodeForceStart[n + 1] += nodeForceStart[n];
    nodeForces.resize(order.size());
    std::vector<uint32_t> fill(nodeForceStart.begin(), nodeForceStart.end() - 1);
    for (const auto& entry : order) nodeForces[fill[entry.first]++] = entry.second;
  }
  const Node* const base = nodes.data();
  dvec3* const f = lawForces.data();
  const dvec3 none(0.0);
  // A law that applies nothing leaves zeros, which add nothing to a sum that starts at zero.
  pool.forEach(S, 1024, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      f[2 * i] = f[2 * i + 1] = none;
      ImageRecord a{base[springs[i].first], none, f[2 * i]}, b{base[springs[i].second], springShift[i], f[2 * i + 1]};
      springs[i].act(a, b);
    }
  });
  pool.forEach(C, 1024, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      dvec3* const g = f + 2 * S + 2 * i;
      g[0] = g[1] = none;
      ImageRecord a{base[wormLikeChains[i].first], none, g[0]}, b{base[wormLikeChains[i].second], chainShift[i], g[1]};
      wormLikeChains[i].act(a, b);
    }
  });
  pool.forEach(J, 1024, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const TorsionSpringLaw& law = torsionSprings[i];
      if (law.stiffness == 0.0) continue;
      dvec3* const g = f + 2 * S + 2 * C + 3 * i;
      g[0] = g[1] = g[2] = none;
      ImageRecord left{base[law.left], jointLeftShift[i], g[0]}, center{base[law.center], none, g[2]},
          right{base[law.right], jointRightShift[i], g[1]};
      law.act(left, center, right);
    }
  });
  Node* const out = nodes.data();
  pool.forEach(nodes.size(), 1024, [&](size_t begin, size_t end) {
    for (size_t n = begin; n < end; ++n)
      for (uint32_t k = nodeForceStart[n]; k < nodeForceStart[n + 1]; ++k) out[n].applyForce(f[nodeForces[k]]);
  });
}

double NodeSystemImpl::periodicExtentAlong(const dvec3& dir) const {
  // Edge i is the edge of spring i, or of chain i in a worm-like system.
  const std::vector<dvec3>& shifts = springs.empty() ? chainShift : springShift;
  double sum = 0.0;
  for (size_t i = 0; i < links.size(); ++i) {
    const dvec3 far = nodes[links[i].second].getPosition() + (i < shifts.size() ? shifts[i] : dvec3(0.0));
    sum += std::fabs(glm::dot(nodes[links[i].first].getPosition() - far, dir));
  }
  return sum;
}

std::array<double, 6> NodeSystemImpl::stress(double t, std::vector<std::array<double, 6>>* perNode,
                                             std::array<double, 6>* network) {
  const size_t count = nodes.size();
  Virial total{};
  if (perNode) perNode->assign(count, Virial{});
  const auto share = [&](size_t id, const Virial& w, double part) {
    if (perNode) addTo((*perNode)[id], w, part);
  };
  const bool images = periodic();
  const dvec3 none(0.0);
  // Each law's virial from its ends' relative positions, so that the far end's image counts.
  const auto pair = [&](const auto& law, size_t first, size_t second, const dvec3& shift) {
    Probe a{nodes[first].getPosition()}, b{nodes[second].getPosition() + shift};
    law.act(a, b);
    Virial w{};
    addVirial(w, b.position - a.position, b.force);
    addTo(total, w, 1.0);
    share(first, w, 0.5);
    share(second, w, 0.5);
  };
  for (size_t i = 0; i < springs.size(); ++i)
    pair(springs[i], springs[i].first, springs[i].second, images ? springShift[i] : none);
  for (size_t i = 0; i < wormLikeChains.size(); ++i)
    pair(wormLikeChains[i], wormLikeChains[i].first, wormLikeChains[i].second, images ? chainShift[i] : none);
  for (size_t i = 0; i < torsionSprings.size(); ++i) {
    const TorsionSpringLaw& law = torsionSprings[i];
    // A joint without stiffness has no force, so no virial.
    if (law.stiffness == 0.0) continue;
    Probe left{nodes[law.left].getPosition() + (images ? jointLeftShift[i] : none)},
        center{nodes[law.center].getPosition()},
        right{nodes[law.right].getPosition() + (images ? jointRightShift[i] : none)};
    law.act(left, center, right);
    Virial w{};
    addVirial(w, left.position - center.position, left.force);
    addVirial(w, right.position - center.position, right.force);
    addTo(total, w, 1.0);
    share(law.left, w, 1.0 / 3.0);
    share(law.center, w, 1.0 / 3.0);
    share(law.right, w, 1.0 / 3.0);
  }

  const double measure = hasBox ? box.measure() : 1.0;
  if (network)
    for (int k = 0; k < 6; ++k) (*network)[k] = total[k] / measure;
  // The user's laws and the grips: what they add to each node's force, found by evaluating the forces with them
  // and without. A grip of several nodes balances the other forces on its nodes, so they go first; drag, which
  // vanishes at rest, is left out. The nodes' forces are as they were afterwards.
  std::vector<dvec3> saved(count), own(count);
  for (size_t n = 0; n < count; ++n) {
    saved[n] = nodes[n].getForce();
    nodes[n].resetForce();
  }
  actOwnLaws(nullptr);
  for (size_t n = 0; n < count; ++n) own[n] = nodes[n].getForce();
  for (const UserLaw& entry : userLaws) {
    const IConstraint& law = *entry.law;
    if (typeid(law) == typeid(ResistanceForce)) continue;
    solveUserLaw(entry, t);
  }
  actGrips(t);
  for (size_t n = 0; n < count; ++n) {
    const dvec3 external = nodes[n].getForce() - own[n];
    nodes[n].resetForce();
    nodes[n].applyForce(saved[n]);
    if (external == dvec3(0.0)) continue;
    Virial w{};
    addVirial(w, nodes[n].getPosition(), external);
    addTo(total, w, 1.0);
    share(n, w, 1.0);
  }
  for (double& s : total) s /= measure;
  return total;
}
