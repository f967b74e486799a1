// Viscous resistance on every node of the system.
#pragma once

#include "IConstraint.h"

// Linear drag on every node: F = -viscosity v. viscosity: force per velocity, in the units of the scheme file.
class ResistanceForce : public IConstraint {
 public:
  explicit ResistanceForce(double viscosity);
  ~ResistanceForce() override = default;

  void solve(double time) override;

 private:
  double viscosity;
};
