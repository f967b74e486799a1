// A node system: nodes, the edges built between them, force laws and the system's own grip.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "INode.h"
#include "OdeSystem.h"

class IConstraint;
class StrainForce;

class INodeSystem : public IOdeSystem {
 public:
  // Layout of one node's slice of the state vector (and of the derivative vector).
  enum CoordsLayout { X = 0, Y, Z, U, V, W, CoordsNum };

  virtual size_t getNumberOfNodes() const = 0;
  // Throws LookupError (a std::out_of_range) for an id at or past the node count, as do the other lookups.
  virtual std::shared_ptr<INode> getNode(size_t id) const = 0;
  // The same node without touching its reference count, for the force laws' inner loops; the system keeps
  // the node alive. Throws like getNode.
  virtual INode& getNodeRef(size_t id) const { return *getNode(id); }
  // The edges actually built, extra nodes included.
  virtual size_t getNumberOfLinks() const = 0;
  virtual std::pair<size_t, size_t> getLink(size_t i) const = 0;
  // The user's links as declared.
  virtual size_t getNumberOfOriginLinks() const = 0;
  virtual std::pair<size_t, size_t> getOriginLink(size_t i) const = 0;
  // Force laws added by the user, not the springs the builder makes.
  virtual size_t getNumberOfConstraints() const = 0;
  virtual std::shared_ptr<IConstraint> getConstraint(size_t i) const = 0;
  virtual std::shared_ptr<StrainForce> getGrip() const = 0;
  // Number of nodes carrying the attribute.
  virtual size_t countNodes(char attr) const = 0;
  // Prints the deformation summary.
  virtual void LogState() {}
  // Marks the per-step deformation measures stale; called after every integration step.
  virtual void Invalidate() {}
  // Whether the state (the integrator's layout, six values a node) stretches a worm-like-chain spring to or past
  // its contour length, where its force is infinite; `ends` gets the first such spring's nodes.
  virtual bool chainPastContour(const double* /*state*/, std::pair<size_t, size_t>& /*ends*/) const { return false; }
  // Switches on the lateral contraction forces.
  virtual void SetVolumeReduce() {}
  // Makes the grip hold its pulling axis.
  virtual void FixPullingDirection() {}
  // The state the system carries from step to step besides the nodes' (the reference of the volume-reduce
  // squeeze), as exact values for a checkpoint; and the same set back. restoreCarried is false for values that
  // are not of this system.
  virtual std::vector<double> carriedState() const { return {}; }
  virtual bool restoreCarried(const std::vector<double>& values) { return values.empty(); }
};

// The positions and velocities of nodes [begin, end), six values a node from states[6 * begin] on, as the
// integrator's state vector lays them out; with `ids`, each node's id at ids[i] too.
void copyNodeStates(const INodeSystem& system, size_t begin, size_t end, double* states, size_t* ids = nullptr);

// Extent of the structure along a direction: the sum over the built links of |(p(a) - p(b)) . dir|.
double extentAlong(const INodeSystem& system, const dvec3& dir);
