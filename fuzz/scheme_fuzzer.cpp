// Fuzz target: any bytes as a scheme, then one evaluation of the equations of motion of what was built.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>

#include "INodeSystem.h"
#include "OdeSystem.h"
#include "SchemeReader.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // The reader echoes every node; a stream without a buffer drops it all cheaply.
  std::cout.rdbuf(nullptr);
  // The same for the reader's warnings.
  std::cerr.rdbuf(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::shared_ptr<INodeSystem> system = createNodeSystemFromBuffer(data, size);
  if (!system) return 0;
  // What the reader accepts must be safe to integrate: every constraint and the grip act once.
  gsl::vector state(system->getDimension()), derivative(system->getDimension());
  for (size_t n = 0; n < system->getNumberOfNodes(); ++n) {
    const glm::dvec3 p = system->getNode(n)->getPosition();
    state[INodeSystem::CoordsNum * n + INodeSystem::X] = p.x;
    state[INodeSystem::CoordsNum * n + INodeSystem::Y] = p.y;
    state[INodeSystem::CoordsNum * n + INodeSystem::Z] = p.z;
  }
  system->getDerivative(0.0, state, derivative);
  system->Invalidate();
  system->LogState();
  return 0;
}
