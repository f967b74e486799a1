// Worm-like-chain spring: the Marko-Siggia force of a semiflexible polymer segment between two nodes.
#pragma once

#include <cstddef>

#include "IConstraint.h"

// F_first = -f d / L, F_second = -F_first, d = p_first - p_second, x = (L - L0) / (m L0),
// f = (kB T / P) (1 / (4 (1 - x)^2) - 1/4 + x). T: temperature (K), P: persistence length and L0: rest length
// (length unit of the positions), m: contour length per rest length; kB in J/K, so metres give newtons.
class WormLikeChainForce : public IConstraint {
 public:
  WormLikeChainForce(size_t first, size_t second, double lengthZero, double temperature, double plength,
                     double contourLengthMultipler);
  ~WormLikeChainForce() override = default;

  // Applies nothing when the end nodes coincide or the contour length m L0 is zero (the extension is undefined).
  void solve(double time) override;

  static constexpr double kB = 1.3806488e-23;

 private:
  size_t first;
  size_t second;
  double lengthZero;
  double temperature;
  double plength;
  double contourLengthMultipler;
};
