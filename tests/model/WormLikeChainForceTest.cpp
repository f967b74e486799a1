// Worm-like-chain spring: Marko-Siggia values at hand-worked extensions, third law, degenerate segments.
#include <gtest/gtest.h>

#include <cmath>

#include "CaseTable.h"
#include "Constraints/WormLikeChainForce.h"
#include "FakeNodeSystem.h"

namespace {

struct Solved {
  dvec3 onFirst, onSecond;
};

Solved solveChain(dvec3 first, dvec3 second, double lengthZero, double temperature, double plength, double m) {
  auto sys = std::make_shared<FakeNodeSystem>();
  sys->addNode(1.0, first);
  sys->addNode(1.0, second);
  WormLikeChainForce law(0, 1, lengthZero, temperature, plength, m);
  law.assignToSystem(sys);
  law.solve(0.0);
  return {sys->node(0)->getForce(), sys->node(1)->getForce()};
}

// f0 = kB T / P with the builder's defaults T = 300 K, P = 1e-23: a little over 414.
const double kF0 = 1.3806488e-23 * 300.0 / 1e-23;

}  // namespace

// The first node sits at (L, 0, 0), the second at the origin; x = (L - L0) / (m L0) and
// f = f0 (1 / (4 (1 - x)^2) - 1/4 + x); the first node gets (-f, 0, 0), the second (f, 0, 0).
struct ChainCase : testsupport::NamedCase {
  double length, lengthZero, temperature, plength, m;
  double bracket;  // the Marko-Siggia bracket, by hand
  double f0;
};
const ChainCase kChainCases[] = {
    {"atRestLength", 1.0, 1.0, 300.0, 1e-23, 1.0, 0.0, kF0},
    {"stretchedToHalfContour", 1.5, 1.0, 300.0, 1e-23, 1.0, 1.25, kF0},
    {"compressedToHalf", 0.5, 1.0, 300.0, 1e-23, 1.0, -23.0 / 36.0, kF0},
    {"nearFullExtension", 1.99, 1.0, 300.0, 1e-23, 1.0, 0.25 / (0.01 * 0.01) - 0.25 + 0.99, kF0},
    // x = (3 - 2) / (2 * 2) = 1/4: bracket 0.25 / 0.5625 - 0.25 + 0.25 = 4/9; f0 doubles with T and halves with P.
    {"contourMultiplierAndScale", 3.0, 2.0, 600.0, 2e-23, 2.0, 4.0 / 9.0, kF0},
};

using WormLikeChainCases = testsupport::CaseTable<ChainCase>;

TEST_P(WormLikeChainCases, matchesMarkoSiggia) {
  const ChainCase& c = GetParam();
  const Solved f = solveChain(dvec3(c.length, 0, 0), dvec3(0.0), c.lengthZero, c.temperature, c.plength, c.m);
  const double expected = c.bracket * c.f0;
  const double tol = 1e-9 * std::max(1.0, std::abs(expected));
  EXPECT_NEAR(f.onFirst.x, -expected, tol) << "first";
  EXPECT_NEAR(f.onSecond.x, expected, tol) << "second";
  EXPECT_EQ(f.onFirst.y, 0.0);
  EXPECT_EQ(f.onFirst.z, 0.0);
  EXPECT_EQ(f.onFirst.x + f.onSecond.x, 0.0) << "third law";
}

INSTANTIATE_TEST_SUITE_P(Table, WormLikeChainCases, ::testing::ValuesIn(kChainCases), testsupport::caseName);

// Off-axis: L = |(0, 0.9, 1.2)| = 1.5 gives x = 0.5 again, and the pull follows d / L = (0, 0.6, 0.8).
TEST(WormLikeChainForce, actsAlongTheSegment) {
  const Solved f = solveChain(dvec3(1, 0.9, 1.2), dvec3(1, 0, 0), 1.0, 300.0, 1e-23, 1.0);
  const dvec3 expected = -1.25 * kF0 * dvec3(0, 0.6, 0.8);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(f.onFirst[k], expected[k], 1e-9 * kF0) << "first [" << k << "]";
    EXPECT_NEAR(f.onSecond[k], -expected[k], 1e-9 * kF0) << "second [" << k << "]";
  }
}

// Coinciding ends (no direction) or a zero rest length (no relative extension): no force, not not-a-number.
TEST(WormLikeChainForce, degenerateSegmentsGetNothing) {
  const Solved same = solveChain(dvec3(1, 2, 3), dvec3(1, 2, 3), 1.0, 300.0, 1e-23, 1.0);
  const Solved zero = solveChain(dvec3(1, 0, 0), dvec3(0.0), 0.0, 300.0, 1e-23, 1.0);
  for (const Solved& f : {same, zero}) {
    EXPECT_EQ(f.onFirst, dvec3(0.0));
    EXPECT_EQ(f.onSecond, dvec3(0.0));
  }
}
