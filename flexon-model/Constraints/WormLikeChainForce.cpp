// Worm-like-chain spring: the Marko-Siggia force of a semiflexible polymer segment between two nodes.
#include "WormLikeChainForce.h"

#include <cmath>
#include <glm/geometric.hpp>

#include "INodeSystem.h"

WormLikeChainForce::WormLikeChainForce(size_t a_first, size_t a_second, double a_lengthZero, double a_temperature,
                                       double a_plength, double a_contourLengthMultipler)
    : first(a_first),
      second(a_second),
      lengthZero(a_lengthZero),
      temperature(a_temperature),
      plength(a_plength),
      contourLengthMultipler(a_contourLengthMultipler) {}

void WormLikeChainForce::solve(double /*time*/) {
  INodeSystem* theSystem = liveSystem();
  if (!theSystem) return;
  INode& firstNode = theSystem->getNodeRef(first);
  INode& secondNode = theSystem->getNodeRef(second);
  // d = p_first - p_second, L = |d|
  const glm::dvec3 d = firstNode.getPosition() - secondNode.getPosition();
  const double L = glm::length(d);
  const double contourLength = contourLengthMultipler * lengthZero;
  // Handle singularity: coinciding ends have no direction, a zero contour length no relative extension.
  if (L == 0.0 || contourLength == 0.0) return;
  // x = (L - L0) / (m L0)
  const double dL_normalized = (L - lengthZero) / contourLength;
  // f0 = kB T / P
  const double f0 = (kB * temperature) / plength;
  // f = (1/4 (1 - x)^-2 - 1/4 + x) f0, unclamped: infinite at x = 1
  const double f = (0.25 * std::pow(1.0 - dL_normalized, -2) - 0.25 + dL_normalized) * f0;
  firstNode.applyForce(((-f) * d) / L);
  secondNode.applyForce((f * d) / L);
}
