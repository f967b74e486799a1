// The grip: pulls a group of nodes with one total force so that every gripped node gets the same acceleration.
#pragma once

#include <gsl/gsl_matrix.h>
#include <gsl/gsl_permutation.h>
#include <gsl/gsl_vector.h>

#include <cstddef>
#include <glm/vec3.hpp>
#include <string>
#include <vector>

#include "Error.h"
#include "IConstraint.h"

class INodeSystem;

// The main node M takes appliedForce; each other node o(i) gets an internal force f(i) from M (and M gets -f(i)),
// found from A f = b per axis with A(i,j) = 1 + delta(i,j) m(M)/m(o(i)), b(i) = G(M) + F - m(M)/m(o(i)) G(o(i)).
// A depends only on the masses, so it is LU-factorised once at the first solve.
class StrainForce : public IConstraint {
 public:
  StrainForce();
  ~StrainForce() override;
  StrainForce(const StrainForce&) = delete;
  StrainForce& operator=(const StrainForce&) = delete;

  void solve(double time) override;

  // Appends a gripped node; a node added after the first solve makes the next solve set the system up again.
  void addNode(size_t node);
  void FixAxe() { fixedAxe = true; }
  void setForce(const glm::dvec3& force) { appliedForce = force; }
  glm::dvec3 getForce() const { return appliedForce; }
  // Mean position of the gripped nodes (not a number for an empty grip).
  glm::dvec3 getMidPoint() const;
  size_t getNumberOfNodes() const { return nodes.size(); }
  size_t getNodeId(size_t i) const { return FLEXON_AT(nodes, i, "grip node"); }
  size_t getMainId() const { return mainId; }

  // Why this grip cannot act on the system: an id out of range, a node held twice, or a mass that is not
  // positive and finite. Empty when the grip is sound. A grip with such a fault applies no force at all.
  std::string validate(const INodeSystem& theSystem) const;

 private:
  void setup();
  void release();

  bool initialized;
  bool fixedAxe;
  gsl_matrix* matA;
  gsl_vector* vecX[3];
  gsl_vector* vecB[3];
  gsl_permutation* permutation;
  size_t mainId;
  size_t* otherIds;
  std::vector<size_t> nodes;
  glm::dvec3 appliedForce;
  bool unusable;
};
