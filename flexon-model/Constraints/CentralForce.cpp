// Central force: pulls the nodes lying in a spherical shell towards a fixed point.
#include "CentralForce.h"

#include <glm/geometric.hpp>

#include "INodeSystem.h"

CentralForce::CentralForce(const glm::dvec3& a_center, double a_smallRadius, double a_bigRadius, double a_stiffness)
    : center(a_center), smallRadius(a_smallRadius), bigRadius(a_bigRadius), stiffness(a_stiffness) {}

void CentralForce::solve(double /*time*/) {
  INodeSystem* theSystem = liveSystem();
  if (!theSystem) return;
  const size_t count = theSystem->getNumberOfNodes();
  for (size_t i = 0; i < count; ++i) {
    INode& node = theSystem->getNodeRef(i);
    const glm::dvec3 p = node.getPosition();
    if (!actsAt(p)) continue;
    // F = stiffness (center - p)
    node.applyForce(stiffness * (center - p));
  }
}

bool CentralForce::actsAt(const glm::dvec3& p) const {
  // dist = |p - center|; the shell excludes its inner radius and includes its outer one.
  const double dist = glm::length(p - center);
  return !(dist > bigRadius) && !(dist <= smallRadius);
}

double CentralForce::energyAt(const glm::dvec3& p) const {
  if (!actsAt(p)) return 0.0;
  const glm::dvec3 d = p - center;
  return 0.5 * stiffness * glm::dot(d, d);
}
