// Central, node-to-node, resistance and constant forces: hand values, shell boundaries, switching, lost systems.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "CaseTable.h"
#include "Constraints/CentralForce.h"
#include "Constraints/NodeToNodeForce.h"
#include "Constraints/ResistanceForce.h"
#include "Constraints/SingleNodeConstantForce.h"
#include "FakeNodeSystem.h"

namespace {

void expectVec(const dvec3& actual, const dvec3& expected, const std::string& label) {
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(actual[k], expected[k], 1e-12 * std::max(1.0, std::abs(expected[k]))) << label << " [" << k << "]";
}

// Solves one law on a fresh system of nodes at the given positions (velocities optional).
std::shared_ptr<FakeNodeSystem> solveOn(IConstraint& law, const std::vector<dvec3>& positions,
                                        const std::vector<dvec3>& velocities = {}) {
  auto sys = std::make_shared<FakeNodeSystem>();
  for (size_t i = 0; i < positions.size(); ++i)
    sys->addNode(1.0, positions[i], i < velocities.size() ? velocities[i] : dvec3(0.0));
  law.assignToSystem(sys);
  law.solve(0.0);
  return sys;
}

}  // namespace

// F = k (center - p) for smallRadius < |p - center| <= bigRadius, else nothing.
struct CentralCase : testsupport::NamedCase {
  dvec3 center;
  double smallRadius, bigRadius, stiffness;
  dvec3 position, force;
};
const CentralCase kCentralCases[] = {
    {"onInnerRadius", dvec3(0.0), 0.5, 1.0, 2.0, dvec3(0.5, 0, 0), dvec3(0.0)},
    {"onOuterRadius", dvec3(1, 1, 0), 0.5, 1.0, 2.0, dvec3(1, 2, 0), dvec3(0, -2, 0)},
    {"insideShell", dvec3(0.0), 0.5, 1.0, 2.0, dvec3(0, 0.6, -0.6), dvec3(0, -1.2, 1.2)},
    {"justOutside", dvec3(0.0), 0.5, 1.0, 2.0, dvec3(1.000001, 0, 0), dvec3(0.0)},
    {"schemeDefaultsAtCenter", dvec3(0.0), 0.0, 1.0, 1.0, dvec3(0.0), dvec3(0.0)},
    {"invertedShellNeverActs", dvec3(0.0), 1.0, 1.0, 1.0, dvec3(1, 0, 0), dvec3(0.0)},
};

using CentralForceCases = testsupport::CaseTable<CentralCase>;

TEST_P(CentralForceCases, matchesHandValue) {
  const CentralCase& c = GetParam();
  CentralForce law(c.center, c.smallRadius, c.bigRadius, c.stiffness);
  // A second node far outside checks that every node is examined on its own.
  auto sys = solveOn(law, {dvec3(10, 0, 0), c.position});
  expectVec(sys->node(0)->getForce(), dvec3(0.0), "far node");
  expectVec(sys->node(1)->getForce(), c.force, c.name);
}

INSTANTIATE_TEST_SUITE_P(Table, CentralForceCases, ::testing::ValuesIn(kCentralCases), testsupport::caseName);

// F_from = value (p_to - p_from) / |p_to - p_from|; node `to` gets no reaction.
TEST(NodeToNodeForce, pullsOnlyTheFromNode) {
  struct {
    double value;
    dvec3 onFrom;
  } cases[] = {{10.0, dvec3(0, 6, 8)}, {-5.0, dvec3(0, -3, -4)}};
  for (const auto& c : cases) {
    NodeToNodeForce law(0, 1, c.value);
    EXPECT_TRUE(law.isEnabled());
    auto sys = solveOn(law, {dvec3(0.0), dvec3(0, 3, 4)});
    expectVec(sys->node(0)->getForce(), c.onFrom, "from node");
    expectVec(sys->node(1)->getForce(), dvec3(0.0), "to node");
  }
}

// No direction between coinciding nodes: no force instead of not-a-number.
TEST(NodeToNodeForce, coincidingNodesGetNothing) {
  NodeToNodeForce self(1, 1, 3.0);
  auto sys = solveOn(self, {dvec3(0.0), dvec3(1, 2, 3)});
  expectVec(sys->node(1)->getForce(), dvec3(0.0), "from == to");
  NodeToNodeForce sameSpot(0, 1, 3.0);
  sys = solveOn(sameSpot, {dvec3(1, 2, 3), dvec3(1, 2, 3)});
  expectVec(sys->node(0)->getForce(), dvec3(0.0), "same position");
}

// F = -viscosity v; a fixed node reports zero velocity and gets no drag.
TEST(ResistanceForce, opposesEachVelocity) {
  ResistanceForce law(2.0);
  auto sys = std::make_shared<FakeNodeSystem>();
  sys->addNode(1.0, dvec3(0.0), dvec3(1, 0, 0));
  sys->addNode(3.0, dvec3(5.0), dvec3(0, -1, 0.5));
  sys->addNode(1.0, dvec3(0.0), dvec3(7, 7, 7));
  sys->node(2)->fix(true);
  law.assignToSystem(sys);
  law.solve(0.0);
  expectVec(sys->node(0)->getForce(), dvec3(-2, 0, 0), "moving node");
  expectVec(sys->node(1)->getForce(), dvec3(0, 2, -1), "heavier node");
  expectVec(sys->node(2)->getForce(), dvec3(0.0), "fixed node");

  ResistanceForce none(0.0);
  sys = solveOn(none, {dvec3(0.0)}, {dvec3(1, 2, 3)});
  expectVec(sys->node(0)->getForce(), dvec3(0.0), "zero viscosity");
}

TEST(SingleNodeConstantForce, addsItsForceWhileEnabled) {
  SingleNodeConstantForce law(1, dvec3(1, -2, 3));
  auto sys = solveOn(law, {dvec3(0.0), dvec3(0.0)});
  expectVec(sys->node(0)->getForce(), dvec3(0.0), "other node");
  expectVec(sys->node(1)->getForce(), dvec3(1, -2, 3), "its node");
  law.solve(0.0);
  expectVec(sys->node(1)->getForce(), dvec3(2, -4, 6), "accumulates, never resets");
}

// A disabled force touches no node, so even ids past the node list are harmless; enabled, they throw.
TEST(SwitchableForces, disabledForceAddsNothingEvenWithBadIds) {
  NodeToNodeForce pull(5, 7, 1.0);
  SingleNodeConstantForce push(9, dvec3(1.0));
  auto sys = std::make_shared<FakeNodeSystem>();
  sys->addNode(1.0, dvec3(0.0));
  pull.assignToSystem(sys);
  push.assignToSystem(sys);
  pull.enable(false);
  push.enable(false);
  EXPECT_NO_THROW(pull.solve(0.0));
  EXPECT_NO_THROW(push.solve(0.0));
  expectVec(sys->node(0)->getForce(), dvec3(0.0), "untouched");
  push.enable(true);
  EXPECT_THROW(push.solve(0.0), std::out_of_range);
}

TEST(SimpleForces, withoutASystemNothingHappens) {
  CentralForce central(dvec3(0.0), 0.0, 1.0, 1.0);
  NodeToNodeForce pull(0, 1, 1.0);
  ResistanceForce drag(1.0);
  SingleNodeConstantForce push(0, dvec3(1.0));
  std::vector<IConstraint*> laws = {&central, &pull, &drag, &push};
  for (IConstraint* law : laws) EXPECT_NO_THROW(law->solve(0.0));  // never assigned
  {
    auto gone = std::make_shared<FakeNodeSystem>();
    for (IConstraint* law : laws) law->assignToSystem(gone);
  }
  for (IConstraint* law : laws) EXPECT_NO_THROW(law->solve(0.0));  // system destroyed
}
