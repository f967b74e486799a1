// Viscous resistance on every node of the system.
#include "ResistanceForce.h"

#include "INodeSystem.h"

ResistanceForce::ResistanceForce(double a_viscosity) : viscosity(a_viscosity) {}

void ResistanceForce::solve(double /*time*/) {
  INodeSystem* theSystem = liveSystem();
  if (!theSystem) return;
  const size_t count = theSystem->getNumberOfNodes();
  for (size_t i = 0; i < count; ++i) act(theSystem->getNodeRef(i));
}
