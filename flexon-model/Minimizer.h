// Static equilibrium of a node system: damped Newton steps on its total energy with a sparse Cholesky solve.
// The unknowns are those of the dynamics at rest: every free node's position, and one translation for each
// grip, whose nodes move as one. Fixed nodes stay put. An axis along which every node lies at one coordinate
// and no force points stays as it is, as the dynamics keep it: in-plane forces of a planar network have no
// component out of the plane, and so a flat network's unknowns are in its plane.
// Not handled (refused by refusal()): the lateral contraction forces, which have no energy; user laws whose
// switchers change them in time; a node held by two grips, or by a grip and fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "INode.h"

class NodeSystemImpl;
class SparseCholesky;
class StrainForce;
class CentralForce;
class SingleNodeConstantForce;
class WorkerPool;

class Minimizer {
 public:
  struct Outcome {
    enum Reason { Converged, IterationBound, Stalled, Signalled };
    Reason reason = Converged;
    size_t iterations = 0;
    // The largest net force on a free node or a grip at the end.
    double worstForce = 0.0;
    int signal = 0;
  };

  // Why the minimiser cannot find this system's rest; empty when it can.
  static std::string refusal(const NodeSystemImpl& system, bool volumeReduce);

  // `pull`: the direction the system's grip pulls in, whatever its force now. `fixedDirection`: the system's
  // grip, when it holds several nodes, moves only along the axes the pull has a component on. Throws
  // std::invalid_argument with the refusal for a system it cannot handle.
  Minimizer(NodeSystemImpl& system, WorkerPool* pool, bool fixedDirection, const dvec3& pull);
  ~Minimizer();
  Minimizer(const Minimizer&) = delete;
  Minimizer& operator=(const Minimizer&) = delete;

  // Moves the nodes to a rest under the present forces: every free node's net force, and each grip's summed
  // force, at most `bound`. At most maxIterations Newton steps (0: no bound); between steps a stop signal ends
  // it. `progress(iteration, worstForce)` is told after every evaluation. The nodes hold the final state, with
  // zero velocities and the forces there.
  Outcome relax(double bound, double maxIterations, const std::function<void(size_t, double)>& progress);

  // The total energy at the nodes' present positions, the grips' and constant forces' work counted from where
  // the nodes were when the minimiser was made.
  double energy();
  // Evaluates the forces at the nodes' present positions and returns the largest net force on a free node or
  // a grip.
  double worstForce();
  // The number of unknowns.
  size_t unknowns() const { return dofCount; }

 private:
  struct Grip {
    const StrainForce* law;
    int body;
    std::vector<size_t> nodes;
  };
  void mapUnknowns(bool fixedDirection, const dvec3& pull);
  void planHessian();
  // Forces at positions `at`: fills gradient (of the energy, per unknown) and returns the worst net force.
  double evaluate(const std::vector<dvec3>& at);
  // The largest net force on a body, and the Euclidean norm of the whole gradient, as the last evaluation left it.
  double worstOfGradient() const;
  double gradientNorm() const;
  double energyAt(const std::vector<dvec3>& at);
  // With `convex`, every law's Hessian less its negative parts: positive semidefinite.
  void assembleHessian(const std::vector<dvec3>& at, bool convex);
  // Factorises the Hessian at `at` (assembled anew, or the last one with a larger shift), shifted as little as
  // makes it positive definite.
  // `mayConvexify`: a Hessian that needs a large shift is replaced by its convex part.
  void factorise(const std::vector<dvec3>& at, bool assemble, bool mayConvexify = true);
  // Moves the positions from a saddle along the Hessian's negative curvature, with the factorisation of the
  // last iterate, as far as the energy falls; false when it does not fall.
  bool escapeSaddle(double energyHere);
  // The positions moved from the present ones by t times `direction`, a vector of the unknowns.
  void moveAlong(const std::vector<double>& direction, double t, std::vector<dvec3>& to) const;
  // Whether every worm-like chain stays inside its contour length at these positions.
  bool insideContours(const std::vector<dvec3>& at) const;
  // Sums f(i) for i in [0, count) in blocks of a fixed size, the blocks in order: the same bits for any threads.
  double sumInBlocks(size_t count, const std::function<double(size_t, size_t)>& blockSum);

  NodeSystemImpl& system;
  WorkerPool* pool;
  size_t nodeCount;
  // body of each node (-1: fixed), the first unknown of each body and its axes (bit k: axis k moves)
  std::vector<int> bodyOf;
  std::vector<size_t> bodyStart;
  std::vector<uint8_t> bodyAxes;
  size_t dofCount = 0;
  std::vector<Grip> grips;
  std::vector<const CentralForce*> centrals;
  std::vector<const SingleNodeConstantForce*> constantForces;
  std::vector<dvec3> reference;
  std::vector<dvec3> positions;
  std::vector<double> state, derivative, gradient, step;

  // Hessian: 3x3 blocks per pair of bodies (upper triangle), and where each law's blocks go. An index has its
  // top bit set when the law's block goes in transposed; kNone marks a block that touches a fixed node.
  static constexpr uint32_t kNone = 0xffffffffu;
  static constexpr uint32_t kTransposed = 0x80000000u;
  static constexpr uint32_t kBoth = 0x40000000u;
  std::vector<double> blocks;
  std::vector<uint32_t> springBlocks, chainBlocks, jointBlocks, nodeBlocks;
  // the joints with stiffness, and the 9x9 Hessians of a chunk of them
  std::vector<size_t> stiffJoints;
  std::vector<double> jointHessians;
  // the matrix entry of each of a block's nine values, or -1
  std::vector<int> blockEntries;
  std::vector<int> diagonalEntries;
  std::unique_ptr<SparseCholesky> cholesky;
  double shift = 0.0;
  double shiftScale = 1.0;
  // whether the last factorisation had to raise its first shift, and whether an unshifted one has failed
  bool raised = false, zeroFailed = false;
  // the shift, per shiftScale, that the last raised factorisation ended at
  double lastRaise = 0.0;
  bool factorReady = false;
  bool reuseFactor = false;
  // the factorised Hessian is the convex part of every law's
  bool convexified = false;
  // the links' mean rest length
  double lengthScale = 1.0;
};
