// Torsion springs in lanes: every force bit for bit that of the one-lane law, degenerate joints included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Constraints/TorsionSpringLanes.h"

namespace {

using glm::dvec3;

struct JointCase {
  dvec3 left, center, right;
  double stiffness, restAngle;
};

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Runs the joints through the lanes, four at a time, both ways, and checks each lane against the law itself.
void expectLanesMatchTheLaw(const std::vector<JointCase>& cases) {
  constexpr size_t W = TorsionSpringLanes::kWidth;
  std::vector<TorsionSpringLaw> laws;
  for (const JointCase& c : cases) laws.push_back({0, 1, 2, c.stiffness, c.restAngle});
  for (size_t k = 0; k < cases.size(); k += W) {
    TorsionSpringLanes lanes, oneByOne;
    for (size_t i = 0; i < W; ++i) {
      const size_t n = std::min(k + i, cases.size() - 1);
      lanes.load(i, laws[n], cases[n].left, cases[n].center, cases[n].right);
      oneByOne.load(i, laws[n], cases[n].left, cases[n].center, cases[n].right);
    }
    lanes.solve();
    oneByOne.solveOneByOne();
    for (size_t i = 0; i < W && k + i < cases.size(); ++i) {
      const JointCase& c = cases[k + i];
      dvec3 fLeft(0.0), fRight(0.0);
      const bool acts = laws[k + i].forces(c.left, c.center, c.right, fLeft, fRight);
      for (const TorsionSpringLanes* got : {&lanes, &oneByOne}) {
        SCOPED_TRACE("joint " + std::to_string(k + i) + (got == &lanes ? " in lanes" : " one by one"));
        ASSERT_EQ(got->acts[i], acts);
        if (!acts) continue;
        for (int d = 0; d < 3; ++d) {
          EXPECT_TRUE(sameBits(got->leftForce(i)[d], fLeft[d])) << got->leftForce(i)[d] << " vs " << fLeft[d];
          EXPECT_TRUE(sameBits(got->rightForce(i)[d], fRight[d])) << got->rightForce(i)[d] << " vs " << fRight[d];
        }
      }
    }
  }
}

}  // namespace

TEST(TorsionSpringLanes, randomJointsGiveTheLawsBits) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> coordinate(-2.0, 2.0), angle(0.0, 3.141592653589793);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::vector<JointCase> cases;
  for (int i = 0; i < 4001; ++i) {
    // Every scale, so that the roundings differ from joint to joint.
    const double scale = std::ldexp(1.0, exponent(random));
    const auto point = [&] { return scale * dvec3(coordinate(random), coordinate(random), coordinate(random)); };
    cases.push_back({point(), point(), point(), std::ldexp(coordinate(random), exponent(random)), angle(random)});
  }
  expectLanesMatchTheLaw(cases);
}

// The singular joints next to ordinary ones in the same group of lanes.
TEST(TorsionSpringLanes, degenerateJointsActOrNotAsTheLawDoes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const dvec3 o(0.0), x(1.0, 0.0, 0.0), y(0.0, 1.0, 0.0);
  expectLanesMatchTheLaw({
      {x, o, y, 1.0, 1.0},                      // ordinary, at the right angle
      {o, o, y, 1.0, 1.0},                      // zero left arm
      {x, o, o, 1.0, 1.0},                      // zero right arm
      {x, o, -x, 1.0, 1.0},                     // straight
      {x, o, 2.0 * x, 1.0, 0.5},                // folded
      {x, o, y, 1.0, nan},                      // no rest angle
      {x, o, y, 0.0, 1.0},                      // no stiffness: forces of zero, signed as the law signs them
      {x, o, y, -0.0, 1.0},                     // and the other zero
      {x, o, y, 1.0, 3.141592653589793 / 2.0},  // at rest
      {dvec3(1e-300, 0, 0), o, dvec3(0, 1e-300, 0), 1.0, 1.0},     // arms whose squares underflow
      {dvec3(1e200, 0, 0), o, dvec3(0, 1e200, 1.0), 1.0, 1.0},     // and overflow
      {dvec3(1.0, 1e-9, 0), o, dvec3(-1.0, 1e-9, 0.0), 2.0, 3.0},  // nearly straight: cosine rounded to -1
      {dvec3(0.1, 0.2, 0.3), dvec3(0.1, 0.2, 0.3), dvec3(0.4, 0.5, 0.6), 1.0, 1.0},  // left on the centre
  });
}
