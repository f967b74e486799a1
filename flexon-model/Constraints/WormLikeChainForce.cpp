// Worm-like-chain spring: the Marko-Siggia force of a semiflexible polymer segment between two nodes.
#include "WormLikeChainForce.h"

#include "INodeSystem.h"

WormLikeChainForce::WormLikeChainForce(size_t a_first, size_t a_second, double a_lengthZero, double a_temperature,
                                       double a_plength, double a_contourLengthMultipler)
    : law{a_first, a_second, a_lengthZero, a_temperature, a_plength, a_contourLengthMultipler} {}

void WormLikeChainForce::solve(double /*time*/) {
  INodeSystem* theSystem = liveSystem();
  if (!theSystem) return;
  law.act(theSystem->getNodeRef(law.first), theSystem->getNodeRef(law.second));
}
