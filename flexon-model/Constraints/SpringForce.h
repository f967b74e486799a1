// Linear (Hookean) spring along an edge between two nodes.
#pragma once

#include <cstddef>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "IConstraint.h"

// Linear spring between two nodes: F_first = -k (L - L0) d / L, F_second = -F_first, d = p_first - p_second.
// k: stiffness (force per length), L0: rest length (length). Units are those of the scheme file.
// The spring's data and arithmetic, shared by SpringForce and the springs a node system builds for itself.
struct SpringLaw {
  size_t first;
  size_t second;
  double length;
  double stiffness;

  // NodeT is any node type with getPosition and applyForce. Coinciding ends give no direction: no force.
  template <class NodeT>
  void act(NodeT& firstNode, NodeT& secondNode) const {
    // d = p_first - p_second, L = |d|
    const glm::dvec3 d = firstNode.getPosition() - secondNode.getPosition();
    const double L = glm::length(d);
    // Handle singularity: coinciding ends give no direction to push along.
    if (L == 0.0) return;
    // f = (L - L0) k
    const double f = (L - length) * stiffness;
    // F = (f d) / L
    const glm::dvec3 F = (f * d) / L;
    firstNode.applyForce(-F);
    secondNode.applyForce(F);
  }

  // E = 1/2 k (L - L0)^2
  double energy(const glm::dvec3& firstPosition, const glm::dvec3& secondPosition) const {
    const double stretch = glm::length(firstPosition - secondPosition) - length;
    return 0.5 * stiffness * stretch * stretch;
  }
  // dF/dL along the link, and the force F = k (L - L0) itself: the link's stiffness along and across it.
  void tangent(double L, double& alongStiffness, double& force) const {
    alongStiffness = stiffness;
    force = (L - length) * stiffness;
  }
};

class SpringForce : public IConstraint {
 public:
  SpringForce(size_t first, size_t second, double length, double stiffness);
  ~SpringForce() override = default;

  // Applies nothing when the two end nodes coincide (the direction is undefined).
  void solve(double time) override;

 private:
  SpringLaw law;
};
