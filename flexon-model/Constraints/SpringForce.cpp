// Linear (Hookean) spring along an edge between two nodes.
#include "SpringForce.h"

#include "INodeSystem.h"

#include <glm/geometric.hpp>

SpringForce::SpringForce(size_t a_first, size_t a_second, double a_length, double a_stiffness)
    : first(a_first), second(a_second), length(a_length), stiffness(a_stiffness) {}

void SpringForce::solve(double /*time*/) {
  INodeSystem* theSystem = liveSystem();
  if (!theSystem) return;
  INode& firstNode = theSystem->getNodeRef(first);
  INode& secondNode = theSystem->getNodeRef(second);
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
