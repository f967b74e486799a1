// Where a line p + t d crosses an axis-aligned box: the Liang-Barsky slab test, shared by the fibres and the
// tessellations that are cut at the box.
#pragma once

#include <utility>

// The parameter range [t0, t1] in which p + t d lies in lower[k] <= x_k <= upper[k] for k < dims, narrowed from
// the range given, and the sides it enters and leaves by (2k the lower side of axis k, 2k + 1 the upper; -1 where
// the range given was not narrowed). False when the line, parallel to an axis, lies outside the box along it.
struct BoxCut {
  double t0, t1;
  int side0 = -1, side1 = -1;
};

template <class Vec>
bool clipToBox(const Vec& p, const Vec& d, const double* lower, const double* upper, int dims, BoxCut& cut) {
  for (int k = 0; k < dims; ++k) {
    if (d[k] == 0.0) {
      if (p[k] < lower[k] || p[k] > upper[k]) return false;
      continue;
    }
    // p + t d meets the sides at t = (side - p) / d.
    double ta = (lower[k] - p[k]) / d[k], tb = (upper[k] - p[k]) / d[k];
    int sa = 2 * k, sb = 2 * k + 1;
    if (ta > tb) {
      std::swap(ta, tb);
      std::swap(sa, sb);
    }
    if (ta > cut.t0) {
      cut.t0 = ta;
      cut.side0 = sa;
    }
    if (tb < cut.t1) {
      cut.t1 = tb;
      cut.side1 = sb;
    }
  }
  return true;
}
