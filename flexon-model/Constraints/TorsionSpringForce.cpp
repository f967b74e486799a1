// Torsion spring: an angular spring at a joint of three nodes.
#include "TorsionSpringForce.h"

#include <iostream>

#include "INodeSystem.h"

// Binds the shared joint law to three nodes of the assigned system: solve fetches them and lets
// the law add its forces, while LogState only reads positions and prints the angle.
TorsionSpringForce::TorsionSpringForce(size_t a_left, size_t a_center, size_t a_right, double a_stiffness,
                                       double a_defaultAngle)
    : law{a_left, a_center, a_right, a_stiffness, a_defaultAngle} {}

void TorsionSpringForce::solve(double /*time*/) {
  INodeSystem* theSystem = liveSystem();
  if (!theSystem) return;
  law.act(theSystem->getNodeRef(law.left), theSystem->getNodeRef(law.center), theSystem->getNodeRef(law.right));
}

void TorsionSpringForce::LogState() {
  INodeSystem* theSystem = liveSystem();
  if (!theSystem) return;
  const glm::dvec3 c = theSystem->getNodeRef(law.center).getPosition();
  const glm::dvec3 a = theSystem->getNodeRef(law.left).getPosition() - c;
  const glm::dvec3 b = theSystem->getNodeRef(law.right).getPosition() - c;
  // Arms (1,0,0) and (0,2,0) have a zero dot product, which prints theta=90; an arm of zero length
  // counts as straight and prints 180.
  const double theta = TorsionSpringLaw::jointAngle(a, b, glm::length(a), glm::length(b));
  std::cout << "theta=" << (180.0 * theta) / TorsionSpringLaw::kPi << "\n";
}
