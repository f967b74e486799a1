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

  // Whether a node at p lies in the shell the force acts in: smallRadius < |p - center| <= bigRadius.
  bool actsAt(const glm::dvec3& p) const;
  // E = 1/2 stiffness |p - center|^2 inside the shell, 0 outside: force and energy jump at the radii.
  double energyAt(const glm::dvec3& p) const;
  double getStiffness() const { return stiffness; }
  glm::dvec3 getCenter() const { return center; }

 private:
  glm::dvec3 center;
  double smallRadius;
  double bigRadius;
  double stiffness;
};
