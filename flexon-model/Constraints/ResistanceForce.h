// Viscous resistance on every node of the system.
#pragma once

#include "IConstraint.h"

// Linear drag on every node: F = -viscosity v. viscosity: force per velocity, in the units of the scheme file.
class ResistanceForce : public IConstraint {
 public:
  explicit ResistanceForce(double viscosity);
  ~ResistanceForce() override = default;

  void solve(double time) override;
  double getViscosity() const { return viscosity; }
  // Whether solve acts on this system now.
  bool actsOn(const INodeSystem* theSystem) const { return theSystem && liveSystem() == theSystem; }

  // The drag on one node; NodeT is any node type with getVelocity and applyForce.
  template <class NodeT>
  void act(NodeT& node) const {
    // F = -viscosity v; a fixed node reports zero velocity and so gets no drag.
    node.applyForce((-viscosity) * node.getVelocity());
  }

 private:
  double viscosity;
};
