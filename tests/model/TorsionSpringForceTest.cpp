// Torsion spring: hand values, zero net force, F = -dE/dx, degenerate joints, the logged angle.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <iostream>
#include <limits>
#include <sstream>

#include "CaseTable.h"
#include "Constraints/TorsionSpringForce.h"
#include "FakeNodeSystem.h"
#include "ModelTestSupport.h"

namespace {

const double kPi = 3.141592653589793;

void expectVec(const dvec3& actual, const dvec3& expected, const std::string& label) {
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(actual[k], expected[k], 1e-12 * std::max(1.0, std::abs(expected[k]))) << label << " [" << k << "]";
}

struct Joint {
  std::shared_ptr<FakeNodeSystem> sys = std::make_shared<FakeNodeSystem>();
  TorsionSpringForce law;
  Joint(dvec3 left, dvec3 center, dvec3 right, double stiffness, double restAngle)
      : law(0, 1, 2, stiffness, restAngle) {
    sys->addNode(1.0, left);
    sys->addNode(1.0, center);
    sys->addNode(1.0, right);
    law.assignToSystem(sys);
  }
  dvec3 force(size_t id) const { return sys->node(id)->getForce(); }
};

using model_test::CoutCapture;

}  // namespace

// m = k (theta - theta0); F_left = m / (2|a|) across the left arm towards the right one, F_right likewise,
// F_center = -F_left - F_right.
struct TorsionCase : testsupport::NamedCase {
  dvec3 left, center, right;
  double k, restAngle;
  dvec3 onLeft, onRight;
};
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const TorsionCase kTorsionCases[] = {
    // theta = pi/2, m = pi/6: each unit arm gets pi/12.
    {"rightAngleFromSixtyDegrees", dvec3(1, 0, 0), dvec3(0.0), dvec3(0, 1, 0), 1.0, kPi / 3, dvec3(0, kPi / 12, 0),
     dvec3(kPi / 12, 0, 0)},
    {"shiftedJointSameForces", dvec3(6, -3, 2), dvec3(5, -3, 2), dvec3(5, -2, 2), 1.0, kPi / 3, dvec3(0, kPi / 12, 0),
     dvec3(kPi / 12, 0, 0)},
    // m = 2 pi/6 = pi/3: the arm of length 2 gets pi/12, the unit arm pi/6.
    {"unequalArms", dvec3(2, 0, 0), dvec3(0.0), dvec3(0, 1, 0), 2.0, kPi / 3, dvec3(0, kPi / 12, 0),
     dvec3(kPi / 6, 0, 0)},
    // Tighter than rest: m = -pi/6 pushes the arms apart.
    {"rightAngleFromHundredTwenty", dvec3(1, 0, 0), dvec3(0.0), dvec3(0, 1, 0), 1.0, 2 * kPi / 3,
     dvec3(0, -kPi / 12, 0), dvec3(-kPi / 12, 0, 0)},
    {"atRestAngle", dvec3(1, 0, 0), dvec3(0.0), dvec3(0, 1, 0), 1.0, kPi / 2, dvec3(0.0), dvec3(0.0)},
    // Straight, folded and zero-arm joints have no plane, so the spring stays silent whatever its rest angle.
    {"straightJoint", dvec3(-1, 0, 0), dvec3(0.0), dvec3(2, 0, 0), 1.0, kPi / 2, dvec3(0.0), dvec3(0.0)},
    {"foldedJoint", dvec3(1, 0, 0), dvec3(0.0), dvec3(2, 0, 0), 1.0, kPi / 2, dvec3(0.0), dvec3(0.0)},
    {"zeroArm", dvec3(0.0), dvec3(0.0), dvec3(0, 1, 0), 1.0, kPi / 3, dvec3(0.0), dvec3(0.0)},
    {"restAngleNotANumber", dvec3(1, 0, 0), dvec3(0.0), dvec3(0, 1, 0), 1.0, kNaN, dvec3(0.0), dvec3(0.0)},
};

using TorsionSpringCases = testsupport::CaseTable<TorsionCase>;

TEST_P(TorsionSpringCases, matchesHandValue) {
  const TorsionCase& c = GetParam();
  Joint joint(c.left, c.center, c.right, c.k, c.restAngle);
  joint.law.solve(0.0);
  expectVec(joint.force(0), c.onLeft, "left");
  expectVec(joint.force(2), c.onRight, "right");
  expectVec(joint.force(1), -c.onLeft - c.onRight, "center (forces sum to zero)");
}

INSTANTIATE_TEST_SUITE_P(Table, TorsionSpringCases, ::testing::ValuesIn(kTorsionCases), testsupport::caseName);

// Half the moment per arm length makes the law the gradient of E = k/4 (theta - theta0)^2, for all three nodes.
TEST(TorsionSpringForce, forceIsMinusEnergyGradient) {
  const double k = 1.3, restAngle = 1.0, h = 1e-6;
  const dvec3 start[3] = {dvec3(1.2, 0.3, -0.4), dvec3(0.1, -0.2, 0.3), dvec3(-0.5, 0.9, 0.6)};
  auto energy = [&](const dvec3* p) {
    const dvec3 a = p[0] - p[1], b = p[2] - p[1];
    const double deviation = std::acos(glm::dot(a, b) / (glm::length(a) * glm::length(b))) - restAngle;
    return 0.25 * k * deviation * deviation;
  };
  Joint joint(start[0], start[1], start[2], k, restAngle);
  joint.law.solve(0.0);
  for (size_t node = 0; node < 3; ++node) {
    for (int axis = 0; axis < 3; ++axis) {
      dvec3 plus[3] = {start[0], start[1], start[2]}, minus[3] = {start[0], start[1], start[2]};
      plus[node][axis] += h;
      minus[node][axis] -= h;
      const double gradient = (energy(plus) - energy(minus)) / (2 * h);
      EXPECT_NEAR(joint.force(node)[axis], -gradient, 1e-7) << "node " << node << " axis " << axis;
    }
  }
}

TEST(TorsionSpringForce, logStateWritesTheAngleInDegrees) {
  struct {
    dvec3 right;
    const char* text;
  } cases[] = {{dvec3(0, 1, 0), "theta=90\n"},
               {dvec3(1, 1.7320508075688772, 0), "theta=60\n"},
               {dvec3(0.0), "theta=180\n"}};  // a zero arm counts as straight
  for (const auto& c : cases) {
    Joint joint(dvec3(1, 0, 0), dvec3(0.0), c.right, 1.0, 0.0);
    CoutCapture out;
    joint.law.LogState();
    EXPECT_EQ(out.text.str(), c.text);
  }
  TorsionSpringForce unassigned(0, 1, 2, 1.0, 0.0);
  CoutCapture out;
  unassigned.LogState();
  unassigned.solve(0.0);
  EXPECT_EQ(out.text.str(), "");
}
