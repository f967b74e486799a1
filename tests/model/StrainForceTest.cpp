// The grip: equal accelerations for all gripped nodes, main-node choice, axis fixing, refusal of unsound grips.
#include <gtest/gtest.h>

#include <cmath>

#include "CaseTable.h"
#include "Constraints/StrainForce.h"
#include "FakeNodeSystem.h"

namespace {

// Holds a fake system and reaches the grip that the system itself owns. Tests add the nodes, call
// connect(), and only then fill the grip and solve.
struct GripFixture {
  std::shared_ptr<FakeNodeSystem> sys = std::make_shared<FakeNodeSystem>();
  StrainForce& grip() { return *sys->grip; }
  // Forces accumulate on the nodes, so they are cleared first and a repeated call gives the grip's
  // contribution alone. A test that puts its own forces on nodes must call grip().solve()
  // directly, or this reset would wipe them.
  void solve() {
    for (auto& n : sys->nodes) n->resetForce();
    grip().solve(0.0);
  }
  dvec3 force(size_t id) { return sys->node(id)->getForce(); }
};

void expectVec(const dvec3& actual, const dvec3& expected, const char* label) {
  // The tolerance is relative above magnitude 1 and absolute below it: 3e-12 for an expected 3,
  // and 1e-12 for an expected 0.
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(actual[k], expected[k], 1e-12 * std::max(1.0, std::abs(expected[k]))) << label;
}

}  // namespace

TEST(StrainForce, emptyGripAppliesNothingAndHasNoMidPoint) {
  GripFixture f;
  f.sys->addNode(1.0, dvec3(1, 2, 3));
  f.sys->connect();
  // The force is nonzero, so a zero result can only come from the grip having no nodes.
  f.grip().setForce(dvec3(1, 0, 0));
  f.solve();
  expectVec(f.force(0), dvec3(0.0), "untouched node");
  // With no nodes there is nothing to average, and the result is not-a-number rather than the
  // origin. An equality check would not work here, since NaN differs from itself.
  EXPECT_TRUE(std::isnan(f.grip().getMidPoint().x));
}

TEST(StrainForce, singleNodeGetsTheWholeForce) {
  GripFixture f;
  // Mass 2 shows that the force reaches a lone node unscaled by its mass.
  f.sys->addNode(2.0, dvec3(0.0));
  f.sys->connect();
  f.grip().addNode(0);
  f.grip().setForce(dvec3(1, -2, 3));
  f.solve();
  expectVec(f.force(0), dvec3(1, -2, 3), "single node");
}

// A f = b per axis with A = 1 + m(M)/m(o): equal masses give A = 2, b = 2, f = 1; masses 1 and 3 give
// A = 4/3, b = 4, f = 3, and both nodes accelerate at 1.
struct TwoNodeCase : testsupport::NamedCase {
  // `applied` is the whole grip force; `onMain` and `onOther` are the shares, which add up to it.
  double mainMass, otherMass;
  dvec3 applied, onMain, onOther;
};
using StrainForceTwoNodes = testsupport::CaseTable<TwoNodeCase>;

TEST_P(StrainForceTwoNodes, shareTheAcceleration) {
  const TwoNodeCase& c = GetParam();
  GripFixture f;
  f.sys->addNode(c.mainMass, dvec3(0, 0, 0));
  f.sys->addNode(c.otherMass, dvec3(1, 0, 0));
  f.sys->connect();
  f.grip().addNode(0);
  f.grip().addNode(1);
  f.grip().setForce(c.applied);
  f.solve();
  // Both nodes are 0.5 from the mean position, so the first one added wins. The mean is not
  // weighted by mass: with masses 1 and 3 a centre of mass at x = 0.75 would make node 1 the main
  // node.
  EXPECT_EQ(f.grip().getMainId(), 0u);
  expectVec(f.force(0), c.onMain, "main node");
  expectVec(f.force(1), c.onOther, "other node");
  expectVec(f.force(0) / c.mainMass - f.force(1) / c.otherMass, dvec3(0.0), "equal accelerations");
}

INSTANTIATE_TEST_SUITE_P(Table, StrainForceTwoNodes,
                         ::testing::Values(TwoNodeCase{"equalMasses", 1, 1, {2, 0, 0}, {1, 0, 0}, {1, 0, 0}},
                                           TwoNodeCase{"heavierOther", 1, 3, {4, 0, 0}, {1, 0, 0}, {3, 0, 0}}),
                         testsupport::caseName);

TEST(StrainForce, balancesForcesAlreadyOnTheNodes) {
  GripFixture f;
  f.sys->addNode(1.0, dvec3(0, 0, 0));
  f.sys->addNode(2.0, dvec3(1, 0, 0));
  f.sys->addNode(4.0, dvec3(2, 0, 0));
  f.sys->connect();
  for (size_t i = 0; i < 3; ++i) f.grip().addNode(i);
  f.grip().setForce(dvec3(7, 0, 0));
  // The reset is done by hand before the extra forces go on; f.solve() would erase them.
  for (auto& n : f.sys->nodes) n->resetForce();
  f.sys->node(0)->applyForce(dvec3(0, 3, 0));
  f.sys->node(2)->applyForce(dvec3(-1, 0, 5));
  f.grip().solve(0.0);
  // The mean position is (1, 0, 0), exactly where node 1 sits.
  EXPECT_EQ(f.grip().getMainId(), 1u);  // the node nearest the mean position
  // Every node accelerates at (sum of forces) / (sum of masses) = (6, 3, 5) / 7.
  for (size_t i = 0; i < 3; ++i)
    expectVec(f.force(i) / f.sys->node(i)->getMass(), dvec3(6, 3, 5) / 7.0, "common acceleration");
}

TEST(StrainForce, tiedDistancesPickTheFirstAddedNode) {
  GripFixture f;
  f.sys->addNode(1.0, dvec3(1, 0, 0));
  f.sys->addNode(1.0, dvec3(0, 0, 0));
  f.sys->connect();
  // Node 1 goes in first, so the tie at distance 0.5 shows that insertion order decides, not the
  // lower id.
  f.grip().addNode(1);
  f.grip().addNode(0);
  f.solve();
  EXPECT_EQ(f.grip().getMainId(), 1u);
}

TEST(StrainForce, fixedAxeKeepsOnlyThePulledComponents) {
  GripFixture f;
  f.sys->addNode(1.0, dvec3(0, 0, 0));
  f.sys->addNode(1.0, dvec3(1, 1, 0));
  f.sys->connect();
  f.grip().addNode(0);
  f.grip().addNode(1);
  f.grip().FixAxe();
  f.grip().setForce(dvec3(5, 0, 0));
  for (auto& n : f.sys->nodes) n->resetForce();
  // The pull has only an x component, so the 2 and 3 applied along y and z must be removed, while
  // the 1 along x adds to the pull: 5 + 1 = 6.
  f.sys->node(1)->applyForce(dvec3(1, 2, 3));
  f.grip().solve(0.0);
  for (size_t i = 0; i < 2; ++i) {
    // Exact zero is required, because any rounding remainder would let the nodes drift off the
    // axis.
    EXPECT_EQ(f.force(i).y, 0.0);
    EXPECT_EQ(f.force(i).z, 0.0);
  }
  EXPECT_NEAR(f.force(0).x + f.force(1).x, 6.0, 1e-12);
}

TEST(StrainForce, lateNodeResizesTheLinearSystem) {
  GripFixture f;
  for (int i = 0; i < 3; ++i) f.sys->addNode(1.0, dvec3(i, 0, 0));
  f.sys->connect();
  f.grip().addNode(0);
  f.grip().addNode(1);
  f.grip().setForce(dvec3(3, 0, 0));
  f.solve();
  // The first solve has already set up the equations for two nodes. The third must enlarge them,
  // after which each equal mass gets 3 / 3 = 1.
  f.grip().addNode(2);
  f.solve();
  for (size_t i = 0; i < 3; ++i) expectVec(f.force(i), dvec3(1, 0, 0), "three equal shares");
}

// `ids` are added to the grip in this order, and `secondMass` is the mass of node 1; node 0 keeps
// mass 1.
struct UnsoundGrip : testsupport::NamedCase {
  std::vector<size_t> ids;
  double secondMass;
  const char* message;
};
using StrainForceUnsound = testsupport::CaseTable<UnsoundGrip>;

TEST_P(StrainForceUnsound, isReportedAndAppliesNothing) {
  const UnsoundGrip& c = GetParam();
  GripFixture f;
  f.sys->addNode(1.0, dvec3(0, 0, 0));
  f.sys->addNode(c.secondMass, dvec3(1, 0, 0));
  f.sys->connect();
  // Adding accepts missing and repeated ids without complaint; the problem surfaces in validate(),
  // and solve() then has to leave the nodes alone.
  for (size_t id : c.ids) f.grip().addNode(id);
  f.grip().setForce(dvec3(1, 0, 0));
  EXPECT_EQ(f.grip().validate(*f.sys), c.message);
  f.solve();
  expectVec(f.force(0), dvec3(0.0), "no force");
  expectVec(f.force(1), dvec3(0.0), "no force");
}

// A zero mass would put a division by zero into the ratio m(M)/m(o). NaN needs its own case
// because every ordered comparison with it is false, so a check for mass <= 0 alone would let it
// through.
INSTANTIATE_TEST_SUITE_P(
    Table, StrainForceUnsound,
    ::testing::Values(UnsoundGrip{"missingNode", {0, 5}, 1.0, "grip node 5 does not exist"},
                      UnsoundGrip{"nodeTwice", {0, 1, 0}, 1.0, "grip holds node 0 twice"},
                      UnsoundGrip{"zeroMass", {0, 1}, 0.0, "grip node 1 needs a positive finite mass"},
                      UnsoundGrip{"nanMass", {0, 1}, std::nan(""), "grip node 1 needs a positive finite mass"}),
    testsupport::caseName);
