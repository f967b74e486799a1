// Torsion springs four at a time on the vector unit, with each joint's arithmetic exactly that of
// TorsionSpringLaw::forces: the same operations in the same order, each rounded on its own, so every force has
// the same bits. The arc cosine is the library's, joint by joint. The divisions and square roots, most of a
// joint's time on one lane, share the divider four ways. Without AVX2 the lanes are worked one by one.
#pragma once

#include <cstddef>
#include <glm/vec3.hpp>

#include "TorsionSpringForce.h"

struct TorsionSpringLanes {
  static constexpr size_t kWidth = 4;

  // Operands, lane by lane: each joint and its nodes' positions (x, y, z in a row), read where they lie; the
  // lanes are gathered into registers, never through stores of their own, which a vector load cannot forward.
  const TorsionSpringLaw* law[kWidth];
  const double *left[kWidth], *center[kWidth], *right[kWidth];
  // Results: the left and right forces, and whether the joint applies them.
  alignas(32) double flx[kWidth], fly[kWidth], flz[kWidth];
  alignas(32) double frx[kWidth], fry[kWidth], frz[kWidth];
  bool acts[kWidth];

  void load(size_t lane, const TorsionSpringLaw& a_law, const glm::dvec3& a_left, const glm::dvec3& a_center,
            const glm::dvec3& a_right) {
    law[lane] = &a_law;
    left[lane] = &a_left.x;
    center[lane] = &a_center.x;
    right[lane] = &a_right.x;
  }
  glm::dvec3 leftForce(size_t lane) const { return glm::dvec3(flx[lane], fly[lane], flz[lane]); }
  glm::dvec3 rightForce(size_t lane) const { return glm::dvec3(frx[lane], fry[lane], frz[lane]); }

  // Fills the results of all lanes from their operands: on the vector unit where it has AVX2, else one by one.
  void solve();
  // The same one by one, always.
  void solveOneByOne();
};

// Acts count joints in order: lawAt(k) gives the k-th, positionOf(id) a reference to a node's position, and
// apply(k, acts, fLeft, fRight) takes each joint's forces in turn, acts false where it applies nothing. A short
// last group repeats its last joint in the spare lanes, whose results nobody takes.
template <class LawAt, class PositionOf, class Apply>
void actTorsionSprings(size_t count, const LawAt& lawAt, const PositionOf& positionOf, const Apply& apply) {
  constexpr size_t W = TorsionSpringLanes::kWidth;
  TorsionSpringLanes lanes;
  for (size_t k = 0; k < count; k += W) {
    const size_t n = count - k < W ? count - k : W;
    for (size_t i = 0; i < W; ++i) {
      const TorsionSpringLaw& law = lawAt(k + (i < n ? i : n - 1));
      lanes.load(i, law, positionOf(law.left), positionOf(law.center), positionOf(law.right));
    }
    lanes.solve();
    for (size_t i = 0; i < n; ++i) apply(k + i, lanes.acts[i], lanes.leftForce(i), lanes.rightForce(i));
  }
}
