// The node system builder: extra nodes and their order, springs and torsion springs placed, output, validate().
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

#include "CaseTable.h"
#include "Constraints/SingleNodeConstantForce.h"
#include "Constraints/SpringForce.h"
#include "Constraints/StrainForce.h"
#include "Constraints/TorsionSpringForce.h"
#include "Constraints/WormLikeChainForce.h"
#include "FakeNodeSystem.h"
#include "ModelTestSupport.h"
#include "NodeSystemBuilder.h"
#include "VectorMath.h"

namespace {

const double kPi = 3.141592653589793;
using Link = std::pair<size_t, size_t>;
using Laws = std::vector<std::shared_ptr<IConstraint>>;

using model_test::CoutCapture;

void expectVec(const dvec3& actual, const dvec3& expected, const std::string& label) {
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(actual[k], expected[k], 1e-12 * std::max(1.0, std::abs(expected[k]))) << label << " [" << k << "]";
}

std::vector<Link> linksOf(const INodeSystem& sys) {
  std::vector<Link> links;
  for (size_t i = 0; i < sys.getNumberOfLinks(); ++i) links.push_back(sys.getLink(i));
  return links;
}

std::vector<Link> originLinksOf(const INodeSystem& sys) {
  std::vector<Link> links;
  for (size_t i = 0; i < sys.getNumberOfOriginLinks(); ++i) links.push_back(sys.getOriginLink(i));
  return links;
}

std::vector<dvec3> positionsOf(const INodeSystem& sys) {
  std::vector<dvec3> positions;
  for (size_t i = 0; i < sys.getNumberOfNodes(); ++i) positions.push_back(sys.getNode(i)->getPosition());
  return positions;
}

// A generic small displacement of every node, so that every spring and joint is loaded.
std::vector<dvec3> displaced(std::vector<dvec3> positions) {
  for (size_t i = 0; i < positions.size(); ++i) {
    const double s = static_cast<double>(i);
    positions[i] += 0.05 * dvec3(std::sin(1.3 * s + 0.4), std::cos(0.7 * s + 1.1), std::sin(2.1 * s + 0.3));
  }
  return positions;
}

// Accelerations the built system derives at the given positions (nodes at rest).
std::vector<dvec3> accelerationsAt(INodeSystem& sys, const std::vector<dvec3>& positions) {
  gsl::vector in(sys.getDimension()), out(sys.getDimension());
  for (size_t n = 0; n < positions.size(); ++n)
    for (int k = 0; k < 3; ++k) in[6 * n + k] = positions[n][k];
  EXPECT_EQ(sys.getDerivative(0.0, in, out), 0);
  std::vector<dvec3> acc;
  for (size_t n = 0; n < positions.size(); ++n) acc.push_back(dvec3(out[6 * n + 3], out[6 * n + 4], out[6 * n + 5]));
  return acc;
}

// Forces that exactly the given laws put on unit-mass nodes at the given positions.
std::vector<dvec3> forcesOf(const Laws& laws, const std::vector<dvec3>& positions) {
  auto reference = std::make_shared<FakeNodeSystem>();
  for (const dvec3& p : positions) reference->addNode(1.0, p);
  for (const auto& law : laws) {
    law->assignToSystem(reference);
    law->solve(0.0);
  }
  std::vector<dvec3> forces;
  for (const auto& node : reference->nodes) forces.push_back(node->getForce());
  return forces;
}

// The built system is force-free as built and, displaced, acts exactly like the expected set of laws
// (all nodes of unit mass): that pins which springs and torsion springs exist and their rest values.
void expectLaws(INodeSystem& sys, const Laws& expected) {
  const std::vector<dvec3> built = positionsOf(sys);
  const std::vector<dvec3> atRest = accelerationsAt(sys, built);
  for (size_t n = 0; n < atRest.size(); ++n) expectVec(atRest[n], dvec3(0.0), "as built, node " + std::to_string(n));
  const std::vector<dvec3> moved = displaced(built);
  const std::vector<dvec3> acc = accelerationsAt(sys, moved);
  const std::vector<dvec3> ref = forcesOf(expected, moved);
  for (size_t n = 0; n < acc.size(); ++n) expectVec(acc[n], ref[n], "displaced, node " + std::to_string(n));
}

std::shared_ptr<IConstraint> spring(size_t a, size_t b, double length) {
  return std::make_shared<SpringForce>(a, b, length, 1.0);
}
std::shared_ptr<IConstraint> torsion(size_t l, size_t c, size_t r, double angle) {
  return std::make_shared<TorsionSpringForce>(l, c, r, 1.0, angle);
}

}  // namespace

TEST(NodeSystemBuilder, fillSpaceSpacesPointsEvenlyFromTheFromEnd) {
  EXPECT_TRUE(fillSpace(dvec3(0.0), dvec3(1.0), 0).empty());
  const std::list<dvec3> points = fillSpace(dvec3(4, 8, -4), dvec3(0.0), 3);
  const dvec3 expected[] = {dvec3(3, 6, -3), dvec3(2, 4, -2), dvec3(1, 2, -1)};
  ASSERT_EQ(points.size(), 3u);
  size_t i = 0;
  for (const dvec3& p : points) expectVec(p, expected[i++], "point");
}

// Defaults, nodes (0,0,0) and (2,0,0), link (0, 1): one extra node at (1,0,0), edges (0,2) and (2,1) with springs
// of rest length 1, one torsion spring (0, 2, 1) with rest angle pi.
TEST(NodeSystemBuilder, twoNodeExample) {
  NodeSystemBuilder builder;
  EXPECT_EQ(builder.addNode(1.0, dvec3(0.0)), 0u);
  EXPECT_EQ(builder.addNode(1.0, dvec3(2, 0, 0)), 1u);
  builder.linkNodes(0, 1);
  EXPECT_EQ(builder.validate(), "");
  CoutCapture out;
  auto sys = builder.create();
  EXPECT_EQ(out.text.str(), "sn:1 0\nconnect subnodes to link edges\nTorsion springs mounting\n");
  ASSERT_TRUE(sys);
  ASSERT_EQ(sys->getNumberOfNodes(), 3u);
  auto extra = sys->getNode(2);
  expectVec(extra->getPosition(), dvec3(1, 0, 0), "extra node");
  expectVec(extra->getVelocity(), dvec3(0.0), "extra node velocity");
  EXPECT_EQ(extra->getMass(), 1.0);
  EXPECT_EQ(linksOf(*sys), (std::vector<Link>{{0, 2}, {2, 1}}));
  EXPECT_EQ(originLinksOf(*sys), (std::vector<Link>{{0, 1}}));
  EXPECT_EQ(sys->getNumberOfConstraints(), 0u);  // the builder's springs are not user constraints
  expectLaws(*sys, {spring(0, 2, 1.0), spring(2, 1, 1.0), torsion(0, 2, 1, kPi)});
}

TEST(NodeSystemBuilder, settingsReachTheWormLikeChainsAndTorsionSprings) {
  NodeSystemBuilder builder;
  builder.addNode(1.0, dvec3(0.0));
  builder.addNode(1.0, dvec3(2, 0, 0));
  builder.linkNodes(0, 1);
  builder.enableWormLikeChains(true);
  builder.setDefaultTemperature(310.0);
  builder.setDefaultPersistanceLength(4e-21);
  builder.setDefaultContourLengthMultiper(1.5);
  builder.setDefaultTorsionSpringStiffness(2.5);
  builder.setDefaultSpringStiffness(99.0);  // unused by worm-like chains
  CoutCapture out;
  auto sys = builder.create();
  ASSERT_TRUE(sys);
  expectLaws(*sys, {std::make_shared<WormLikeChainForce>(0, 2, 1.0, 310.0, 4e-21, 1.5),
                    std::make_shared<WormLikeChainForce>(2, 1, 1.0, 310.0, 4e-21, 1.5),
                    std::make_shared<TorsionSpringForce>(0, 2, 1, 2.5, kPi)});
}

// With counts from length, k = floor(L / units + 0.5). The link runs from node 0 at (L,1,7) to node 1 at (0,1,7),
// so extra nodes are numbered from the high-x end; "sn:" shows x and y only.
struct LengthCountCase : testsupport::NamedCase {
  double length;
  const char* output;
  std::vector<Link> links;
};

const LengthCountCase kLengthCountCases[] = {
    {"twoPointFourGivesTwo",
     2.4,
     "sn:1.6 1\nsn:0.8 1\nconnect subnodes to link edges\nTorsion springs mounting\n",
     {{2, 3}, {0, 2}, {3, 1}}},
    {"twoPointFiveRoundsUpToThree",
     2.5,
     "sn:1.875 1\nsn:1.25 1\nsn:0.625 1\nconnect subnodes to link edges\nTorsion springs mounting\n",
     {{2, 3}, {3, 4}, {0, 2}, {4, 1}}},
    {"zeroPointFourGivesNone",
     0.4,
     "subnodes cannot be placed\nsubnodesCount = 0 after fillSpace\nTorsion springs mounting\n",
     {}},
};

using LengthBasedExtraNodes = testsupport::CaseTable<LengthCountCase>;

TEST_P(LengthBasedExtraNodes, countOrderAndOutput) {
  const LengthCountCase& c = GetParam();
  NodeSystemBuilder builder;
  builder.addNode(1.0, dvec3(c.length, 1, 7));
  builder.addNode(1.0, dvec3(0, 1, 7));
  builder.linkNodes(0, 1);
  builder.usingConstantNumberOfExtraNodes(false);
  builder.setDefaultUnitsPerExtraNode(1.0);
  CoutCapture out;
  auto sys = builder.create();
  ASSERT_TRUE(sys);
  EXPECT_EQ(out.text.str(), c.output);
  EXPECT_EQ(linksOf(*sys), c.links);
  EXPECT_EQ(sys->getNumberOfOriginLinks(), 1u);
  const size_t k = c.links.empty() ? 0 : c.links.size() - 1;
  ASSERT_EQ(sys->getNumberOfNodes(), 2 + k);
  for (size_t i = 0; i < k; ++i) {
    const double x = c.length * (1.0 - (i + 1.0) / (k + 1.0));
    expectVec(sys->getNode(2 + i)->getPosition(), dvec3(x, 1, 7), "extra node " + std::to_string(2 + i));
  }
  // A link without extra nodes gets no spring: displacing its ends produces no force.
  if (k == 0) expectLaws(*sys, {});
}

INSTANTIATE_TEST_SUITE_P(Table, LengthBasedExtraNodes, ::testing::ValuesIn(kLengthCountCases), testsupport::caseName);

TEST(NodeSystemBuilder, zeroConstantExtraNodesLeaveEveryLinkWithoutSpring) {
  NodeSystemBuilder builder;
  for (int i = 0; i < 3; ++i) builder.addNode(1.0, dvec3(i, i * i, 0));
  builder.linkNodes(0, 1);
  builder.linkNodes(1, 2);
  builder.setDefaultExtraNodesPerEdge(0);
  CoutCapture out;
  auto sys = builder.create();
  ASSERT_TRUE(sys);
  EXPECT_EQ(out.text.str(),
            "subnodes cannot be placed\nsubnodesCount = 0 after fillSpace\n"
            "subnodes cannot be placed\nsubnodesCount = 0 after fillSpace\nTorsion springs mounting\n");
  EXPECT_EQ(sys->getNumberOfNodes(), 3u);
  EXPECT_EQ(sys->getNumberOfLinks(), 0u);
  EXPECT_EQ(sys->getNumberOfOriginLinks(), 2u);
  expectLaws(*sys, {});
}

// Without extra nodes each link is one edge with a spring; a node gets one torsion spring per (incoming edge,
// outgoing edge) pair, whichever way the scheme lists the links. Nodes 0 at (1,0,0), 1 at the origin, 2 at (0,1,0):
// the joint at node 1 is a right angle.
struct JointCase : testsupport::NamedCase {
  std::vector<Link> links;                      // in sorted order, the order they are processed in
  std::vector<std::array<size_t, 3>> torsions;  // (left, center, right), rest angle pi/2
};

const JointCase kJointCases[] = {
    {"throughChain", {{0, 1}, {1, 2}}, {{0, 1, 2}}},
    {"reversedThroughChain", {{1, 0}, {2, 1}}, {{2, 1, 0}}},
    {"bothArrive", {{0, 1}, {2, 1}}, {}},
    {"bothLeave", {{1, 0}, {1, 2}}, {}},
};

using TorsionPlacement = testsupport::CaseTable<JointCase>;

TEST_P(TorsionPlacement, followsLinkDirection) {
  const JointCase& c = GetParam();
  NodeSystemBuilder builder;
  builder.addNode(1.0, dvec3(1, 0, 0));
  builder.addNode(1.0, dvec3(0.0));
  builder.addNode(1.0, dvec3(0, 1, 0));
  for (const Link& link : c.links) builder.linkNodes(link.first, link.second);
  builder.useExtraNodes(false);
  CoutCapture out;
  auto sys = builder.create();
  ASSERT_TRUE(sys);
  EXPECT_EQ(out.text.str(), "Torsion springs mounting\n");
  EXPECT_EQ(linksOf(*sys), c.links);
  Laws expected;
  for (const Link& link : c.links) expected.push_back(spring(link.first, link.second, 1.0));
  for (const auto& t : c.torsions) expected.push_back(torsion(t[0], t[1], t[2], kPi / 2));
  expectLaws(*sys, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, TorsionPlacement, ::testing::ValuesIn(kJointCases), testsupport::caseName);

// Links added as (3, 4) and then (0, 1) are processed as (0, 1) first: its extra node gets the smaller id.
TEST(NodeSystemBuilder, linksAreProcessedInSortedOrder) {
  NodeSystemBuilder builder;
  for (int i = 0; i < 5; ++i) builder.addNode(1.0, dvec3(2.0 * i, 0, 0));
  builder.linkNodes(3, 4);
  builder.linkNodes(0, 1);
  CoutCapture out;
  auto sys = builder.create();
  ASSERT_TRUE(sys);
  EXPECT_EQ(out.text.str(),
            "sn:1 0\nconnect subnodes to link edges\nsn:7 0\nconnect subnodes to link edges\n"
            "Torsion springs mounting\n");
  EXPECT_EQ(originLinksOf(*sys), (std::vector<Link>{{3, 4}, {0, 1}}));
  EXPECT_EQ(linksOf(*sys), (std::vector<Link>{{0, 5}, {5, 1}, {3, 6}, {6, 4}}));
  expectVec(sys->getNode(5)->getPosition(), dvec3(1, 0, 0), "extra node of (0, 1)");
  expectVec(sys->getNode(6)->getPosition(), dvec3(7, 0, 0), "extra node of (3, 4)");
}

// A repeated pair is one link; the reversed pair is another. Without extra nodes (0,1) and (1,0) are two springs
// and two folded joints, whose torsion springs stay silent instead of producing not-a-number.
TEST(NodeSystemBuilder, repeatedAndReversedLinks) {
  NodeSystemBuilder builder;
  builder.addNode(1.0, dvec3(0.0));
  builder.addNode(1.0, dvec3(1, 0, 0));
  builder.linkNodes(0, 1);
  builder.linkNodes(0, 1);
  builder.linkNodes(1, 0);
  builder.useExtraNodes(false);
  CoutCapture out;
  auto sys = builder.create();
  ASSERT_TRUE(sys);
  EXPECT_EQ(originLinksOf(*sys), (std::vector<Link>{{0, 1}, {1, 0}}));
  EXPECT_EQ(linksOf(*sys), (std::vector<Link>{{0, 1}, {1, 0}}));
  expectLaws(*sys, {spring(0, 1, 1.0), spring(1, 0, 1.0)});
}

// User constraints join the system once each and, like the grip, act on the built system.
TEST(NodeSystemBuilder, userConstraintsAndGripAreAssigned) {
  NodeSystemBuilder builder;
  builder.addNode(2.0, dvec3(0.0));
  builder.addNode(1.0, dvec3(3, 4, 0));
  auto push = std::make_shared<SingleNodeConstantForce>(0, dvec3(2, 4, 6));
  builder.addConstraint(push);
  builder.addConstraint(push);
  builder.gripTheNode(1);
  builder.setGripForce(dvec3(0, 0, -5));
  CoutCapture out;
  auto sys = builder.create();
  ASSERT_TRUE(sys);
  ASSERT_EQ(sys->getNumberOfConstraints(), 1u);
  EXPECT_EQ(sys->getConstraint(0), push);
  expectVec(sys->getGrip()->getMidPoint(), dvec3(3, 4, 0), "grip midpoint reads the system");
  const std::vector<dvec3> acc = accelerationsAt(*sys, positionsOf(*sys));
  expectVec(acc[0], dvec3(1, 2, 3), "constant force / mass 2");
  expectVec(acc[1], dvec3(0, 0, -5), "grip force");
}

// validate() names the first fault in one line; create() then returns an empty pointer and prints nothing.
struct ValidateCase : testsupport::NamedCase {
  void (*setUp)(NodeSystemBuilder&);
  const char* message;
};

// Nodes 0 at the origin and 1 at (2,0,0), linked, before each set-up.
const ValidateCase kValidateCases[] = {
    {"defaultsAreFine", [](NodeSystemBuilder&) {}, ""},
    {"linkToMissingNode", [](NodeSystemBuilder& b) { b.linkNodes(3, 4); }, "link 3 4 names a node that does not exist"},
    {"linkFromMissingNodeWithoutExtraNodes",
     [](NodeSystemBuilder& b) {
       b.linkNodes(2, 0);
       b.useExtraNodes(false);
     },
     "link 2 0 names a node that does not exist"},
    {"zeroUnitsPerExtraNode",
     [](NodeSystemBuilder& b) {
       b.usingConstantNumberOfExtraNodes(false);
       b.setDefaultUnitsPerExtraNode(0.0);
     },
     "units-per-extra-node must be positive, not 0"},
    {"negativeUnitsPerExtraNode",
     [](NodeSystemBuilder& b) {
       b.usingConstantNumberOfExtraNodes(false);
       b.setDefaultUnitsPerExtraNode(-1.5);
     },
     "units-per-extra-node must be positive, not -1.5"},
    {"nanUnitsPerExtraNode",
     [](NodeSystemBuilder& b) {
       b.usingConstantNumberOfExtraNodes(false);
       b.setDefaultUnitsPerExtraNode(std::numeric_limits<double>::quiet_NaN());
     },
     "units-per-extra-node must be positive, not nan"},
    {"unitsIgnoredWithConstantCounts", [](NodeSystemBuilder& b) { b.setDefaultUnitsPerExtraNode(0.0); }, ""},
    {"unitsIgnoredWithoutExtraNodes",
     [](NodeSystemBuilder& b) {
       b.useExtraNodes(false);
       b.usingConstantNumberOfExtraNodes(false);
       b.setDefaultUnitsPerExtraNode(0.0);
     },
     ""},
    {"tinyUnitsPerExtraNode",
     [](NodeSystemBuilder& b) {
       b.usingConstantNumberOfExtraNodes(false);
       b.setDefaultUnitsPerExtraNode(1e-300);
     },
     "units-per-extra-node 1e-300 gives more nodes than the 10000000 a system can hold"},
    {"infiniteLinkLength",
     [](NodeSystemBuilder& b) {
       b.addNode(1.0, dvec3(std::numeric_limits<double>::infinity(), 0, 0));
       b.linkNodes(0, 2);
       b.usingConstantNumberOfExtraNodes(false);
     },
     "link 0 2 has no finite length to place extra nodes on"},
    {"perEdgeCountBeyondInt", [](NodeSystemBuilder& b) { b.setDefaultExtraNodesPerEdge(size_t(1) << 31); },
     "extra-nodes-per-edge 2147483648 gives more nodes than the 10000000 a system can hold"},
    {"perEdgeCountThatWouldOverflow",
     [](NodeSystemBuilder& b) {
       b.linkNodes(1, 0);
       b.setDefaultExtraNodesPerEdge(std::numeric_limits<size_t>::max() / 2 + 1);
     },
     "extra-nodes-per-edge 9223372036854775808 gives more nodes than the 10000000 a system can hold"},
    // 2 nodes + 2 links x 4999999 = 10000000 exactly fits; one more per link does not.
    {"totalAtTheLimit",
     [](NodeSystemBuilder& b) {
       b.linkNodes(1, 0);
       b.setDefaultExtraNodesPerEdge(4999999);
     },
     ""},
    {"totalPastTheLimit",
     [](NodeSystemBuilder& b) {
       b.linkNodes(1, 0);
       b.setDefaultExtraNodesPerEdge(5000000);
     },
     "extra-nodes-per-edge 5000000 gives more nodes than the 10000000 a system can hold"},
    {"hugeCountsIgnoredWithoutExtraNodes",
     [](NodeSystemBuilder& b) {
       b.useExtraNodes(false);
       b.setDefaultExtraNodesPerEdge(std::numeric_limits<size_t>::max());
     },
     ""},
};

using BuilderValidation = testsupport::CaseTable<ValidateCase>;

TEST_P(BuilderValidation, namesTheFault) {
  const ValidateCase& c = GetParam();
  NodeSystemBuilder builder;
  builder.addNode(1.0, dvec3(0.0));
  builder.addNode(1.0, dvec3(2, 0, 0));
  builder.linkNodes(0, 1);
  c.setUp(builder);
  EXPECT_EQ(builder.validate(), c.message);
  if (std::string(c.message).empty()) return;  // a sound but giant system is not built here
  CoutCapture out;
  EXPECT_EQ(builder.create(), nullptr);
  EXPECT_EQ(out.text.str(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, BuilderValidation, ::testing::ValuesIn(kValidateCases), testsupport::caseName);

namespace {

struct PlannedCase : testsupport::NamedCase {
  bool extraNodes;
  bool constantCount;
  size_t perEdge;
  double unitsPerNode;
  // hand-worked torsion springs: per node, incoming edges times outgoing ones
  double torsionSprings;
};

using PlannedSize = testsupport::CaseTable<PlannedCase>;

}  // namespace

// The estimate counts what create() then builds. The scheme: a path 0 -> 1 -> 2 of lengths 2 and 3, and
// two more links out of node 1 (1 -> 3 of length 1, 1 -> 4 of length 0.4): node 1 has one edge in, three out.
TEST_P(PlannedSize, countsWhatCreateBuilds) {
  const PlannedCase& c = GetParam();
  NodeSystemBuilder builder;
  for (const dvec3& p : {dvec3(0, 0, 0), dvec3(2, 0, 0), dvec3(5, 0, 0), dvec3(2, 1, 0), dvec3(2, 0, 0.4)})
    builder.addNode(1.0, p);
  for (const Link& l : std::vector<Link>{{0, 1}, {1, 2}, {1, 3}, {1, 4}}) builder.linkNodes(l.first, l.second);
  builder.useExtraNodes(c.extraNodes);
  builder.usingConstantNumberOfExtraNodes(c.constantCount);
  builder.setDefaultExtraNodesPerEdge(c.perEdge);
  builder.setDefaultUnitsPerExtraNode(c.unitsPerNode);
  ASSERT_EQ(builder.validate(), "");
  const NodeSystemBuilder::PlannedSize planned = builder.plannedSize();
  CoutCapture quiet;
  auto sys = builder.create();
  ASSERT_TRUE(sys);
  EXPECT_EQ(planned.nodes, static_cast<double>(sys->getNumberOfNodes()));
  EXPECT_EQ(planned.edges, static_cast<double>(sys->getNumberOfLinks()));
  EXPECT_EQ(planned.torsionSprings, c.torsionSprings);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlannedSize,
    ::testing::Values(
        // node 1: 1 in x 3 out
        PlannedCase{"noExtraNodes", false, true, 1, 1.0, 3},
        // 4 links x 2 extra nodes, each with one joint, and node 1's 1 x 3
        PlannedCase{"twoPerEdge", true, true, 2, 1.0, 8 + 3},
        // floor(L + 0.5) per link: 2, 3, 1 and 0; the link without room builds no edge, so node 1 has 1 x 2
        PlannedCase{"fromTheLength", true, false, 0, 1.0, 6 + 2},
        // zero per edge: no link builds an edge
        PlannedCase{"zeroPerEdge", true, true, 0, 1.0, 0}),
    testsupport::caseName);
