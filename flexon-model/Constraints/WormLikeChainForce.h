// Worm-like-chain spring: the Marko-Siggia force of a semiflexible polymer segment between two nodes.
#pragma once

#include <cmath>
#include <cstddef>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "IConstraint.h"

// F_first = -f d / L, F_second = -F_first, d = p_first - p_second, x = (L - L0) / (m L0),
// f = (kB T / P) (1 / (4 (1 - x)^2) - 1/4 + x). T: temperature (K), P: persistence length and L0: rest length
// (length unit of the positions), m: contour length per rest length; kB in J/K, so metres give newtons.
// The chain's data and arithmetic, shared by WormLikeChainForce and the chains a node system builds for itself.
struct WormLikeChainLaw {
  static constexpr double kB = 1.3806488e-23;

  size_t first;
  size_t second;
  double lengthZero;
  double temperature;
  double plength;
  double contourLengthMultipler;

  // NodeT is any node type with getPosition and applyForce.
  template <class NodeT>
  void act(NodeT& firstNode, NodeT& secondNode) const {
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
};

class WormLikeChainForce : public IConstraint {
 public:
  WormLikeChainForce(size_t first, size_t second, double lengthZero, double temperature, double plength,
                     double contourLengthMultipler);
  ~WormLikeChainForce() override = default;

  // Applies nothing when the end nodes coincide or the contour length m L0 is zero (the extension is undefined).
  void solve(double time) override;

 private:
  WormLikeChainLaw law;
};
