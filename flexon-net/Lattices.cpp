// Triangular, square, honeycomb and kagome lattices, and their bond and site dilution.
#include "Lattices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "NetRandom.h"

namespace {

uint32_t id(size_t i, size_t j, size_t perRow) { return static_cast<uint32_t>(j * perRow + i); }

// The sites of an N x M lattice, wrapped across its periodic axes.
struct Sites {
  size_t n, m;
  bool px, py;
  // The id of site (i, j), i from -1 to N and j up to M; false when it lies outside and no axis wraps it in.
  bool at(long long i, size_t j, uint32_t& site) const {
    const long long count = static_cast<long long>(n);
    if (i < 0 || i >= count) {
      if (!px) return false;
      i = (i + count) % count;
    }
    if (j >= m) {
      if (!py) return false;
      j -= m;
    }
    site = id(static_cast<size_t>(i), j, n);
    return true;
  }
};

// Links made site by site come out sorted, but for those across the boundary, which point to lower ids.
void sortIfPeriodic(Network& net, const Sites& s) {
  if (s.px || s.py) std::sort(net.links.begin(), net.links.end());
}

Network triangular(const Sites& s) {
  Network net;
  const double rowStep = std::sqrt(3.0) / 2.0;
  net.nodes.reserve(s.n * s.m);
  net.links.reserve(3 * s.n * s.m);
  for (size_t j = 0; j < s.m; ++j)
    for (size_t i = 0; i < s.n; ++i)
      net.nodes.emplace_back(static_cast<double>(i) + ((j & 1) ? 0.5 : 0.0), static_cast<double>(j) * rowStep, 0.0);
  for (size_t j = 0; j < s.m; ++j) {
    for (size_t i = 0; i < s.n; ++i) {
      const uint32_t a = id(i, j, s.n);
      const long long x = static_cast<long long>(i);
      uint32_t b;
      if (s.at(x + 1, j, b)) net.links.emplace_back(a, b);
      // An even row's node sits between nodes i - 1 and i of the odd row above; an odd row's between i and i + 1.
      const long long left = (j & 1) ? x : x - 1;
      if (s.at(left, j + 1, b)) net.links.emplace_back(a, b);
      if (s.at(left + 1, j + 1, b)) net.links.emplace_back(a, b);
    }
  }
  sortIfPeriodic(net, s);
  return net;
}

Network square(const Sites& s) {
  Network net;
  net.nodes.reserve(s.n * s.m);
  net.links.reserve(2 * s.n * s.m);
  for (size_t j = 0; j < s.m; ++j)
    for (size_t i = 0; i < s.n; ++i) net.nodes.emplace_back(static_cast<double>(i), static_cast<double>(j), 0.0);
  for (size_t j = 0; j < s.m; ++j) {
    for (size_t i = 0; i < s.n; ++i) {
      const uint32_t a = id(i, j, s.n);
      uint32_t b;
      if (s.at(static_cast<long long>(i) + 1, j, b)) net.links.emplace_back(a, b);
      if (s.at(static_cast<long long>(i), j + 1, b)) net.links.emplace_back(a, b);
    }
  }
  sortIfPeriodic(net, s);
  return net;
}

Network honeycomb(const Sites& s) {
  Network net;
  const double columnStep = std::sqrt(3.0) / 2.0;
  net.nodes.reserve(s.n * s.m);
  net.links.reserve(2 * s.n * s.m);
  for (size_t j = 0; j < s.m; ++j)
    for (size_t i = 0; i < s.n; ++i)
      net.nodes.emplace_back(static_cast<double>(i) * columnStep,
                             1.5 * static_cast<double>(j) + (((i + j) & 1) ? 0.5 : 0.0), 0.0);
  for (size_t j = 0; j < s.m; ++j) {
    for (size_t i = 0; i < s.n; ++i) {
      const uint32_t a = id(i, j, s.n);
      uint32_t b;
      if (s.at(static_cast<long long>(i) + 1, j, b)) net.links.emplace_back(a, b);
      // A raised node of row j lies 1 below the lowered node above it.
      if (((i + j) & 1) && s.at(static_cast<long long>(i), j + 1, b)) net.links.emplace_back(a, b);
    }
  }
  sortIfPeriodic(net, s);
  return net;
}

Network kagome(const Sites& s) {
  Network net = triangular(s);
  std::vector<bool> keep(net.nodes.size(), true);
  // The removed sites form a triangular lattice of spacing 2: lattice coordinates (i - floor(j/2), j) both even.
  for (size_t j = 0; j < s.m; j += 2)
    for (size_t i = 0; i < s.n; ++i)
      if (((i - j / 2) & 1) == 0) keep[id(i, j, s.n)] = false;
  // Renumbering keeps the order, so the links stay sorted.
  keepNodes(net, keep);
  return net;
}

const char* const kKindNames[] = {"triangular", "square", "honeycomb", "kagome"};

// The unit cell along x and y, in nodes per row and in rows: the pattern repeats after this many.
size_t period(LatticeKind kind, int axis) {
  switch (kind) {
    case LatticeKind::Triangular:
      return axis ? 2 : 1;  // odd rows are shifted
    case LatticeKind::Square:
      return 1;
    case LatticeKind::Honeycomb:
      return 2;  // zig-zag rows, rungs every other node
    case LatticeKind::Kagome:
      return axis ? 4 : 2;  // the removed sites alternate every other row pair
  }
  return 1;
}

}  // namespace

Network makeLattice(LatticeKind kind, size_t perRow, size_t rows, bool periodicX, bool periodicY) {
  const Sites sites{perRow, rows, periodicX, periodicY};
  Network net;
  switch (kind) {
    case LatticeKind::Triangular:
      net = triangular(sites);
      break;
    case LatticeKind::Square:
      net = square(sites);
      break;
    case LatticeKind::Honeycomb:
      net = honeycomb(sites);
      break;
    case LatticeKind::Kagome:
      net = kagome(sites);
      break;
  }
  if (periodicX || periodicY) {
    net.box = latticeBox(kind, perRow, rows);
    net.periodic[0] = periodicX;
    net.periodic[1] = periodicY;
  }
  return net;
}

glm::dvec3 latticeBox(LatticeKind kind, size_t perRow, size_t rows) {
  const double n = static_cast<double>(perRow), m = static_cast<double>(rows);
  const double rowStep = std::sqrt(3.0) / 2.0;
  switch (kind) {
    case LatticeKind::Triangular:
    case LatticeKind::Kagome:
      return glm::dvec3(n, m * rowStep, 0.0);
    case LatticeKind::Square:
      return glm::dvec3(n, m, 0.0);
    case LatticeKind::Honeycomb:
      return glm::dvec3(n * rowStep, 1.5 * m, 0.0);
  }
  return glm::dvec3(0.0);
}

std::string periodicSizeProblem(LatticeKind kind, size_t perRow, size_t rows, int axis) {
  const size_t count = axis ? rows : perRow, step = period(kind, axis);
  const std::string name = axis ? "M" : "N", what = axis ? " rows" : " nodes along a row";
  const std::string lattice = std::string("a ") + kKindNames[static_cast<int>(kind)] + " lattice";
  if (count % step != 0)
    return lattice + " repeats every " + std::to_string(step) + what + ", so " + name + " must be " +
           (step == 2 ? std::string("even") : "a multiple of " + std::to_string(step)) +
           " for the last to join the first across the boundary; " + name + " is " + std::to_string(count);
  const auto side = [&](size_t c) { return latticeBox(kind, axis ? perRow : c, axis ? c : rows)[axis]; };
  if (side(count) > 2.0) return std::string();
  size_t least = step;
  while (!(side(least) > 2.0)) least += step;
  char length[32];
  std::snprintf(length, sizeof length, "%.4g", side(count));
  return lattice + " of " + std::to_string(count) + what + " spans a box " + length + " long along " +
         (axis ? "y" : "x") + ", and each link (of length 1) must be shorter than half of it, for its minimum " +
         "image to be the link itself; " + name + " must be at least " + std::to_string(least);
}

void dilute(Network& net, double bondP, double siteP, uint64_t seed) {
  if (bondP < 1.0) {
    NetRandom bonds(streamSeed(seed, 0));
    size_t kept = 0;
    for (const Link& l : net.links)
      if (bonds.keep(bondP)) net.links[kept++] = l;
    net.links.resize(kept);
  }
  if (siteP < 1.0) {
    NetRandom sites(streamSeed(seed, 1));
    std::vector<bool> keep(net.nodes.size());
    for (size_t i = 0; i < keep.size(); ++i) keep[i] = sites.keep(siteP);
    keepNodes(net, keep);
  }
}
