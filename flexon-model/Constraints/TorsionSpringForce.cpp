// Torsion spring: an angular spring at a joint of three nodes.
#include "TorsionSpringForce.h"

#include <iostream>

#include "INodeSystem.h"

TorsionSpringForce::TorsionSpringForce(size_t a_left, size_t a_center, size_t a_right, double a_stiffness,
                                       double a_defaultAngle)
    : left(a_left), center(a_center), right(a_right), stiffness(a_stiffness), defaultAngle(a_defaultAngle) {}

double TorsionSpringForce::angle(const INodeSystem& theSystem) const {
  const glm::dvec3 c = theSystem.getNodeRef(center).getPosition();
  const glm::dvec3 a = theSystem.getNodeRef(left).getPosition() - c;
  const glm::dvec3 b = theSystem.getNodeRef(right).getPosition() - c;
  return jointAngle(a, b, glm::length(a), glm::length(b));
}

void TorsionSpringForce::solve(double /*time*/) {
  INodeSystem* theSystem = liveSystem();
  if (!theSystem) return;
  act(theSystem->getNodeRef(left), theSystem->getNodeRef(center), theSystem->getNodeRef(right));
}

void TorsionSpringForce::LogState() {
  INodeSystem* theSystem = liveSystem();
  if (!theSystem) return;
  std::cout << "theta=" << (180.0 * angle(*theSystem)) / kPi << "\n";
}
