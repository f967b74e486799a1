// Linear (Hookean) spring along an edge between two nodes.
#include "SpringForce.h"

#include "INodeSystem.h"

SpringForce::SpringForce(size_t a_first, size_t a_second, double a_length, double a_stiffness)
    : law{a_first, a_second, a_length, a_stiffness} {}

void SpringForce::solve(double /*time*/) {
  INodeSystem* theSystem = liveSystem();
  if (!theSystem) return;
  law.act(theSystem->getNodeRef(law.first), theSystem->getNodeRef(law.second));
}
