// Node-to-node force: pulls one node towards another, with no reaction on the other.
#include "NodeToNodeForce.h"

#include <glm/geometric.hpp>

#include "INodeSystem.h"

NodeToNodeForce::NodeToNodeForce(size_t a_from, size_t a_to, double a_value) : from(a_from), to(a_to), value(a_value) {}

void NodeToNodeForce::solve(double /*time*/) {
  if (!enabled) return;
  INodeSystem* theSystem = liveSystem();
  if (!theSystem) return;
  INode& fromNode = theSystem->getNodeRef(from);
  const glm::dvec3 d = theSystem->getNodeRef(to).getPosition() - fromNode.getPosition();
  // Handle singularity: coinciding nodes (from == to included) give no direction.
  if (glm::length(d) == 0.0) return;
  // F_from = value normalize(p_to - p_from)
  fromNode.applyForce(glm::normalize(d) * value);
}
