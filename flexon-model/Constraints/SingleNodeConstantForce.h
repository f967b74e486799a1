// Constant force on one node.
#pragma once

#include <cstddef>
#include <glm/vec3.hpp>

#include "IConstraint.h"

// F_node = force, applied unchanged while enabled. force: force vector in the units of the scheme file.
class SingleNodeConstantForce : public ISwitchableConstraint {
 public:
  SingleNodeConstantForce(size_t node, glm::dvec3 force);
  ~SingleNodeConstantForce() override = default;

  void solve(double time) override;

  size_t getNode() const { return node; }
  glm::dvec3 getForce() const { return force; }

 private:
  size_t node;
  glm::dvec3 force;
};
