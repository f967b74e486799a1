// Marko-Siggia worm-like chain, inverted for the extension at a given force.
#include "MarkoSiggia.h"

#include <cmath>
#include <limits>

#include "Constraints/WormLikeChainForce.h"

double markoSiggia(double x) { return WormLikeChainLaw::bracket(x); }

double inverseMarkoSiggia(double phi) {
  if (std::isnan(phi)) return phi;
  if (phi == 0.0) return 0.0;
  // Solve in u = 1 - x, which keeps its precision as the chain nears full extension (u -> 0):
  // g(u) = 1 / (4 u^2) + 3/4 - u - phi falls monotonically on u > 0.
  double lo = 0.0, hi = 0.0;
  if (phi > 0) {
    // 0 <= x <= min(phi, 1) and 1 / (4 u^2) <= phi + 1/4.
    lo = std::max(1.0 - phi, 0.5 / std::sqrt(phi + 0.25));
    hi = 1.0;
    lo = std::min(lo, hi);
  } else {
    // phi <= x <= 0.
    lo = 1.0;
    hi = 1.0 - phi;
  }
  auto g = [phi](double u) { return 0.25 / (u * u) + 0.75 - u - phi; };
  double u = phi > 0 ? std::max(lo, std::min(hi, 0.5 / std::sqrt(phi + 0.25))) : 0.5 * (lo + hi);
  for (int i = 0; i < 200; ++i) {
    const double value = g(u);
    if (value == 0.0) break;
    if (value > 0)
      lo = u;  // u too small
    else
      hi = u;
    const double slope = -0.5 / (u * u * u) - 1.0;
    double next = u - value / slope;
    // Newton inside the bracket, bisection when it would leave it.
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    if (std::abs(next - u) <= 4 * std::numeric_limits<double>::epsilon() * u) {
      u = next;
      break;
    }
    u = next;
  }
  return 1.0 - u;
}

double inverseMarkoSiggiaSlope(double x) {
  const double u = 1.0 - x;
  return 1.0 / (0.5 / (u * u * u) + 1.0);
}

double WormLikeChain::extension(double force) const {
  const double x = inverseMarkoSiggia(force * persistenceLength / kT);
  return contourLength * (x + force / stretchModulus);
}
