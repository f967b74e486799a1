// Torsion springs four at a time: the AVX2 lanes and the one-by-one fallback.
#include "TorsionSpringLanes.h"

#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define FLEXON_JOINT_LANES 1
#endif

void TorsionSpringLanes::solveOneByOne() {
  const auto at = [](const double* p) { return glm::dvec3(p[0], p[1], p[2]); };
  for (size_t i = 0; i < kWidth; ++i) {
    glm::dvec3 fLeft(0.0), fRight(0.0);
    acts[i] = law[i]->forces(at(left[i]), at(center[i]), at(right[i]), fLeft, fRight);
    flx[i] = fLeft.x, fly[i] = fLeft.y, flz[i] = fLeft.z;
    frx[i] = fRight.x, fry[i] = fRight.y, frz[i] = fRight.z;
  }
}

namespace {

#ifdef FLEXON_JOINT_LANES
// AVX2 for these functions, helpers included; fused multiply-add stays off, so products and sums round apart.
#define FLEXON_AVX2 __attribute__((target("avx2")))
using V = __m256d;

// Component c of the four lanes' points.
FLEXON_AVX2 inline V gather(const double* const (&p)[TorsionSpringLanes::kWidth], size_t c) {
  return _mm256_setr_pd(p[0][c], p[1][c], p[2][c], p[3][c]);
}
// dot(u, v) = (ux vx + uy vy) + uz vz
FLEXON_AVX2 inline V dot(V ux, V uy, V uz, V vx, V vy, V vz) {
  return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ux, vx), _mm256_mul_pd(uy, vy)), _mm256_mul_pd(uz, vz));
}
// w = cross(u, v) = (uy vz - vy uz, uz vx - vz ux, ux vy - vx uy)
FLEXON_AVX2 inline void cross(V ux, V uy, V uz, V vx, V vy, V vz, V& wx, V& wy, V& wz) {
  wx = _mm256_sub_pd(_mm256_mul_pd(uy, vz), _mm256_mul_pd(vy, uz));
  wy = _mm256_sub_pd(_mm256_mul_pd(uz, vx), _mm256_mul_pd(vz, ux));
  wz = _mm256_sub_pd(_mm256_mul_pd(ux, vy), _mm256_mul_pd(vx, uy));
}
// F = (m / (2|arm|)) (c (1 / sqrt(c.c)))
FLEXON_AVX2 inline void armForce(V m, V length, V ux, V uy, V uz, double* fx, double* fy, double* fz) {
  const V scale = _mm256_div_pd(m, _mm256_add_pd(length, length));
  const V inverse = _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_sqrt_pd(dot(ux, uy, uz, ux, uy, uz)));
  _mm256_store_pd(fx, _mm256_mul_pd(scale, _mm256_mul_pd(ux, inverse)));
  _mm256_store_pd(fy, _mm256_mul_pd(scale, _mm256_mul_pd(uy, inverse)));
  _mm256_store_pd(fz, _mm256_mul_pd(scale, _mm256_mul_pd(uz, inverse)));
}

// Each step is the scalar law's, lane-wise.
FLEXON_AVX2 void solveInLanes(TorsionSpringLanes& j) {
  const V cx = gather(j.center, 0), cy = gather(j.center, 1), cz = gather(j.center, 2);
  // a = p_left - p_center, b = p_right - p_center
  const V ax = _mm256_sub_pd(gather(j.left, 0), cx), ay = _mm256_sub_pd(gather(j.left, 1), cy),
          az = _mm256_sub_pd(gather(j.left, 2), cz);
  const V bx = _mm256_sub_pd(gather(j.right, 0), cx), by = _mm256_sub_pd(gather(j.right, 1), cy),
          bz = _mm256_sub_pd(gather(j.right, 2), cz);
  const V aLength = _mm256_sqrt_pd(dot(ax, ay, az, ax, ay, az));
  const V bLength = _mm256_sqrt_pd(dot(bx, by, bz, bx, by, bz));
  // cos theta = (a.b / |a|) / |b|; theta from the library's arc cosine, joint by joint
  alignas(32) double cosTheta[TorsionSpringLanes::kWidth];
  _mm256_store_pd(cosTheta, _mm256_div_pd(_mm256_div_pd(dot(ax, ay, az, bx, by, bz), aLength), bLength));
  const auto angle = TorsionSpringLaw::angleOfCosine;
  const V theta = _mm256_setr_pd(angle(cosTheta[0]), angle(cosTheta[1]), angle(cosTheta[2]), angle(cosTheta[3]));
  // m = -k (theta0 - theta), the sign flipped as the scalar negation does, so that -0 stays apart from +0
  const V k = _mm256_setr_pd(j.law[0]->stiffness, j.law[1]->stiffness, j.law[2]->stiffness, j.law[3]->stiffness);
  const V theta0 =
      _mm256_setr_pd(j.law[0]->defaultAngle, j.law[1]->defaultAngle, j.law[2]->defaultAngle, j.law[3]->defaultAngle);
  const V m = _mm256_mul_pd(_mm256_xor_pd(k, _mm256_set1_pd(-0.0)), _mm256_sub_pd(theta0, theta));
  // n = a x b, the joint plane's normal; c1 = n x a, c2 = b x n
  V nx, ny, nz, c1x, c1y, c1z, c2x, c2y, c2z;
  cross(ax, ay, az, bx, by, bz, nx, ny, nz);
  cross(nx, ny, nz, ax, ay, az, c1x, c1y, c1z);
  cross(bx, by, bz, nx, ny, nz, c2x, c2y, c2z);
  armForce(m, aLength, c1x, c1y, c1z, j.flx, j.fly, j.flz);
  armForce(m, bLength, c2x, c2y, c2z, j.frx, j.fry, j.frz);
  for (size_t i = 0; i < TorsionSpringLanes::kWidth; ++i) j.acts[i] = !(std::isnan(j.flx[i]) || std::isnan(j.frx[i]));
}

bool haveLanes() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#endif

}  // namespace

void TorsionSpringLanes::solve() {
#ifdef FLEXON_JOINT_LANES
  if (haveLanes()) {
    solveInLanes(*this);
    return;
  }
#endif
  solveOneByOne();
}
