// The differential modulus of a stress-strain curve, by the three-point derivative of flexon-plot.
#include <gtest/gtest.h>

#include <cmath>

#include "StressTable.h"

namespace {

using Curve = std::vector<std::pair<double, double>>;

Curve sampled(const std::vector<double>& x, double (*f)(double)) {
  Curve c;
  for (double v : x) c.emplace_back(v, f(v));
  return c;
}

}  // namespace

// Even steps h on σ = μ γ + c γ³: the central difference is μ + 3 c γ² + c h², exactly (its error is f''' h² / 6).
TEST(PlotStressTable, centralDifferenceOfACubic) {
  const double h = 0.05;
  std::vector<double> x;
  for (int i = 0; i <= 10; ++i) x.push_back(h * i);
  const Curve slope = differentialModulus(sampled(x, [](double g) { return 0.4330127 * g + 20 * g * g * g; }));
  ASSERT_EQ(slope.size(), 9u);
  for (size_t i = 0; i < slope.size(); ++i) {
    const double g = x[i + 1];
    EXPECT_DOUBLE_EQ(slope[i].first, g);
    EXPECT_NEAR(slope[i].second, 0.4330127 + 60 * g * g + 20 * h * h, 1e-9) << "gamma " << g;
  }
}

// Uneven steps: the weighted three-point form is exact on a parabola, where the plain (f+ - f-) / (x+ - x-) is
// not; a step of zero length gives no point, and fewer than three points give none at all.
TEST(PlotStressTable, unevenStepsAndDegenerateCurves) {
  const Curve slope = differentialModulus(sampled({0, 0.01, 0.05, 0.06, 0.2}, [](double g) { return 3 * g * g + g; }));
  ASSERT_EQ(slope.size(), 3u);
  for (const auto& [g, d] : slope) EXPECT_NEAR(d, 6 * g + 1, 1e-12) << "gamma " << g;
  EXPECT_EQ(differentialModulus({{0, 0}, {0.1, 0.2}}).size(), 0u);
  const Curve repeated = differentialModulus({{0, 0}, {0.1, 1}, {0.1, 1}, {0.2, 2}});
  EXPECT_EQ(repeated.size(), 0u);
}
