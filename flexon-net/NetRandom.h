// Random numbers that are the same on every machine for the same seed.
//
// std::mt19937_64 is specified bit for bit; the standard library's distributions are not, so the numbers
// drawn from it are made here with IEEE arithmetic alone (no trigonometry, whose last bit varies by library).
#pragma once

#include <cstdint>
#include <random>

class NetRandom {
 public:
  explicit NetRandom(uint64_t seed) : engine(seed) {}

  // Uniform on [0, 1): the top 53 bits of one draw, scaled by 2^-53.
  double uniform() { return static_cast<double>(engine() >> 11) * 0x1p-53; }
  // Uniform on [a, b).
  double uniform(double a, double b) { return a + (b - a) * uniform(); }
  // True with probability p (always for p = 1, never for p = 0).
  bool keep(double p) { return uniform() < p; }
  // A unit vector with a uniform angle in the plane: a point uniform in the unit disk, normalised.
  void direction(double& dx, double& dy);

 private:
  std::mt19937_64 engine;
};

// A second stream from the same seed, independent of the first, for a second kind of draw.
uint64_t streamSeed(uint64_t seed, uint64_t stream);
