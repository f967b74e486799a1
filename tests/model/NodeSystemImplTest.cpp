// Nodes and the node system: fixed nodes, attributes, the derivative's order of work and the deformation log.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <glm/geometric.hpp>
#include <iostream>
#include <regex>
#include <sstream>

#include "Constraints/ResistanceForce.h"
#include "Constraints/SpringForce.h"
#include "Constraints/StrainForce.h"
#include "Constraints/TorsionSpringForce.h"
#include "Error.h"
#include "ModelTestSupport.h"
#include "NodeSystemBuilder.h"
#include "NodeSystemImpl.h"

namespace {

using model_test::CoutCapture;

// Three nodes in an L, linked without extra nodes; node 2 gripped and pulled along x.
std::shared_ptr<NodeSystemImpl> lShape(dvec3 pull = dvec3(1, 0, 0), bool volumeReduce = false) {
  CoutCapture quiet;
  NodeSystemBuilder builder;
  builder.useExtraNodes(false);
  builder.addNode(1.0, dvec3(0, 0, 0));
  builder.addNode(2.0, dvec3(1, 0, 0));
  builder.addNode(1.0, dvec3(1, 1, 0));
  builder.linkNodes(0, 1);
  builder.linkNodes(1, 2);
  builder.gripTheNode(2);
  builder.setGripForce(pull);
  auto system = std::dynamic_pointer_cast<NodeSystemImpl>(builder.create());
  if (volumeReduce) system->SetVolumeReduce();
  return system;
}

// The built positions, node n shifted by n times shift, node n moving at 0.5 n along x.
void fillState(const INodeSystem& s, gsl::vector& y, dvec3 shift = dvec3(0.0)) {
  for (size_t n = 0; n < s.getNumberOfNodes(); ++n) {
    const dvec3 p = s.getNode(n)->getPosition() + shift * static_cast<double>(n);
    for (int k = 0; k < 3; ++k) y[6 * n + k] = p[k];
    y[6 * n + 3] = 0.5 * n;
  }
}

}  // namespace

TEST(Node, fixedNodeKeepsItsStateButCollectsForce) {
  Node node(0, 2.0, dvec3(1, 2, 3), dvec3(4, 5, 6));
  node.fix(true);
  node.applyForce(dvec3(2, 0, 0));
  node.updateWithNewState(dvec3(9, 9, 9), dvec3(9, 9, 9));
  EXPECT_EQ(node.getPosition(), dvec3(1, 2, 3));
  EXPECT_EQ(node.getVelocity(), dvec3(0.0));
  EXPECT_EQ(node.getAcceleration(), dvec3(0.0));
  EXPECT_EQ(node.getForce(), dvec3(2, 0, 0));
  node.fix(false);
  EXPECT_EQ(node.getVelocity(), dvec3(4, 5, 6));
  node.updateWithNewState(dvec3(0.0), dvec3(1, 0, 0));
  EXPECT_EQ(node.getAcceleration(), dvec3(1, 0, 0));  // force / mass
}

TEST(Node, fixDirectionClearsComponentsThatAreExactlyZero) {
  Node node(0, 1.0, dvec3(0.0), dvec3(0.0));
  node.applyForce(dvec3(1, 2, 3));
  node.FixDirection(dvec3(0, 2, -0.0));
  EXPECT_EQ(node.getForce(), dvec3(0, 2, 0));
  node.applyForce(dvec3(1, 0, 3));
  node.FixDirection(dvec3(std::nan(""), 1, 1));  // not-a-number is not zero
  EXPECT_EQ(node.getForce(), dvec3(1, 2, 3));
}

TEST(Node, attributesAreKeptOnce) {
  Node node(0, 1.0, dvec3(0.0), dvec3(0.0));
  node.addAttribute('A');
  node.addAttribute('A');
  node.removeAttribute('B');
  EXPECT_TRUE(node.hasAttribute('A'));
  node.removeAttribute('A');
  EXPECT_FALSE(node.hasAttribute('A'));
}

TEST(NodeSystemImpl, lookupsAreBoundsChecked) {
  auto s = lShape();
  EXPECT_EQ(s->getDimension(), 18u);
  EXPECT_EQ(s->countNodes('Q'), 0u);
  EXPECT_THROW(s->getNode(3), std::out_of_range);
  EXPECT_THROW(s->getLink(2), std::out_of_range);
  EXPECT_THROW(s->getOriginLink(2), std::out_of_range);
  EXPECT_THROW(s->getConstraint(0), std::out_of_range);
}

// Every failed lookup is one type, a std::out_of_range, whose message says where it was thrown and what.
TEST(NodeSystemImpl, failedLookupsSayWhereAndWhat) {
  auto s = lShape();
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { s->getNode(3); }, "node 3 out of range (3)"},
      {[&] { s->getNodeRef(7); }, "node 7 out of range (3)"},
      {[&] { s->getLink(2); }, "link 2 out of range (2)"},
      {[&] { s->getOriginLink(5); }, "origin link 5 out of range (2)"},
      {[&] { s->getConstraint(1); }, "constraint 1 out of range (0)"},
      {[&] { s->getGrip()->getNodeId(1); }, "grip node 1 out of range (1)"},
  };
  for (const auto& c : cases) {
    try {
      c.first();
      ADD_FAILURE() << "no exception for " << c.second;
    } catch (const LookupError& e) {
      const std::string what = e.what();
      EXPECT_TRUE(std::regex_match(what, std::regex(R"(\w+\.h:\d+: .*)"))) << what;
      EXPECT_EQ(what.substr(what.find(": ") + 2), c.second);
    }
  }
}

TEST(NodeSystemImpl, derivativeBelongsToTheStateItIsGiven) {
  auto s = lShape();
  gsl::vector y(18), z(18), first(18), second(18), other(18);
  fillState(*s, y, dvec3(0.1, -0.05, 0.02));
  fillState(*s, z, dvec3(0.3, 0.2, 0));
  s->getDerivative(0.5, y, first);
  s->getDerivative(0.7, z, other);  // a different state in between
  s->getDerivative(0.5, y, second);
  for (size_t i = 0; i < 18; ++i) EXPECT_EQ(first[i], second[i]) << "element " << i;
  for (size_t n = 0; n < 3; ++n) EXPECT_EQ(first[6 * n], y[6 * n + 3]) << "dx/dt is the given velocity";
}

TEST(NodeSystemImpl, fixedNodeHasAZeroDerivative) {
  auto s = lShape();
  s->getNode(1)->fix(true);
  gsl::vector y(18), dydt(18);
  fillState(*s, y, dvec3(0.1, 0.1, 0.1));
  s->getDerivative(0.0, y, dydt);
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(dydt[6 + k], 0.0);
  EXPECT_EQ(s->getNode(1)->getPosition(), dvec3(1, 0, 0));
}

TEST(NodeSystemImpl, gripActsLastOnTheAccumulatedForces) {
  // At the built state the springs are relaxed and nothing moves: only the pull accelerates node 2.
  auto s = lShape(dvec3(3, 0, 0));
  gsl::vector y(18), dydt(18);
  for (size_t n = 0; n < 3; ++n)
    for (int k = 0; k < 3; ++k) y[6 * n + k] = s->getNode(n)->getPosition()[k];
  s->getDerivative(0.0, y, dydt);
  EXPECT_DOUBLE_EQ(dydt[6 * 2 + 3], 3.0);
  EXPECT_EQ(dydt[6 * 1 + 3], 0.0);
}

TEST(NodeSystemImpl, logBeforeAnyDeformationUpdatePrintsZeros) {
  auto s = lShape();
  CoutCapture out;
  s->LogState();
  EXPECT_EQ(out.text.str(), "Log sys state:\nVolumeFactor: 0\nstrain = 0\t\t\tcompression = 0\n");
}

TEST(NodeSystemImpl, deformationIsMeasuredAroundThePullingAxis) {
  // Pull along x through the grip's midpoint (1, 1, 0). Distances from the axis: node 0 and 1 are 1 away,
  // node 2 is on it; mean radius l = 2/3, span along x from 0 to 1: V = pi (2/3)^2 * 1.
  // Size along x: |0 - 1| + |1 - 1| = 1.
  auto s = lShape();
  s->UpdateDef();
  EXPECT_NEAR(s->getVolumeFactor(), M_PI * 4.0 / 9.0, 1e-12);
  EXPECT_EQ(s->getCurrentExtension(), 0.0);
  EXPECT_NEAR(s->getCurrentCompression(), 1.0, 1e-12);
  CoutCapture out;
  s->LogDefs();
  EXPECT_EQ(out.text.str(), "VolumeFactor: 1.39626\nstrain = 0\t\t\tcompression = 1\n");
}

TEST(NodeSystemImpl, zeroPullLeavesTheMeasuresUntouched) {
  auto s = lShape(dvec3(0.0), true);
  s->UpdateDef();
  EXPECT_EQ(s->getVolumeFactor(), 0.0);
  gsl::vector y(18), dydt(18);
  fillState(*s, y, dvec3(0.1, 0.0, 0.0));
  s->getDerivative(1.0, y, dydt);
  EXPECT_EQ(s->getVolumeFactor(), 0.0);
}

TEST(NodeSystemImpl, volumeReductionOnlyAfterTheStart) {
  // Stretch along x by moving node 0 left: the strain grows and nodes off the axis are squeezed towards it.
  auto reduced = lShape(dvec3(1, 0, 0), true);
  auto plain = lShape(dvec3(1, 0, 0), false);
  gsl::vector built(18), y(18), a(18), b(18), c(18);
  for (size_t n = 0; n < 3; ++n)
    for (int k = 0; k < 3; ++k) built[6 * n + k] = y[6 * n + k] = plain->getNode(n)->getPosition()[k];
  y[6 * 1 + 0] = 2.0;                 // node 1 from x = 1 to x = 2: size 3 against 1, strain 2, volume doubled
  reduced->getDerivative(0.0, y, a);  // at t = 0: no lateral force, no measurement
  EXPECT_EQ(reduced->getVolumeFactor(), 0.0);
  for (auto* s : {plain.get(), reduced.get()}) {
    s->getDerivative(1.0, built, b);  // the first measurement records the reference state
    s->Invalidate();
  }
  plain->getDerivative(1.0, y, b);
  reduced->getDerivative(1.0, y, c);
  EXPECT_DOUBLE_EQ(reduced->getCurrentExtension(), 2.0);
  EXPECT_NEAR(reduced->getCurrentCompression(), 0.5, 1e-12);
  for (size_t i = 0; i < 18; ++i) EXPECT_EQ(a[i], b[i]) << "element " << i;
  EXPECT_GT(reduced->getVolumeFactor(), 0.0);
  // Node 0 at y = 0 is pushed up towards the axis at y = 1 with 10 * 2 - 0.5 = 19.5 (unit mass).
  EXPECT_NEAR(c[6 * 0 + 4] - b[6 * 0 + 4], 19.5, 1e-9);
}

TEST(NodeSystemImpl, degenerateMeasuresStayFinite) {
  // Pulled along z, the flat L has no extent along the pull (size 0): the strain reads 0 instead of 0/0.
  auto s = lShape(dvec3(0, 0, 1));
  s->UpdateDef();
  EXPECT_EQ(s->getCurrentExtension(), 0.0);
  EXPECT_TRUE(std::isfinite(s->getCurrentCompression()));
  EXPECT_LT(s->getVolumeFactor(), 1e-15);  // no height along the pull, up to the rounding of cos(acos(0))
}

namespace {

// Laws of derived types, which the system must solve through their own solve, counting the calls.
int derivedSolves = 0;
struct CountedSpring : SpringForce {
  using SpringForce::SpringForce;
  void solve(double t) override {
    ++derivedSolves;
    SpringForce::solve(t);
  }
};
struct CountedJoint : TorsionSpringForce {
  using TorsionSpringForce::TorsionSpringForce;
  void solve(double t) override {
    ++derivedSolves;
    TorsionSpringForce::solve(t);
  }
};
struct CountedDrag : ResistanceForce {
  using ResistanceForce::ResistanceForce;
  void solve(double t) override {
    ++derivedSolves;
    ResistanceForce::solve(t);
  }
};

const dvec3 kVee[3] = {dvec3(0, 0, 0), dvec3(1, 0.5, 0), dvec3(2, 0, 0)};

// The vee 0-1-2, its springs and joint built from links, or (laws given) the same laws added by hand.
std::shared_ptr<NodeSystemImpl> vee(bool builtLaws) {
  CoutCapture quiet;
  NodeSystemBuilder builder;
  builder.useExtraNodes(false);
  builder.setDefaultSpringStiffness(10.0);
  builder.setDefaultTorsionSpringStiffness(2.0);
  builder.setDefaultSubNodeMass(1.0);
  for (const dvec3& p : kVee) builder.addNode(1.5, p);
  if (builtLaws) {
    builder.linkNodes(0, 1);
    builder.linkNodes(1, 2);
    builder.addConstraint(std::make_shared<ResistanceForce>(0.3));
  } else {
    const dvec3 a = kVee[0] - kVee[1], b = kVee[2] - kVee[1];
    builder.addConstraint(std::make_shared<CountedSpring>(0, 1, glm::length(a), 10.0));
    builder.addConstraint(std::make_shared<CountedSpring>(1, 2, glm::length(b), 10.0));
    builder.addConstraint(
        std::make_shared<CountedJoint>(0, 1, 2, 2.0, std::acos(glm::dot(a, b) / (glm::length(a) * glm::length(b)))));
    builder.addConstraint(std::make_shared<CountedDrag>(0.3));
  }
  return std::dynamic_pointer_cast<NodeSystemImpl>(builder.create());
}

}  // namespace

TEST(NodeSystemImpl, ownLawsActDirectlyAndDerivedLawsThroughTheirSolve) {
  auto built = vee(true), byHand = vee(false);
  gsl::vector y(18), direct(18), viaSolve(18);
  fillState(*built, y, dvec3(0.05, -0.1, 0.08));
  derivedSolves = 0;
  built->getDerivative(0.0, y, direct);
  EXPECT_EQ(derivedSolves, 0);
  byHand->getDerivative(0.0, y, viaSolve);
  EXPECT_EQ(derivedSolves, 4) << "every derived law is solved once";
  // The same forces, summed in another order.
  for (size_t i = 0; i < 18; ++i) {
    EXPECT_NEAR(direct[i], viaSolve[i], 1e-12 * (1.0 + std::fabs(viaSolve[i]))) << "element " << i;
    if (i % 6 >= 3 && i % 6 < 5) {
      EXPECT_NE(direct[i], 0.0) << "element " << i << " is loaded";
    }
  }
}

TEST(NodeSystemImpl, lawsOnMissingNodesOrOtherSystemsKeepTheirOwnSolve) {
  CoutCapture quiet;
  // A spring naming a node the system lacks fails as its own solve does.
  {
    NodeSystemBuilder builder;
    builder.addNode(1.0, dvec3(0.0));
    builder.addConstraint(std::make_shared<SpringForce>(0, 5, 1.0, 1.0));
    auto broken = builder.create();
    gsl::vector y(6), dydt(6);
    EXPECT_THROW(broken->getDerivative(0.0, y, dydt), std::out_of_range);
  }
  // A spring held by one system but assigned to another, even after it has acted, pulls the other one's nodes.
  {
    auto target = vee(true);
    auto spring = std::make_shared<SpringForce>(0, 2, 1.0, 5.0);
    NodeSystemBuilder builder;
    for (const dvec3& p : kVee) builder.addNode(1.5, p);
    builder.addConstraint(spring);
    auto holder = builder.create();
    gsl::vector y(18), dydt(18);
    fillState(*holder, y);
    holder->getDerivative(0.0, y, dydt);
    EXPECT_NE(holder->getNode(0)->getAcceleration(), dvec3(0.0));
    spring->assignToSystem(target);
    holder->getDerivative(0.0, y, dydt);
    for (size_t n = 0; n < 3; ++n) EXPECT_EQ(holder->getNode(n)->getAcceleration(), dvec3(0.0)) << "node " << n;
    EXPECT_NE(target->getNode(0)->getForce(), dvec3(0.0));
  }
}
