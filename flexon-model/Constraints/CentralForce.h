// Central force: pulls the nodes lying in a spherical shell towards a fixed point.
#pragma once

#include <glm/vec3.hpp>

#include "IConstraint.h"

// Zero-rest-length spring anchored at center for nodes with smallRadius < |p - center| <= bigRadius:
// F = stiffness (center - p). stiffness: force per length; center and radii: length. Units of the scheme file.
class CentralForce : public IConstraint {
 public:
  CentralForce(const glm::dvec3& center, double smallRadius, double bigRadius, double stiffness);
  ~CentralForce() override = default;

  void solve(double time) override;

 private:
  glm::dvec3 center;
  double smallRadius;
  double bigRadius;
  double stiffness;
};
