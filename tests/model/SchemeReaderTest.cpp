// How scheme values reach the node system: defaults, conversions, forces, origin marks and fixed nodes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "CaseTable.h"
#include "Constraints/StrainForce.h"
#include "ModelTestSupport.h"
#include "SchemeReader.h"

namespace {

using model_test::readScheme;

// Accelerations of all nodes at their scheme positions, node 0 moving with velocity v0 and the given
// positions overriding the scheme's.
std::vector<dvec3> accelerations(INodeSystem& s, dvec3 v0 = dvec3(0.0), std::vector<dvec3> positions = {}) {
  // Both vectors use six slots per node: position at 6n to 6n+2, velocity at 6n+3 to 6n+5. In the
  // derivative the second triple is the acceleration, so node 1's x acceleration is out[9].
  gsl::vector in(s.getDimension()), out(s.getDimension());
  for (size_t n = 0; n < s.getNumberOfNodes(); ++n) {
    // Overrides go by node index. A list shorter than the node count leaves the remaining nodes,
    // extra nodes included, at their scheme positions.
    const dvec3 p = n < positions.size() ? positions[n] : s.getNode(n)->getPosition();
    const dvec3 v = n == 0 ? v0 : dvec3(0.0);
    for (int k = 0; k < 3; ++k) {
      in[6 * n + k] = p[k];
      in[6 * n + 3 + k] = v[k];
    }
  }
  s.getDerivative(0.0, in, out);
  std::vector<dvec3> a;
  for (size_t n = 0; n < s.getNumberOfNodes(); ++n) a.emplace_back(out[6 * n + 3], out[6 * n + 4], out[6 * n + 5]);
  return a;
}

// The arguments are whole XML elements, or runs of them, pasted in unescaped. The default is two
// nodes one unit apart with one link, and default-mass is fixed at 1 so that accelerations equal
// forces numerically.
std::string scheme(const std::string& settings, const std::string& rest = "",
                   const std::string& nodes = "<node>0 0 0</node><node>1 0 0</node>",
                   const std::string& links = "<link>0 1</link>") {
  return "<data><nodes default-mass=\"1\">" + nodes + "</nodes><links>" + links + "</links>" + settings + rest +
         "</data>";
}

// `settings` is a complete settings element, and `viscosity` is the drag expected per unit of
// speed on a unit mass.
struct ViscosityCase : testsupport::NamedCase {
  const char* settings;
  double viscosity;
};

using SchemeResistance = testsupport::CaseTable<ViscosityCase>;

// `nodes` is the total after reading, including the two scheme nodes, so the number of extra nodes
// is `nodes` - 2.
struct FlagCase : testsupport::NamedCase {
  const char* settings;
  size_t nodes;
};

using SchemeExtraNodes = testsupport::CaseTable<FlagCase>;

}  // namespace

// A lone unit mass moving at unit speed decelerates at the viscosity.
TEST_P(SchemeResistance, dragMatchesTheSetting) {
  auto s = readScheme(scheme(GetParam().settings, "", "<node>0 0 0</node>", ""));
  ASSERT_TRUE(s);
  // With a single node no spring can contribute, so the x acceleration is -viscosity * 1 / 1.
  EXPECT_DOUBLE_EQ(accelerations(*s, dvec3(1, 0, 0))[0].x, -GetParam().viscosity);
}

// An empty element falls back to the default of 1, but text that is not a number reads as 0. The
// two cases must stay distinct.
INSTANTIATE_TEST_SUITE_P(
    Table, SchemeResistance,
    ::testing::Values(ViscosityCase{"noSettings", "", 1.0},
                      ViscosityCase{"emptyElement", "<settings><resistance/></settings>", 1.0},
                      ViscosityCase{"number", "<settings><resistance>2.5</resistance></settings>", 2.5},
                      ViscosityCase{"text", "<settings><resistance>abc</resistance></settings>", 0.0}),
    testsupport::caseName);

// Booleans are true when the text starts with 1, t, T, y or Y; counts may be hexadecimal.
TEST_P(SchemeExtraNodes, followTheSettings) {
  auto s = readScheme(scheme(GetParam().settings));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->getNumberOfNodes(), GetParam().nodes);
}

// The one link gets one extra node by default, hence 2 + 1 = 3; 0x10 is 16 extra nodes, hence 18.
// Only the first character counts, so a leading space turns " true" into false. An empty flag
// element means off while an absent one means on, unlike the empty resistance element, which keeps
// its default.
INSTANTIATE_TEST_SUITE_P(
    Table, SchemeExtraNodes,
    ::testing::Values(FlagCase{"absentMeansOn", "", 3},
                      FlagCase{"yes", "<settings><use-extra-nodes>yes</use-extra-nodes></settings>", 3},
                      FlagCase{"one", "<settings><use-extra-nodes>1</use-extra-nodes></settings>", 3},
                      FlagCase{"capitalY", "<settings><use-extra-nodes>Y</use-extra-nodes></settings>", 3},
                      FlagCase{"true", "<settings><use-extra-nodes>true</use-extra-nodes></settings>", 3},
                      FlagCase{"false", "<settings><use-extra-nodes>false</use-extra-nodes></settings>", 2},
                      FlagCase{"no", "<settings><use-extra-nodes>no</use-extra-nodes></settings>", 2},
                      FlagCase{"zero", "<settings><use-extra-nodes>0</use-extra-nodes></settings>", 2},
                      FlagCase{"leadingSpace", "<settings><use-extra-nodes> true</use-extra-nodes></settings>", 2},
                      FlagCase{"empty", "<settings><use-extra-nodes/></settings>", 2},
                      FlagCase{"hexCount", "<settings><extra-nodes-per-edge>0x10</extra-nodes-per-edge></settings>",
                               18},
                      FlagCase{"countPerLength",
                               "<settings><constant-extra-nodes>no</constant-extra-nodes>"
                               "<units-per-extra-node>0.4</units-per-extra-node></settings>",
                               2 + 3}),  // 1 / 0.4 + 0.5 = 3 extra nodes
    testsupport::caseName);

// Extra nodes are switched off so that the link stays one spring between nodes 0 and 1. With them
// on, a third node would sit between the ends and the hand value would no longer apply.
TEST(SchemeReader, springStiffnessReachesTheSprings) {
  // Rest length 1, stretched to 2 with k = 3: the far node is pulled back at 3 (unit mass, no drag).
  auto s =
      readScheme(scheme("<settings><use-extra-nodes>0</use-extra-nodes><resistance>0</resistance>"
                        "<spring-stiffness>3</spring-stiffness></settings>"));
  ASSERT_TRUE(s);
  // The stretch is applied only at evaluation. The rest length was already taken from the scheme
  // distance of 1, so the force is 3 * (2 - 1) = 3.
  const auto a = accelerations(*s, dvec3(0.0), {dvec3(0, 0, 0), dvec3(2, 0, 0)});
  EXPECT_DOUBLE_EQ(a[1].x, -3.0);
  EXPECT_DOUBLE_EQ(a[0].x, 3.0);
}

// The document is spelled out here because scheme() hard-codes a default mass of 1, which could
// not be told apart from a reader that ignores the attribute.
TEST(SchemeReader, massesComeFromTheNodeOrTheDefault) {
  auto s = readScheme(
      "<data><nodes default-mass=\"2\"><node>0 0 0</node><node mass=\"3\">1 0 0</node></nodes>"
      "<links/></data>");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->getNode(0)->getMass(), 2.0);
  EXPECT_EQ(s->getNode(1)->getMass(), 3.0);
}

TEST(SchemeReader, forceElementFillsTheSystemGripUnlessItsValueIsUnreadable) {
  auto s = readScheme(scheme("", "<force value=\"1 2 3\"><node>1</node><node>0</node></force>"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->getGrip()->getForce(), dvec3(1, 2, 3));
  ASSERT_EQ(s->getGrip()->getNumberOfNodes(), 2u);
  // Grip order follows the order of the node elements, not the ids: node 1 is listed first and so
  // takes slot 0.
  EXPECT_EQ(s->getGrip()->getNodeId(0), 1u);

  // Two numbers do not make a vector. The whole element is then dropped, its node list included,
  // and the grip keeps its zero force.
  auto ignored = readScheme(scheme("", "<force value=\"1 2\"><node>1</node></force>"));
  ASSERT_TRUE(ignored);
  EXPECT_EQ(ignored->getGrip()->getNumberOfNodes(), 0u);
  EXPECT_EQ(ignored->getGrip()->getForce(), dvec3(0.0));
}

TEST(SchemeReader, forcesBecomeConstraintsAfterTheResistance) {
  auto s = readScheme(scheme("",
                             "<forces><grip value=\"1 0 0\"><node>0</node></grip><unknown/>"
                             "<grip value=\"0 1 0\"><node>1</node></grip><central center=\"1 2\"/></forces>"));
  ASSERT_TRUE(s);
  // The two grips take slots 1 and 2, which leaves slot 0 for the resistance. The unknown element
  // and the central force with a two-number centre add nothing, and neither does the spring of the
  // link.
  ASSERT_EQ(s->getNumberOfConstraints(), 3u);
  EXPECT_TRUE(std::dynamic_pointer_cast<StrainForce>(s->getConstraint(1)));
  EXPECT_TRUE(std::dynamic_pointer_cast<StrainForce>(s->getConstraint(2)));
}

TEST(SchemeReader, centralForceDefaultsActInTheUnitShell) {
  // Radii 0 and 1, stiffness 1: a node 0.5 from the centre is pulled with (centre - p); one 1.5 away is not.
  auto s = readScheme(scheme("<settings><resistance>0</resistance></settings>",
                             "<forces><central center=\"0 0 0\"/></forces>", "<node>0.5 0 0</node><node>0 1.5 0</node>",
                             ""));
  ASSERT_TRUE(s);
  // Both nodes are at rest with unit mass, so these are the bare central forces: 1 * (0 - 0.5) =
  // -0.5 for the first, and nothing for the second, which lies outside the outer radius 1.
  const auto a = accelerations(*s);
  EXPECT_EQ(a[0], dvec3(-0.5, 0, 0));
  EXPECT_EQ(a[1], dvec3(0.0));
}

TEST(SchemeReader, originMarksAndFixedNodes) {
  // Id 2 exists only once the link has received its extra node, so the fixed list has to take
  // effect after the extra nodes are created.
  auto s = readScheme(scheme("", "<fixed><node>1</node><node>2</node></fixed>"));
  ASSERT_TRUE(s);
  ASSERT_EQ(s->getNumberOfNodes(), 3u);
  // Attribute 'A' marks the nodes written in the scheme; nodes generated along a link do not carry
  // it.
  EXPECT_TRUE(s->getNode(0)->hasAttribute('A'));
  EXPECT_TRUE(s->getNode(1)->hasAttribute('A'));
  EXPECT_FALSE(s->getNode(2)->hasAttribute('A'));  // the extra node of link 0-1
  EXPECT_EQ(s->countNodes('A'), 2u);
  EXPECT_FALSE(s->getNode(0)->isFixed());
  EXPECT_TRUE(s->getNode(1)->isFixed());
  EXPECT_TRUE(s->getNode(2)->isFixed());  // extra nodes can be fixed by their id
}
