// Uniform numbers, coin flips and directions drawn from mt19937_64 with our own arithmetic.
#include "NetRandom.h"

#include <cmath>

void NetRandom::direction(double& dx, double& dy) {
  for (;;) {
    const double x = uniform(-1.0, 1.0);
    const double y = uniform(-1.0, 1.0);
    const double r2 = x * x + y * y;
    // Outside the disk the angle would not be uniform; at its centre it is not defined.
    if (r2 > 1.0 || r2 < 1e-12) continue;
    const double r = std::sqrt(r2);
    dx = x / r;
    dy = y / r;
    return;
  }
}

uint64_t streamSeed(uint64_t seed, uint64_t stream) {
  // splitmix64 of seed + stream times the golden ratio: streams of nearby seeds share no state.
  uint64_t z = seed + stream * 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}
