// Torsion spring: an angular spring at a joint of three nodes.
#pragma once

#include "IConstraint.h"

#include <cstddef>

// Moment m = k (theta - theta0) at the joint, theta the angle between the arms a = p_left - p_center and
// b = p_right - p_center; F_left = m / (2|a|) along cross(a x b, a), F_right = m / (2|b|) along cross(b, a x b),
// F_center = -F_left - F_right. k: stiffness (moment per radian), theta0: rest angle (radians, in [0, pi]).
class TorsionSpringForce : public IConstraint {
 public:
  TorsionSpringForce(size_t left, size_t center, size_t right, double stiffness, double defaultAngle);
  ~TorsionSpringForce() override = default;

  // Applies nothing when the joint is straight or folded, an arm has zero length, or the rest angle is not a number.
  void solve(double time) override;
  // Writes "theta=" and the current joint angle in degrees.
  void LogState() override;

 private:
  // The joint angle in [0, pi]; pi when an arm has zero length.
  double angle(const INodeSystem& theSystem) const;

  size_t left;
  size_t center;
  size_t right;
  double stiffness;
  double defaultAngle;
};
