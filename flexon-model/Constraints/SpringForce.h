// Linear (Hookean) spring along an edge between two nodes.
#pragma once

#include "IConstraint.h"

#include <cstddef>

// Linear spring between two nodes: F_first = -k (L - L0) d / L, F_second = -F_first, d = p_first - p_second.
// k: stiffness (force per length), L0: rest length (length). Units are those of the scheme file.
class SpringForce : public IConstraint {
 public:
  SpringForce(size_t first, size_t second, double length, double stiffness);
  ~SpringForce() override = default;

  // Applies nothing when the two end nodes coincide (the direction is undefined).
  void solve(double time) override;

 private:
  size_t first;
  size_t second;
  double length;
  double stiffness;
};
