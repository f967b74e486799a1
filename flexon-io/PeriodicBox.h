// A triclinic cell with its origin at (0, 0, 0), periodic along some of its axes. The cell vectors are
// a = (Lx, 0, 0), b = (xy, Ly, 0), c = (xz, yz, Lz), the tilt factors as LAMMPS defines them.
#pragma once

#include <array>
#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>
#include <string>

struct PeriodicBox {
  glm::dvec3 size{0.0};
  // xy, xz, yz
  glm::dvec3 tilt{0.0};
  // periodic[k]: axis k (x, y, z) is periodic
  std::array<bool, 3> periodic{{false, false, false}};

  bool anyPeriodic() const { return periodic[0] || periodic[1] || periodic[2]; }
  int periodicCount() const { return int(periodic[0]) + int(periodic[1]) + int(periodic[2]); }
  // The cell vectors as the columns of a matrix.
  glm::dmat3 cell() const;
  // The cell with every non-periodic axis's vector replaced by its unit axis: invertible, and the fractional
  // coordinates along the periodic axes taken in it count whole cells.
  glm::dmat3 imageBasis() const;
  glm::dvec3 cellVector(int axis) const { return cell()[axis]; }
  // The distance between the cell's two faces across axis k: how far apart two images along it lie at least.
  double width(int axis) const;
  // The whole cells, along the periodic axes only, that bring d to its shortest image d + cell() * n.
  glm::ivec3 imageCells(const glm::dvec3& d) const;
  glm::dvec3 shift(const glm::ivec3& cells) const { return cell() * glm::dvec3(cells); }
  glm::dvec3 minimumImage(const glm::dvec3& d) const { return d + shift(imageCells(d)); }
  // What the stress is taken per: the cell's volume along three periodic axes, the area of the two periodic
  // cell vectors along two, the length of the periodic one along one, and 1 (the virial itself) along none.
  double measure() const;

  // Simple shear by dGamma: x += dGamma * y for every point, so the xy tilt grows by dGamma * Ly (and xz by
  // dGamma * yz).
  void shear(double dGamma);
  // x -> x * factor along every periodic axis, the cell's vectors with it.
  void scalePeriodic(double factor);
  // The same maps as matrices on points: x += dGamma * y; and x_k *= factor along the periodic axes.
  static glm::dmat3 shearMap(double dGamma);
  glm::dmat3 scaleMap(double factor) const;

  // Lengths and tilts times `factor`: the same box in another length unit.
  void scale(double factor);

  // The periodic axes as words, "x y"; empty when none.
  std::string periodicWords() const;
  // Why these lengths, tilts and axes make no box (a length negative or not finite, a periodic axis of length
  // 0); empty when they make one.
  std::string fault() const;
};

// Reads <box size="Lx Ly Lz" tilt="xy xz yz" periodic="x y"/>'s attributes; false with `why` set when they
// do not make a box.
bool readPeriodicBox(const char* size, const char* tilt, const char* periodic, PeriodicBox& box, std::string& why);

// p less whole cell vectors (the columns of `basis`, whose inverse is `inverse`) along the periodic axes, so that
// its fractional coordinates from `origin` there lie in [0, 1); `cells` gets how many of each were taken off.
glm::dvec3 wrapIntoCell(const glm::dvec3& p, const glm::dvec3& origin, const glm::dmat3& basis,
                        const glm::dmat3& inverse, const std::array<bool, 3>& periodic, glm::ivec3& cells);
