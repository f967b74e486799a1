// Linear (Hookean) spring along an edge between two nodes.
#include "SpringForce.h"

#include "INodeSystem.h"

SpringForce::SpringForce(size_t a_first, size_t a_second, double a_length, double a_stiffness)
    : first(a_first), second(a_second), length(a_length), stiffness(a_stiffness) {}

void SpringForce::solve(double /*time*/) {
  INodeSystem* theSystem = liveSystem();
  if (!theSystem) return;
  act(theSystem->getNodeRef(first), theSystem->getNodeRef(second));
}
