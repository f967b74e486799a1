// The node system: owns nodes, force laws and the grip, and evaluates the equations of motion.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Constraints/IConstraint.h"
#include "Constraints/SpringForce.h"
#include "Constraints/TorsionSpringForce.h"
#include "Constraints/WormLikeChainForce.h"
#include "Error.h"
#include "ForcePlan.h"
#include "INodeSystem.h"
#include "PeriodicBox.h"

class ResistanceForce;
class StrainForce;

class Node final : public INode {
 public:
  Node(size_t id, double mass, dvec3 pos, dvec3 vel);

  size_t getId() const override { return id; }
  double getMass() const override { return mass; }
  dvec3 getPosition() const override { return position; }
  dvec3 getVelocity() const override { return fixed ? dvec3(0.0) : velocity; }
  dvec3 getAcceleration() const override { return fixed ? dvec3(0.0) : acceleration; }
  void addAttribute(char attr) override;
  void removeAttribute(char attr) override;
  bool hasAttribute(char attr) const override { return attributes.find(attr) != std::string::npos; }
  void applyForce(const dvec3& f) override { totalForce += f; }
  void FixDirection(const dvec3& dir) override;
  dvec3 getForce() const override { return totalForce; }
  void fix(bool b) override { fixed = b; }
  bool isFixed() const override { return fixed; }

  void resetForce() { totalForce = dvec3(0.0); }
  const dvec3& forceRef() const { return totalForce; }
  // The stored position, whatever the node's fixing.
  const dvec3& positionRef() const { return position; }
  // Stores the state and derives the acceleration from the accumulated force; a fixed node keeps its state.
  void updateWithNewState(const dvec3& a_position, const dvec3& a_velocity) {
    if (fixed) return;
    position = a_position;
    velocity = a_velocity;
    acceleration = totalForce / mass;
  }
  // Derives the acceleration from the accumulated force, the state being stored already; a fixed node keeps its.
  void deriveAcceleration() {
    if (!fixed) acceleration = totalForce / mass;
  }
  // Puts the node at rest at p, fixed or not: the affine map of a deformed box moves every node.
  void place(const dvec3& p) {
    position = p;
    velocity = dvec3(0.0);
  }
  // Stores the state only; for the start of an evaluation, whose acceleration is derived once the forces are in.
  void storeState(const dvec3& a_position, const dvec3& a_velocity) {
    if (fixed) return;
    position = a_position;
    velocity = a_velocity;
  }

 private:
  size_t id;
  bool fixed;
  double mass;
  dvec3 totalForce;
  dvec3 position;
  dvec3 velocity;
  dvec3 acceleration;
  std::string attributes;
};

class NodeSystemImpl : public INodeSystem, public std::enable_shared_from_this<NodeSystemImpl> {
 public:
  // Below this many nodes an evaluation stays on one thread: the hand-overs would cost more than the split saves.
  static constexpr size_t kParallelNodes = 4096;
  NodeSystemImpl();
  ~NodeSystemImpl() override;

  int getDerivative(double t, gsl::base_const_vector& inputCoords, gsl::base_vector& outputDerivs) override;
  // The evaluation's steps: store the state, the system's own laws, the user's, the squeeze towards the axis,
  // the grips, then the derivative, each range of it handed to `how.finished` as soon as it is written.
  int evaluate(double t, const double* state, double* derivative, const Evaluation& how) override;
  size_t getDimension() const override { return CoordsNum * nodes.size(); }

  size_t getNumberOfNodes() const override { return nodes.size(); }
  // The node shares the system's ownership, so it lives as long as anyone holds it.
  std::shared_ptr<INode> getNode(size_t id) const override {
    return std::shared_ptr<INode>(shared_from_this(), &nodeAt(id));
  }
  INode& getNodeRef(size_t id) const override { return nodeAt(id); }
  size_t getNumberOfLinks() const override { return links.size(); }
  std::pair<size_t, size_t> getLink(size_t i) const override { return FLEXON_AT(links, i, "link"); }
  size_t getNumberOfOriginLinks() const override { return originLinks.size(); }
  std::pair<size_t, size_t> getOriginLink(size_t i) const override { return FLEXON_AT(originLinks, i, "origin link"); }
  size_t getNumberOfConstraints() const override { return userConstraints.size(); }
  std::shared_ptr<IConstraint> getConstraint(size_t i) const override {
    return FLEXON_AT(userConstraints, i, "constraint");
  }
  std::shared_ptr<StrainForce> getGrip() const override { return grip; }
  size_t countNodes(char attr) const override;
  void LogState() override;
  void Invalidate() override { DefUpdated = false; }
  void SetVolumeReduce() override { enableVolumeReduce = true; }
  void FixPullingDirection() override;
  std::vector<double> carriedState() const override;
  bool restoreCarried(const std::vector<double>& values) override;

  void LogDefs();
  // Measures the system as a cylinder around the pulling axis; runs at most once per integration step.
  void UpdateDef();

  double getVolumeFactor() const { return VolumeFactor; }
  double getCurrentExtension() const { return curExtension; }
  double getCurrentCompression() const { return curCompression; }
  // The worm-like-chain springs built on the edges, in build order.
  const std::vector<WormLikeChainLaw>& getWormLikeChains() const { return wormLikeChains; }
  const std::vector<SpringLaw>& getSprings() const { return springs; }
  const std::vector<TorsionSpringLaw>& getTorsionSprings() const { return torsionSprings; }
  bool chainPastContour(const double* state, std::pair<size_t, size_t>& ends) const override;

  // The scheme's box, or null. In a periodic box each law takes its far ends at fixed images, found when it is
  // built as the shortest ones: a spring's or chain's second node at position + shift, a joint's left and right.
  const PeriodicBox* getBox() const { return hasBox ? &box : nullptr; }
  bool periodic() const { return hasBox && box.anyPeriodic(); }
  // Sets the box, and finds every law's images from the nodes' present positions when `findImages`; else the
  // laws keep their images in the new cell (a sheared or strained box).
  void setBox(const PeriodicBox& newBox, bool findImages);
  void placeNode(size_t id, const dvec3& p) { nodeAt(id).place(p); }
  // Deforms the box to `target` and maps every node, fixed ones too, by p -> map p, at rest; the laws keep their
  // images in the new cell.
  void deformBox(const PeriodicBox& target, const glm::dmat3& map);
  // Shifts of the far ends, one per law; empty when the system is not periodic.
  const std::vector<dvec3>& springShifts() const { return springShift; }
  const std::vector<dvec3>& chainShifts() const { return chainShift; }
  const std::vector<dvec3>& jointLeftShifts() const { return jointLeftShift; }
  const std::vector<dvec3>& jointRightShifts() const { return jointRightShift; }
  // The virial stress of the present positions: sxx syy szz sxy sxz syz, tensile positive, per the box's
  // measure (per unit area in a box periodic along two axes). Every law counts but drag: the system's own laws
  // by their ends' images, the user's laws and grips at the nodes' positions, evaluated at time t. perNode, when
  // given, receives each node's share of the virial (force times length, not divided): a pair law's half to
  // each end, a joint's third to each of its nodes, a force on one node to that node.
  // `network`, when given, receives the part of the system's own laws alone: at the rest of an open network the
  // forces on every node balance, and the whole virial vanishes while this part carries the pull's.
  std::array<double, 6> stress(double t, std::vector<std::array<double, 6>>* perNode = nullptr,
                               std::array<double, 6>* network = nullptr);
  // The same at the time of the last evaluation.
  std::array<double, 6> stress(std::array<double, 6>* network = nullptr) {
    return stress(lastEvaluated, nullptr, network);
  }

 private:
  friend class NodeSystemBuilder;

  // The lookups are const, yet force laws and the reader change the nodes they hand out.
  Node& nodeAt(size_t id) const { return const_cast<Node&>(FLEXON_AT(nodes, id, "node")); }
  // Appends a user's law: grips go with the grips, everything else with the other user laws.
  void addUserConstraint(const std::shared_ptr<IConstraint>& constraint);

  // One contiguous array, element i being node i; it grows only while the builder adds nodes.
  std::vector<Node> nodes;
  // The laws the system builds for itself, each kind in build order; they act on this system's nodes only.
  std::vector<SpringLaw> springs;
  std::vector<WormLikeChainLaw> wormLikeChains;
  std::vector<TorsionSpringLaw> torsionSprings;
  // The user's laws in the order added, each once.
  std::vector<std::shared_ptr<IConstraint>> userConstraints;
  // The same laws split for an evaluation: grips act after every other force, so that each balances all of
  // them on its nodes. The switchable view of a law is found once, when it is added.
  struct UserLaw {
    IConstraint* law;
    ISwitchableConstraint* switchable;
  };
  static void solveUserLaw(const UserLaw& entry, double t);
  std::vector<UserLaw> userLaws;
  std::vector<UserLaw> extraGrips;
  // The six components of a state or a derivative: element n of component k at c[k][n * stride].
  struct StateLayout {
    const double* c[CoordsNum];
    size_t stride;
  };
  struct DerivativeLayout {
    double* c[CoordsNum];
    size_t stride;
  };
  int evaluateNodes(double t, const StateLayout& in, const DerivativeLayout& out, const Evaluation& how);
  // Stores the state of nodes [begin, end) and clears their forces.
  void storeStates(const StateLayout& in, size_t begin, size_t end, WorkerPool* pool);
  void actOwnLaws(WorkerPool* pool);
  // The own laws in a periodic box, each far end at its image: on one thread, or with each law's forces found
  // on the pool's threads and each node's summed there in the order the one thread adds them, to the same bits.
  void actOwnLawsPeriodic();
  void actOwnLawsPeriodic(WorkerPool& pool);
  double periodicExtentAlong(const dvec3& dir) const;
  // The drags on this system that lead the user's laws, which the parallel plan applies with its own laws.
  const std::vector<const ResistanceForce*>& leadingDrags();
  void actUserLaws(double t, bool dragsActed);
  void squeezeTowardsAxis();
  void actGrips(double t);
  void writeDerivative(const StateLayout& in, const DerivativeLayout& out, const Evaluation& how, WorkerPool* pool);
  ForcePlan plan;
  std::vector<const ResistanceForce*> ownDrags;
  size_t dragsFound = static_cast<size_t>(-1);
  std::vector<std::pair<size_t, size_t>> links;
  std::vector<std::pair<size_t, size_t>> originLinks;
  std::shared_ptr<StrainForce> grip;
  bool hasBox = false;
  PeriodicBox box;
  double lastEvaluated = 0.0;
  std::vector<glm::ivec3> springCells, chainCells, jointLeftCells, jointRightCells;
  std::vector<dvec3> springShift, chainShift, jointLeftShift, jointRightShift;
  // The periodic pass on threads: every force a law puts on a node, and for each node (from nodeForceStart) the
  // indices of its forces in the order they are added.
  std::vector<dvec3> lawForces;
  std::vector<uint32_t> nodeForceStart, nodeForces;
  dvec3 FDir;
  bool enableVolumeReduce;
  bool DefUpdated;
  bool InitState;
  double VolumeFactor;
  double curExtension;
  double curCompression;
  // Reference values recorded by the first deformation update.
  double InitVolumeFactor;
  double initialSize;
};
