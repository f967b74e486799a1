// The periodic cell: images, widths, the measure the stress is taken per, and the affine maps of a shear run.
#include "PeriodicBox.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <glm/geometric.hpp>
#include <glm/matrix.hpp>
#include <limits>

namespace {

// Exactly three numbers and nothing after them.
bool readThree(const char* text, glm::dvec3& v) {
  const char* at = text;
  for (int k = 0; k < 3; ++k) {
    char* end = nullptr;
    v[k] = std::strtod(at, &end);
    if (end == at) return false;
    at = end;
  }
  while (*at && std::strchr(" \t\r\n", *at)) ++at;
  return *at == '\0';
}

}  // namespace

glm::dmat3 PeriodicBox::imageBasis() const {
  // A non-periodic axis has no images: its cell vector, possibly of zero length, gives way to its unit axis.
  glm::dmat3 h = cell();
  for (int k = 0; k < 3; ++k)
    if (!periodic[k]) {
      h[k] = glm::dvec3(0.0);
      h[k][k] = 1.0;
    }
  return h;
}

glm::dmat3 PeriodicBox::cell() const {
  // glm matrices are indexed by column
  return glm::dmat3(glm::dvec3(size.x, 0.0, 0.0), glm::dvec3(tilt.x, size.y, 0.0), glm::dvec3(tilt.y, tilt.z, size.z));
}

double PeriodicBox::width(int axis) const {
  const glm::dmat3 inverse = glm::inverse(imageBasis());
  // Row k of the inverse is the reciprocal vector of axis k; the faces across k lie 1 / |row| apart.
  const glm::dvec3 row(inverse[0][axis], inverse[1][axis], inverse[2][axis]);
  return 1.0 / glm::length(row);
}

glm::ivec3 PeriodicBox::imageCells(const glm::dvec3& d) const {
  const glm::dmat3 basis = imageBasis();
  const glm::dvec3 s = glm::inverse(basis) * d;
  glm::ivec3 n(0);
  for (int k = 0; k < 3; ++k)
    if (periodic[k]) n[k] = -static_cast<int>(std::lround(s[k]));
  // Rounding the fractional coordinates finds the nearest image of an orthogonal cell; a tilted cell's may be
  // a neighbour of it.
  glm::ivec3 best = n;
  double shortest = glm::length(d + basis * glm::dvec3(n));
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j)
      for (int l = -1; l <= 1; ++l) {
        const glm::ivec3 m = n + glm::ivec3(periodic[0] ? i : 0, periodic[1] ? j : 0, periodic[2] ? l : 0);
        const double length = glm::length(d + basis * glm::dvec3(m));
        if (length < shortest) {
          shortest = length;
          best = m;
        }
      }
  return best;
}

glm::dvec3 wrapIntoCell(const glm::dvec3& p, const glm::dvec3& origin, const glm::dmat3& basis,
                        const glm::dmat3& inverse, const std::array<bool, 3>& periodic, glm::ivec3& cells) {
  const glm::dvec3 s = inverse * (p - origin);
  glm::dvec3 n(0.0);
  for (int k = 0; k < 3; ++k)
    if (periodic[k]) {
      n[k] = std::floor(s[k]);
      // Just below a whole number, s - n rounds to 1: the point belongs to the next cell.
      if (s[k] - n[k] >= 1.0) n[k] += 1.0;
      // A position not finite, or too far for a count of cells, stays where it is.
      if (!(std::fabs(n[k]) < 1e9)) n[k] = 0.0;
    }
  cells = glm::ivec3(n);
  return p - basis * n;
}

double PeriodicBox::measure() const {
  const glm::dmat3 h = cell();
  switch (periodicCount()) {
    case 3:
      return std::fabs(glm::determinant(h));
    case 2: {
      int axes[2], k = 0;
      for (int a = 0; a < 3; ++a)
        if (periodic[a]) axes[k++] = a;
      return glm::length(glm::cross(h[axes[0]], h[axes[1]]));
    }
    case 1:
      for (int a = 0; a < 3; ++a)
        if (periodic[a]) return glm::length(h[a]);
      return 1.0;
    default:
      return 1.0;
  }
}

void PeriodicBox::shear(double dGamma) {
  tilt.x += dGamma * size.y;
  tilt.y += dGamma * tilt.z;
}

void PeriodicBox::scalePeriodic(double factor) {
  const double fx = periodic[0] ? factor : 1.0, fy = periodic[1] ? factor : 1.0, fz = periodic[2] ? factor : 1.0;
  size *= glm::dvec3(fx, fy, fz);
  tilt.x *= fx;
  tilt.y *= fx;
  tilt.z *= fy;
}

glm::dmat3 PeriodicBox::shearMap(double dGamma) {
  glm::dmat3 map(1.0);
  // column y, row x
  map[1][0] = dGamma;
  return map;
}

glm::dmat3 PeriodicBox::scaleMap(double factor) const {
  glm::dmat3 map(1.0);
  for (int k = 0; k < 3; ++k)
    if (periodic[k]) map[k][k] = factor;
  return map;
}

std::string PeriodicBox::periodicWords() const {
  std::string words;
  for (int k = 0; k < 3; ++k)
    if (periodic[k]) {
      if (!words.empty()) words += ' ';
      words += "xyz"[k];
    }
  return words;
}

void PeriodicBox::scale(double factor) {
  size *= factor;
  tilt *= factor;
}

std::string PeriodicBox::fault() const {
  for (int k = 0; k < 3; ++k) {
    const std::string axis(1, "xyz"[k]);
    if (!std::isfinite(size[k]) || !std::isfinite(tilt[k])) return "the box's size and tilt must be finite numbers";
    if (size[k] < 0.0) return "the box's length along " + axis + " is negative";
    if (periodic[k] && !(size[k] > 0.0))
      return "a periodic axis needs a positive length; the box's length along " + axis + " is 0";
  }
  return std::string();
}

bool readPeriodicBox(const char* sizeText, const char* tiltText, const char* periodicText, PeriodicBox& box,
                     std::string& why) {
  box = PeriodicBox();
  if (!readThree(sizeText, box.size)) {
    why = "size=\"" + std::string(sizeText) + "\" needs three numbers Lx Ly Lz";
    return false;
  }
  if (*tiltText && !readThree(tiltText, box.tilt)) {
    why = "tilt=\"" + std::string(tiltText) + "\" needs three numbers xy xz yz";
    return false;
  }
  for (const char* p = periodicText; *p;) {
    if (std::strchr(" \t\r\n,", *p)) {
      ++p;
      continue;
    }
    const char* end = p;
    while (*end && !std::strchr(" \t\r\n,", *end)) ++end;
    const std::string word(p, end);
    const int axis = word == "x" ? 0 : word == "y" ? 1 : word == "z" ? 2 : -1;
    if (axis < 0) {
      why = "periodic=\"" + std::string(periodicText) + "\" names the axis '" + word + "'; the axes are x, y and z";
      return false;
    }
    if (box.periodic[axis]) {
      why = "periodic=\"" + std::string(periodicText) + "\" names the axis " + word + " twice";
      return false;
    }
    box.periodic[axis] = true;
    p = end;
  }
  why = box.fault();
  return why.empty();
}
