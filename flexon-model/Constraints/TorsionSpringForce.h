// Torsion spring: an angular spring at a joint of three nodes.
#pragma once

#include <cmath>
#include <cstddef>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "IConstraint.h"

// Moment m = k (theta - theta0) at the joint, theta the angle between the arms a = p_left - p_center and
// b = p_right - p_center; F_left = m / (2|a|) along cross(a x b, a), F_right = m / (2|b|) along cross(b, a x b),
// F_center = -F_left - F_right. k: stiffness (moment per radian), theta0: rest angle (radians, in [0, pi]).
// The joint's data and arithmetic, shared by TorsionSpringForce and the joints a node system builds for itself.
struct TorsionSpringLaw {
  static constexpr double kPi = 3.141592653589793;

  size_t left;
  size_t center;
  size_t right;
  double stiffness;
  double defaultAngle;

  // The angle between the arms a and b of a joint, given their lengths: cos theta = (a.b / |a|) / |b|.
  static double jointAngle(const glm::dvec3& a, const glm::dvec3& b, double aLength, double bLength) {
    return angleOfCosine((glm::dot(a, b) / aLength) / bLength);
  }
  // A zero arm (not a number) or rounding beyond +-1 counts as straight, pi.
  static double angleOfCosine(double cosTheta) { return std::fabs(cosTheta) <= 1.0 ? std::acos(cosTheta) : kPi; }

  // The forces on the left and right nodes for the given positions; false, with the forces unset, where the
  // joint applies nothing. The centre takes (-fLeft) - fRight.
  bool forces(const glm::dvec3& leftPosition, const glm::dvec3& c, const glm::dvec3& rightPosition, glm::dvec3& fLeft,
              glm::dvec3& fRight) const {
    const glm::dvec3 a = leftPosition - c;
    const glm::dvec3 b = rightPosition - c;
    const double aLength = glm::length(a);
    const double bLength = glm::length(b);
    const double theta = jointAngle(a, b, aLength, bLength);
    // m = -k (theta0 - theta): positive when the joint is more open than at rest
    const double m = -stiffness * (defaultAngle - theta);
    // axb: normal of the joint plane; c1 lies in the plane across the left arm towards b, c2 across the right
    // towards a
    const glm::dvec3 axb = glm::cross(a, b);
    const glm::dvec3 c1 = glm::cross(axb, a);
    const glm::dvec3 c2 = glm::cross(b, axb);
    // F_left = m / (2|a|) c1/|c1|, F_right = m / (2|b|) c2/|c2|
    fLeft = (m / (aLength + aLength)) * glm::normalize(c1);
    fRight = (m / (bLength + bLength)) * glm::normalize(c2);
    // Handle singularity: a straight or folded joint, a zero arm or an undefined rest angle leaves not-a-number.
    return !(std::isnan(fLeft.x) || std::isnan(fRight.x));
  }

  // E = 1/4 k (theta - theta0)^2: a quarter, since each arm force carries the moment's half. Zero where the
  // rest angle is not a number, as the joint then applies nothing.
  double energy(const glm::dvec3& leftPosition, const glm::dvec3& c, const glm::dvec3& rightPosition) const {
    if (std::isnan(defaultAngle)) return 0.0;
    const glm::dvec3 a = leftPosition - c;
    const glm::dvec3 b = rightPosition - c;
    const double bend = jointAngle(a, b, glm::length(a), glm::length(b)) - defaultAngle;
    return 0.25 * stiffness * bend * bend;
  }

  // NodeT is any node type with getPosition and applyForce.
  template <class NodeT>
  void act(NodeT& leftNode, NodeT& centerNode, NodeT& rightNode) const {
    glm::dvec3 fLeft, fRight;
    if (!forces(leftNode.getPosition(), centerNode.getPosition(), rightNode.getPosition(), fLeft, fRight)) return;
    applyForces(leftNode, centerNode, rightNode, fLeft, fRight);
  }

  // Applies a joint's forces in the order every evaluation sums them: left, right, then the centre's.
  template <class NodeT>
  static void applyForces(NodeT& leftNode, NodeT& centerNode, NodeT& rightNode, const glm::dvec3& fLeft,
                          const glm::dvec3& fRight) {
    leftNode.applyForce(fLeft);
    rightNode.applyForce(fRight);
    centerNode.applyForce((-fLeft) - fRight);
  }
};

class TorsionSpringForce : public IConstraint {
 public:
  TorsionSpringForce(size_t left, size_t center, size_t right, double stiffness, double defaultAngle);
  ~TorsionSpringForce() override = default;

  // Applies nothing when the joint is straight or folded, an arm has zero length, or the rest angle is not a number.
  void solve(double time) override;
  // Writes "theta=" and the current joint angle in degrees.
  void LogState() override;

 private:
  TorsionSpringLaw law;
};
