// Torsion spring: an angular spring at a joint of three nodes.
#include "TorsionSpringForce.h"

#include "INodeSystem.h"

#include <glm/geometric.hpp>

#include <cmath>
#include <iostream>

namespace {
constexpr double kPi = 3.141592653589793;
}

TorsionSpringForce::TorsionSpringForce(size_t a_left, size_t a_center, size_t a_right, double a_stiffness,
                                       double a_defaultAngle)
    : left(a_left),
      center(a_center),
      right(a_right),
      stiffness(a_stiffness),
      defaultAngle(a_defaultAngle) {}

namespace {

// cos theta = (a.b / |a|) / |b| for the arms a and b of the joint, given their lengths.
double jointAngle(const glm::dvec3& a, const glm::dvec3& b, double aLength, double bLength) {
  const double cos_theta = (glm::dot(a, b) / aLength) / bLength;
  // Handle singularity: a zero arm (not a number) or rounding beyond +-1 counts as straight.
  if (std::fabs(cos_theta) <= 1.0) return std::acos(cos_theta);
  return kPi;
}

}  // namespace

double TorsionSpringForce::angle(const INodeSystem& theSystem) const {
  const glm::dvec3 c = theSystem.getNodeRef(center).getPosition();
  const glm::dvec3 a = theSystem.getNodeRef(left).getPosition() - c;
  const glm::dvec3 b = theSystem.getNodeRef(right).getPosition() - c;
  return jointAngle(a, b, glm::length(a), glm::length(b));
}

void TorsionSpringForce::solve(double /*time*/) {
  INodeSystem* theSystem = liveSystem();
  if (!theSystem) return;
  INode& leftNode = theSystem->getNodeRef(left);
  INode& centerNode = theSystem->getNodeRef(center);
  INode& rightNode = theSystem->getNodeRef(right);
  const glm::dvec3 c = centerNode.getPosition();
  const glm::dvec3 a = leftNode.getPosition() - c;
  const glm::dvec3 b = rightNode.getPosition() - c;
  const double aLength = glm::length(a);
  const double bLength = glm::length(b);
  const double theta = jointAngle(a, b, aLength, bLength);
  // m = -k (theta0 - theta): positive when the joint is more open than at rest
  const double m = -stiffness * (defaultAngle - theta);
  // axb: normal of the joint plane; c1 lies in the plane across the left arm towards b, c2 across the right towards a
  const glm::dvec3 axb = glm::cross(a, b);
  const glm::dvec3 c1 = glm::cross(axb, a);
  const glm::dvec3 c2 = glm::cross(b, axb);
  // F_left = m / (2|a|) c1/|c1|, F_right = m / (2|b|) c2/|c2|
  const glm::dvec3 fLeft = (m / (aLength + aLength)) * glm::normalize(c1);
  const glm::dvec3 fRight = (m / (bLength + bLength)) * glm::normalize(c2);
  // Handle singularity: a straight or folded joint, a zero arm or an undefined rest angle leaves not-a-number here.
  if (std::isnan(fLeft.x) || std::isnan(fRight.x)) return;
  leftNode.applyForce(fLeft);
  rightNode.applyForce(fRight);
  centerNode.applyForce((-fLeft) - fRight);
}

void TorsionSpringForce::LogState() {
  INodeSystem* theSystem = liveSystem();
  if (!theSystem) return;
  std::cout << "theta=" << (180.0 * angle(*theSystem)) / kPi << "\n";
}
