// Worm-like-chain spring: the Marko-Siggia force of a semiflexible polymer segment between two nodes.
#pragma once

#include <cmath>
#include <cstddef>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <limits>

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

  // The Marko-Siggia bracket 1/4 (1 - x)^-2 - 1/4 + x: the force in units of kB T / P at relative extension x.
  static double bracket(double x) { return 0.25 * std::pow(1.0 - x, -2) - 0.25 + x; }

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
    // f = bracket(x) f0, unclamped: infinite at x = 1
    const double f = bracket(dL_normalized) * f0;
    firstNode.applyForce(((-f) * d) / L);
    secondNode.applyForce((f * d) / L);
  }

  // The contour length m L0, which the segment's length must stay below.
  double contourLength() const { return contourLengthMultipler * lengthZero; }
  // Whether the segment of this length is at or past its contour length, where its force is infinite.
  bool pastContour(double L) const {
    const double contour = contourLength();
    return contour != 0.0 && !((L - lengthZero) / contour < 1.0);
  }
  // E = f0 m L0 (1 / (4 (1 - x)) - 1/4 - x/4 + x^2/2), whose derivative along L is the force; infinite from x = 1.
  double energy(const glm::dvec3& firstPosition, const glm::dvec3& secondPosition) const {
    const double contour = contourLength();
    if (contour == 0.0) return 0.0;
    const double x = (glm::length(firstPosition - secondPosition) - lengthZero) / contour;
    if (!(x < 1.0)) return std::numeric_limits<double>::infinity();
    const double f0 = (kB * temperature) / plength;
    return f0 * contour * (0.25 / (1.0 - x) - 0.25 - 0.25 * x + 0.5 * x * x);
  }
  // dF/dL = f0 (1 / (2 (1 - x)^3) + 1) / (m L0), and the force F itself.
  void tangent(double L, double& alongStiffness, double& force) const {
    const double contour = contourLength();
    if (contour == 0.0) {
      alongStiffness = force = 0.0;
      return;
    }
    const double x = (L - lengthZero) / contour;
    const double f0 = (kB * temperature) / plength;
    const double rest = 1.0 - x;
    force = bracket(x) * f0;
    alongStiffness = (0.5 / (rest * rest * rest) + 1.0) * f0 / contour;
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
