// Linear spring: hand values, Newton's third law, F = -dE/dx, coinciding ends.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>

#include "CaseTable.h"
#include "Constraints/SpringForce.h"
#include "FakeNodeSystem.h"

namespace {

void expectVec(const dvec3& actual, const dvec3& expected, const std::string& label) {
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(actual[k], expected[k], 1e-12 * std::max(1.0, std::abs(expected[k]))) << label << " [" << k << "]";
}

struct Solved {
  dvec3 onFirst, onSecond;
};

Solved solveSpring(dvec3 first, dvec3 second, double restLength, double stiffness) {
  auto sys = std::make_shared<FakeNodeSystem>();
  sys->addNode(1.0, first);
  sys->addNode(1.0, second);
  SpringForce law(0, 1, restLength, stiffness);
  law.assignToSystem(sys);
  law.solve(0.0);
  return {sys->node(0)->getForce(), sys->node(1)->getForce()};
}

}  // namespace

// F_first = -k (L - L0) d / L, d = p_first - p_second.
struct SpringCase : testsupport::NamedCase {
  dvec3 first, second;
  double k, restLength;
  dvec3 forceOnFirst;
};
const SpringCase kSpringCases[] = {
    {"atRestLength", dvec3(1, 2, 3), dvec3(1, 2, 4), 5.0, 1.0, dvec3(0.0)},
    {"stretchedAlongX", dvec3(2, 0, 0), dvec3(0.0), 3.0, 1.0, dvec3(-3, 0, 0)},
    {"compressedAlongZ", dvec3(0.0), dvec3(0, 0, 0.5), 2.0, 1.0, dvec3(0, 0, -1)},
    {"stretchedDiagonal", dvec3(1, 2, 2), dvec3(0.0), 0.5, 1.0, dvec3(-1.0 / 3, -2.0 / 3, -2.0 / 3)},
    // A zero rest length is a well-defined spring while the ends are apart: F_first = -k d.
    {"zeroRestLength", dvec3(1, 0, 0), dvec3(0.0), 2.0, 0.0, dvec3(-2, 0, 0)},
    // Coinciding ends have no direction: no force rather than not-a-number.
    {"coincidingEnds", dvec3(1, 1, 1), dvec3(1, 1, 1), 2.0, 1.0, dvec3(0.0)},
};

using SpringForceCases = testsupport::CaseTable<SpringCase>;

TEST_P(SpringForceCases, matchesHandValue) {
  const SpringCase& c = GetParam();
  const Solved f = solveSpring(c.first, c.second, c.restLength, c.k);
  expectVec(f.onFirst, c.forceOnFirst, "first");
  expectVec(f.onSecond, -c.forceOnFirst, "second (third law)");
}

INSTANTIATE_TEST_SUITE_P(Table, SpringForceCases, ::testing::ValuesIn(kSpringCases), testsupport::caseName);

// E = k/2 (|p_first - p_second| - L0)^2, so F_first = -dE/dp_first by central differences.
TEST(SpringForce, forceIsMinusEnergyGradient) {
  const double k = 1.7, restLength = 0.8, h = 1e-6;
  const dvec3 first(0.3, -1.1, 0.7), second(-0.4, 0.2, 1.9);
  auto energy = [&](dvec3 p) {
    const double stretch = glm::length(p - second) - restLength;
    return 0.5 * k * stretch * stretch;
  };
  dvec3 gradient;
  for (int axis = 0; axis < 3; ++axis) {
    dvec3 step(0.0);
    step[axis] = h;
    gradient[axis] = (energy(first + step) - energy(first - step)) / (2 * h);
  }
  const Solved f = solveSpring(first, second, restLength, k);
  for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(f.onFirst[axis], -gradient[axis], 1e-7) << "axis " << axis;
}
