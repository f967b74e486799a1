// The Marko-Siggia law inverted for the extension, and the least-squares fit of its two forms.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "CaseTable.h"
#include "MarkoSiggia.h"
#include "WormLikeChainFit.h"

namespace {

double relative(double value, double truth) { return std::abs(value - truth) / std::abs(truth); }

// Forces spaced geometrically from lo to hi, as a staircase that samples the low-force part.
std::vector<ForceExtensionPoint> curve(const WormLikeChain& chain, double lo, double hi, int count) {
  std::vector<ForceExtensionPoint> points;
  for (int i = 0; i < count; ++i) {
    const double force = lo * std::pow(hi / lo, i / double(count - 1));
    points.push_back({force, chain.extension(force)});
  }
  return points;
}

}  // namespace

// bracket(inverse(phi)) = phi over compression, the linear regime and near full extension (x -> 1).
TEST(WormLikeChainLaw, inverseReproducesTheBracket) {
  for (double phi : {-50.0, -1.0, -1e-6, 1e-9, 1e-3, 0.5, 1.0, 7.0, 1e3, 1e6, 1e10}) {
    const double x = inverseMarkoSiggia(phi);
    EXPECT_LT(x, 1.0) << phi;
    // Near full extension x itself holds 1 - x only to the double's rounding.
    EXPECT_NEAR(markoSiggia(x), phi, 1e-10 * std::max(1.0, std::abs(phi))) << phi;
  }
  EXPECT_EQ(inverseMarkoSiggia(0.0), 0.0);
  // At high force 1 - x = 1 / (2 sqrt(phi)) to leading order.
  EXPECT_NEAR((1 - inverseMarkoSiggia(1e10)) * 2 * std::sqrt(1e10), 1.0, 1e-4);
}

// dx/dphi against a central difference of the inverse.
TEST(WormLikeChainLaw, slopeMatchesCentralDifference) {
  for (double phi : {-2.0, 0.01, 0.8, 30.0, 5e4}) {
    const double h = 1e-6 * std::max(1.0, phi);
    const double numeric = (inverseMarkoSiggia(phi + h) - inverseMarkoSiggia(phi - h)) / (2 * h);
    EXPECT_NEAR(inverseMarkoSiggiaSlope(inverseMarkoSiggia(phi)), numeric, 1e-6 * numeric) << phi;
  }
}

struct ExactCase : testsupport::NamedCase {
  WormLikeModel model;
  WormLikeChain chain;
  double forceLo, forceHi;  // in units of kT / Lp
};

using ExactPoints = testsupport::CaseTable<ExactCase>;

// Points on the law itself give back its parameters, whatever the scale and the part of the curve sampled.
TEST_P(ExactPoints, recoverTheParameters) {
  const ExactCase& c = GetParam();
  const double f0 = c.chain.kT / c.chain.persistenceLength;
  const WormLikeFit fit = fitWormLikeChain(curve(c.chain, c.forceLo * f0, c.forceHi * f0, 25), c.model, c.chain.kT);
  ASSERT_EQ(fit.status, WormLikeFit::Ok) << fit.message;
  EXPECT_LT(relative(fit.value[0], c.chain.persistenceLength), 1e-6) << fit.value[0];
  EXPECT_LT(relative(fit.value[1], c.chain.contourLength), 1e-6) << fit.value[1];
  if (c.model == WormLikeModel::Extensible) {
    EXPECT_LT(relative(fit.value[2], c.chain.stretchModulus), 1e-6);
  }
  EXPECT_EQ(fit.points, 25u);
  EXPECT_LT(fit.rmsResidual, 1e-9 * c.chain.contourLength);
}

const double kInf = std::numeric_limits<double>::infinity();
const ExactCase kExactCases[] = {
    {"dnaInPicoNewtonNanometre", WormLikeModel::Inextensible, {50, 1000, kInf, 4.1419464}, 0.01, 20},
    {"siUnits", WormLikeModel::Inextensible, {5e-8, 1e-6, kInf, 4.1419464e-21}, 0.01, 20},
    {"reducedUnitsChain", WormLikeModel::Inextensible, {4.1419464e-21, 4, kInf, 4.1419464e-21}, 0.1, 1.9},
    {"lowForceOnly", WormLikeModel::Inextensible, {50, 1000, kInf, 4.1419464}, 0.01, 0.5},
    {"nearFullExtension", WormLikeModel::Inextensible, {50, 1000, kInf, 4.1419464}, 10, 1e4},
    {"extensibleDna", WormLikeModel::Extensible, {50, 1000, 1000, 4.1419464}, 0.01, 600},
    {"extensibleSoft", WormLikeModel::Extensible, {20, 300, 40, 4.1419464}, 0.05, 50},
};
INSTANTIATE_TEST_SUITE_P(Table, ExactPoints, ::testing::ValuesIn(kExactCases), testsupport::caseName);

// With Gaussian noise on the extensions, truth lies within one reported standard error about 68 % of the time
// and within two about 95 % (Student's t for the estimated errors); with the noise's sigma given, the reduced
// chi-square averages 1.
TEST(WormLikeChainFit, standardErrorsCoverTheTruthAsOftenAsTheyShould) {
  const WormLikeChain truth{50, 1000, kInf, 4.1419464};
  const auto exact = curve(truth, 0.005, 5, 30);
  std::mt19937 random(20261224);
  std::normal_distribution<double> noise(0.0, 5.0);
  const int trials = 1000;
  int within1[2] = {0, 0}, within2[2] = {0, 0};
  double chiSum = 0;
  for (int trial = 0; trial < trials; ++trial) {
    auto points = exact;
    for (auto& p : points) p.extension += noise(random);
    const WormLikeFit estimated = fitWormLikeChain(points, WormLikeModel::Inextensible, truth.kT);
    const WormLikeFit known = fitWormLikeChain(points, WormLikeModel::Inextensible, truth.kT, 5.0);
    ASSERT_EQ(estimated.status, WormLikeFit::Ok) << estimated.message;
    ASSERT_EQ(known.status, WormLikeFit::Ok) << known.message;
    chiSum += known.reducedChiSquare;
    const double truthValue[2] = {truth.persistenceLength, truth.contourLength};
    for (int i = 0; i < 2; ++i) {
      const double deviation = std::abs(estimated.value[i] - truthValue[i]) / estimated.error[i];
      within1[i] += deviation <= 1;
      within2[i] += deviation <= 2;
    }
  }
  for (int i = 0; i < 2; ++i) {
    // With errors estimated from 28 degrees of freedom, |t| stays below 1 and 2 with probabilities 0.674 and
    // 0.945; over 1000 trials the binomial spread is about 0.015 and 0.007.
    EXPECT_NEAR(within1[i] / double(trials), 0.674, 0.045) << "parameter " << i;
    EXPECT_NEAR(within2[i] / double(trials), 0.945, 0.03) << "parameter " << i;
  }
  EXPECT_NEAR(chiSum / trials, 1.0, 0.05);
}

// A fit needs more points with a positive force than the law has parameters; zero-force rests do not count.
TEST(WormLikeChainFit, refusesTooFewPoints) {
  const WormLikeChain chain{50, 1000, kInf, 4.1419464};
  std::vector<ForceExtensionPoint> points{{0, 0}, {0, 0.1}};
  for (double f : {0.1, 1.0}) points.push_back({f, chain.extension(f)});
  WormLikeFit fit = fitWormLikeChain(points, WormLikeModel::Inextensible, chain.kT);
  EXPECT_EQ(fit.status, WormLikeFit::TooFewPoints);
  EXPECT_NE(fit.message.find("2 with a positive force"), std::string::npos) << fit.message;
  EXPECT_TRUE(fit.value.empty());
  points.push_back({2.0, chain.extension(2.0)});
  EXPECT_EQ(fitWormLikeChain(points, WormLikeModel::Inextensible, chain.kT).status, WormLikeFit::Ok);
  EXPECT_EQ(fitWormLikeChain(points, WormLikeModel::Extensible, chain.kT).status, WormLikeFit::TooFewPoints);
}

namespace {

struct NoFitCase : testsupport::NamedCase {
  std::vector<ForceExtensionPoint> points;
  WormLikeModel model;
  double kT;
  const char* message;  // a part of the message; empty: any message
};

std::vector<NoFitCase> noFitCases() {
  const WormLikeChain chain{50, 1000, kInf, 4.1419464};
  std::vector<ForceExtensionPoint> spring;
  for (int i = 1; i <= 10; ++i) spring.push_back({0.1 * i, 0.2 * i});
  const std::vector<ForceExtensionPoint> flat{{1, 0}, {2, 0}, {3, 0}, {4, 0}};
  const std::vector<ForceExtensionPoint> some{{1, 1}, {2, 2}, {3, 2.5}, {4, 2.7}};
  return {
      // An inextensible chain gives the extensible law no modulus to find: an error, not a made-up number.
      {"extensibleLawOnAnInextensibleChain", curve(chain, 0.01, 10, 20), WormLikeModel::Extensible, chain.kT,
       "no stretch modulus"},
      // A linear spring is the chain's low-force limit with Lc -> infinity: no contour length to report.
      {"linearSpring", spring, WormLikeModel::Inextensible, 4.1419464e-21, "only Lp x Lc is determined"},
      // Points that show no stretching, or a thermal energy that is no number, give no fit.
      {"noStretching", flat, WormLikeModel::Inextensible, 4.1, ""},
      {"thermalEnergyNotANumber", some, WormLikeModel::Inextensible, std::nan(""), ""},
      {"zeroThermalEnergy", some, WormLikeModel::Inextensible, 0.0, ""},
  };
}

using NoFit = testsupport::CaseTable<NoFitCase>;

}  // namespace

TEST_P(NoFit, isAnErrorNotAMadeUpNumber) {
  const NoFitCase& c = GetParam();
  const WormLikeFit fit = fitWormLikeChain(c.points, c.model, c.kT);
  EXPECT_EQ(fit.status, WormLikeFit::NoConvergence);
  EXPECT_NE(fit.message.find(c.message), std::string::npos) << fit.message;
  EXPECT_TRUE(fit.value.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, NoFit, ::testing::ValuesIn(noFitCases()), testsupport::caseName);
