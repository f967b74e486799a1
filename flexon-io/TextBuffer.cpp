// Six-significant-digit "%g" formatting without the stream machinery.
#include "TextBuffer.h"

#include <cstring>

namespace textformat {
namespace {

// Exact powers of ten: every one up to 1e22 is representable as a double.
const double kPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// m = |v| / 10^(e - 5) with a single rounding; false when the power is not exact.
bool scaled(double magnitude, int e, double& m) {
  const int k = e - 5;
  if (k > 22 || k < -22) return false;
  m = k >= 0 ? magnitude / kPowers[k] : magnitude * kPowers[-k];
  return true;
}

char* slowPath(char* out, double v) { return std::to_chars(out, out + 32, v, std::chars_format::general, 6).ptr; }

}  // namespace

char* writeGeneral(char* out, double v) {
  const double magnitude = std::fabs(v);
  // Zero is common (every z of a flat network), and "%g" writes it as "0" or "-0".
  if (magnitude == 0.0) {
    if (std::signbit(v)) *out++ = '-';
    *out++ = '0';
    return out;
  }
  // Subnormals, infinities and not-a-number go the exact way.
  if (!(magnitude >= 2.2250738585072014e-308) || !(magnitude <= 1.7976931348623157e308)) return slowPath(out, v);

  // frexp's exponent, read from the bits: the value is normal here.
  uint64_t bits = 0;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int e2 = static_cast<int>(bits >> 52) - 1022;
  // Decimal exponent estimate from the binary one; corrected below.
  int e = ((e2 - 1) * 78913) >> 18;  // floor((e2 - 1) log10 2), within one
  double m = 0;
  if (!scaled(magnitude, e, m)) return slowPath(out, v);
  if (m >= 1e6) {
    ++e;
    if (!scaled(magnitude, e, m)) return slowPath(out, v);
  } else if (m < 1e5) {
    --e;
    if (!scaled(magnitude, e, m)) return slowPath(out, v);
  }
  if (m < 1e5 || m >= 1e6) return slowPath(out, v);

  // m carries at most two roundings (about 2.3e-10 absolute below 1e6): a fraction that close to one half
  // could round either way, so the exact conversion decides it.
  const double floorM = std::floor(m);
  const double fraction = m - floorM;
  if (std::fabs(fraction - 0.5) < 1e-8) return slowPath(out, v);
  uint32_t digits = static_cast<uint32_t>(floorM) + (fraction > 0.5 ? 1 : 0);
  if (digits == 1000000) {
    digits = 100000;
    ++e;
  }

  char d[6];
  for (int i = 5; i >= 0; --i) {
    d[i] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  int last = 5;  // trailing zeros are dropped
  while (last > 0 && d[last] == '0') --last;

  char* p = out;
  if (v < 0) *p++ = '-';
  if (e < -4 || e >= 6) {
    *p++ = d[0];
    if (last > 0) {
      *p++ = '.';
      for (int i = 1; i <= last; ++i) *p++ = d[i];
    }
    *p++ = 'e';
    int x = e;
    if (x < 0) {
      *p++ = '-';
      x = -x;
    } else {
      *p++ = '+';
    }
    if (x >= 100) *p++ = static_cast<char>('0' + x / 100);
    *p++ = static_cast<char>('0' + (x / 10) % 10);
    *p++ = static_cast<char>('0' + x % 10);
  } else if (e >= 0) {
    for (int i = 0; i <= e; ++i) *p++ = d[i];
    if (last > e) {
      *p++ = '.';
      for (int i = e + 1; i <= last; ++i) *p++ = d[i];
    }
  } else {
    *p++ = '0';
    *p++ = '.';
    for (int i = 0; i < -e - 1; ++i) *p++ = '0';
    for (int i = 0; i <= last; ++i) *p++ = d[i];
  }
  return p;
}

}  // namespace textformat
