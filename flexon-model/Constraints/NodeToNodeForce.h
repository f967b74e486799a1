// Node-to-node force: pulls one node towards another, with no reaction on the other.
#pragma once

#include <cstddef>

#include "IConstraint.h"

// F_from = value (p_to - p_from) / |p_to - p_from|, nothing on `to`. value: force (signed; > 0 pulls towards `to`).
class NodeToNodeForce : public ISwitchableConstraint {
 public:
  NodeToNodeForce(size_t from, size_t to, double value);
  ~NodeToNodeForce() override = default;

  // Applies nothing while disabled, or when the two nodes coincide and the direction is undefined.
  void solve(double time) override;

 private:
  size_t from;
  size_t to;
  double value;
};
