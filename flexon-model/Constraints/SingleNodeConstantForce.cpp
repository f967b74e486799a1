// Constant force on one node.
#include "SingleNodeConstantForce.h"

#include "INodeSystem.h"

// Adds one stored force vector to one node at each solve, and does nothing while disabled or once
// the system is gone.
SingleNodeConstantForce::SingleNodeConstantForce(size_t a_node, glm::dvec3 a_force) : node(a_node), force(a_force) {}

void SingleNodeConstantForce::solve(double /*time*/) {
  if (!enabled) return;
  INodeSystem* theSystem = liveSystem();
  if (!theSystem) return;
  theSystem->getNodeRef(node).applyForce(force);
}
