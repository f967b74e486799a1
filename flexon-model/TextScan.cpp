// Scheme numbers: the plain decimal fast path and sscanf for the rest.
#include "TextScan.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Finds the wanted tokens of text made of the given characters only, each followed by white space or the end;
// false for any other text. begin[i] and end[i] bound token i.
bool plainTokens(const char* text, const char* characters, int wanted, const char** begin, const char** end) {
  const char* p = text;
  for (int i = 0; i < wanted; ++i) {
    while (space(*p)) ++p;
    begin[i] = p;
    p += std::strspn(p, characters);
    end[i] = p;
    if (p == begin[i] || (*p != '\0' && !space(*p))) return false;
  }
  return true;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// Whether [p, end) is a decimal number that strtod reads whole: a sign, digits with at most one point among them
// and at least one digit, then an exponent with at least one digit.
bool decimalNumber(const char* p, const char* end) {
  if (p != end && (*p == '+' || *p == '-')) ++p;
  int digits = 0;
  for (; p != end && digit(*p); ++p) ++digits;
  if (p != end && *p == '.')
    for (++p; p != end && digit(*p); ++p) ++digits;
  if (digits == 0) return false;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    const char* exponent = p;
    while (p != end && digit(*p)) ++p;
    if (p == exponent) return false;
  }
  return p == end;
}

// sscanf's own reading through scan(into, n), which fills n as %n does; into is out, or scratch space when the
// numbers are only counted.
template <class T, class Scan>
int bySscanf(T* out, int* used, const Scan& scan) {
  T scratch[3];
  int n = -1;
  const int count = scan(out ? out : scratch, n);
  if (used && n >= 0) *used = n;
  return count;
}

}  // namespace

int scanNumbers(const char* text, double* out, int wanted, int* used) {
  const char *begin[3], *end[3];
  // Digits, a point, signs and exponents only, each token a whole number: then strtod reads what sscanf reads.
  if (wanted <= 3 && plainTokens(text, "0123456789.+-eE", wanted, begin, end)) {
    bool whole = true;
    for (int i = 0; i < wanted && whole; ++i) whole = decimalNumber(begin[i], end[i]);
    if (whole) {
      if (out)
        for (int i = 0; i < wanted; ++i) out[i] = std::strtod(begin[i], nullptr);
      if (used) *used = static_cast<int>(end[wanted - 1] - text);
      return wanted;
    }
  }
  return bySscanf(out, used, [&](double* o, int& n) {
    return wanted == 2 ? std::sscanf(text, "%lf %lf%n", &o[0], &o[1], &n)
                       : std::sscanf(text, "%lf %lf %lf%n", &o[0], &o[1], &o[2], &n);
  });
}

int scanNumbers(const char* text, unsigned long* out, int wanted, int* used) {
  const char *begin[3], *end[3];
  // Up to 18 digits: no sign to wrap and no overflow, where sscanf's reading is strtoul's.
  if (wanted <= 3 && plainTokens(text, "0123456789", wanted, begin, end)) {
    bool small = true;
    for (int i = 0; i < wanted; ++i) small = small && end[i] - begin[i] <= 18;
    if (small) {
      if (out)
        for (int i = 0; i < wanted; ++i) out[i] = std::strtoul(begin[i], nullptr, 10);
      if (used) *used = static_cast<int>(end[wanted - 1] - text);
      return wanted;
    }
  }
  return bySscanf(out, used, [&](unsigned long* o, int& n) {
    return wanted == 2 ? std::sscanf(text, "%lu %lu%n", &o[0], &o[1], &n)
                       : std::sscanf(text, "%lu %lu %lu%n", &o[0], &o[1], &o[2], &n);
  });
}
