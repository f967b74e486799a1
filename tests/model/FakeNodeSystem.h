// A hand-assembled node system for tests of the parts that only see INodeSystem.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "Constraints/StrainForce.h"
#include "NodeSystemImpl.h"

// Nodes, links and a grip; each node moves as an independent oscillator x'' = -x, so exact solutions are known.
class FakeNodeSystem : public INodeSystem, public std::enable_shared_from_this<FakeNodeSystem> {
 public:
  FakeNodeSystem() : grip(std::make_shared<StrainForce>()) {}

  // The returned id is the node's index in `nodes`, so ids run from 0 without gaps and also fix
  // the node's place in the state vector.
  size_t addNode(double mass, dvec3 pos, dvec3 vel = dvec3(0.0)) {
    nodes.push_back(std::make_shared<Node>(nodes.size(), mass, pos, vel));
    return nodes.size() - 1;
  }
  std::shared_ptr<Node> node(size_t id) const { return nodes.at(id); }
  // Kept apart from the constructor because shared_from_this() needs a shared_ptr that already
  // owns the object; call it once the system is held by one.
  void connect() { grip->assignToSystem(shared_from_this()); }

  // Node n owns entries 6n to 6n+5 of `out`: node 1 puts its velocity in 6 to 8 and -p in 9 to 11.
  // The grip is not consulted, so its force never alters the motion.
  int getDerivative(double, gsl::base_const_vector& in, gsl::base_vector& out) override {
    ++evaluations;
    // A failing call returns before `out` or a node is touched.
    if (failAfter >= 0 && evaluations > failAfter) return 1;
    for (size_t n = 0; n < nodes.size(); ++n) {
      const dvec3 p(in[6 * n + X], in[6 * n + Y], in[6 * n + Z]);
      const dvec3 v(in[6 * n + U], in[6 * n + V], in[6 * n + W]);
      nodes[n]->resetForce();
      // Scaling the force by the mass makes the acceleration -p for every mass, matching what goes
      // into `out`.
      nodes[n]->applyForce(-p * nodes[n]->getMass());
      nodes[n]->updateWithNewState(p, v);
      for (int k = 0; k < 3; ++k) {
        out[6 * n + k] = v[k];
        out[6 * n + 3 + k] = -p[k];
      }
    }
    return 0;
  }
  size_t getDimension() const override { return CoordsNum * nodes.size(); }
  size_t getNumberOfNodes() const override { return nodes.size(); }
  std::shared_ptr<INode> getNode(size_t id) const override { return nodes.at(id); }
  size_t getNumberOfLinks() const override { return links.size(); }
  std::pair<size_t, size_t> getLink(size_t i) const override { return links.at(i); }
  size_t getNumberOfOriginLinks() const override { return links.size(); }
  std::pair<size_t, size_t> getOriginLink(size_t i) const override { return links.at(i); }
  size_t getNumberOfConstraints() const override { return 0; }
  std::shared_ptr<IConstraint> getConstraint(size_t) const override { return nullptr; }
  std::shared_ptr<StrainForce> getGrip() const override { return grip; }
  size_t countNodes(char attr) const override {
    size_t count = 0;
    for (const auto& n : nodes) count += n->hasAttribute(attr) ? 1 : 0;
    return count;
  }
  void Invalidate() override { ++invalidations; }

  std::vector<std::shared_ptr<Node>> nodes;
  std::vector<std::pair<size_t, size_t>> links;
  std::shared_ptr<StrainForce> grip;
  int evaluations = 0;
  // Negative means never fail; 3 lets three evaluations succeed and fails from the fourth on, 0
  // fails the first.
  int failAfter = -1;
  int invalidations = 0;
};
