// Assembles a node system from nodes and links: extra nodes along links, a spring on every edge, torsion springs.
#pragma once

#include <cstddef>
#include <glm/vec3.hpp>
#include <list>
#include <memory>
#include <string>

#include "INodeSystem.h"
#include "PeriodicBox.h"

class IConstraint;

// Evenly spaced points strictly between from and to, in order from `from`; subNodes = 0 gives none.
std::list<glm::dvec3> fillSpace(glm::dvec3 from, glm::dvec3 to, size_t subNodes);

class NodeSystemBuilder {
 public:
  NodeSystemBuilder();
  ~NodeSystemBuilder();
  NodeSystemBuilder(const NodeSystemBuilder&) = delete;
  NodeSystemBuilder& operator=(const NodeSystemBuilder&) = delete;

  // Returns the new node's id: the number of nodes added before it.
  size_t addNode(double mass, glm::dvec3 pos, glm::dvec3 vel);
  size_t addNode(double mass, glm::dvec3 pos);
  void addConstraint(std::shared_ptr<IConstraint> constraint);
  void linkNodes(size_t a, size_t b);
  void gripTheNode(size_t node);
  void setGripForce(const glm::dvec3& force);
  void FixPullingDirection();
  // A box for the system; periodic along some axis, every link acts by its ends' nearest images.
  void setBox(const PeriodicBox& box);

  void setDefaultSubNodeMass(double mass);
  void setDefaultSpringStiffness(double stiffness);
  void setDefaultTorsionSpringStiffness(double stiffness);
  void setDefaultTemperature(double temperature);
  void setDefaultPersistanceLength(double length);
  void setDefaultContourLengthMultiper(double multiplier);
  void setDefaultUnitsPerExtraNode(double units);
  void setDefaultExtraNodesPerEdge(size_t count);
  void enableWormLikeChains(bool enable);
  void useExtraNodes(bool use);
  void usingConstantNumberOfExtraNodes(bool use);

  // Why create() cannot build this system: a link end that names no node, or extra-node settings that give a
  // meaningless or impossibly large number of extra nodes. Empty when the system can be built.
  std::string validate() const;

  // What create() would build, counted before building it: all nodes (extra ones included), edges and
  // torsion springs. Meaningful once validate() reports no fault.
  struct PlannedSize {
    double nodes = 0;
    double edges = 0;
    double torsionSprings = 0;
  };
  PlannedSize plannedSize() const;
  // The most nodes, declared and extra together, that a system may hold.
  static size_t maxNodes();

  // Builds the system; returns an empty pointer (printing nothing) when validate() reports a fault.
  std::shared_ptr<INodeSystem> create();

 private:
  class Implementation;
  Implementation* me;
};
