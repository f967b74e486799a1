// Triangular, square, honeycomb and kagome lattices, and their bond and site dilution.
#include "Lattices.h"

#include <cmath>

#include "NetRandom.h"

namespace {

uint32_t id(size_t i, size_t j, size_t perRow) { return static_cast<uint32_t>(j * perRow + i); }

Network triangular(size_t n, size_t m) {
  Network net;
  const double rowStep = std::sqrt(3.0) / 2.0;
  net.nodes.reserve(n * m);
  net.links.reserve(3 * n * m);
  for (size_t j = 0; j < m; ++j)
    for (size_t i = 0; i < n; ++i)
      net.nodes.emplace_back(static_cast<double>(i) + ((j & 1) ? 0.5 : 0.0), static_cast<double>(j) * rowStep, 0.0);
  for (size_t j = 0; j < m; ++j) {
    for (size_t i = 0; i < n; ++i) {
      const uint32_t a = id(i, j, n);
      if (i + 1 < n) net.links.emplace_back(a, a + 1);
      if (j + 1 == m) continue;
      // An even row's node sits between nodes i - 1 and i of the odd row above; an odd row's between i and i + 1.
      const size_t left = (j & 1) ? i : i - 1;
      if ((j & 1) || i > 0) net.links.emplace_back(a, id(left, j + 1, n));
      if (left + 1 < n) net.links.emplace_back(a, id(left + 1, j + 1, n));
    }
  }
  return net;
}

Network square(size_t n, size_t m) {
  Network net;
  net.nodes.reserve(n * m);
  net.links.reserve(2 * n * m);
  for (size_t j = 0; j < m; ++j)
    for (size_t i = 0; i < n; ++i) net.nodes.emplace_back(static_cast<double>(i), static_cast<double>(j), 0.0);
  for (size_t j = 0; j < m; ++j) {
    for (size_t i = 0; i < n; ++i) {
      const uint32_t a = id(i, j, n);
      if (i + 1 < n) net.links.emplace_back(a, a + 1);
      if (j + 1 < m) net.links.emplace_back(a, id(i, j + 1, n));
    }
  }
  return net;
}

Network honeycomb(size_t n, size_t m) {
  Network net;
  const double columnStep = std::sqrt(3.0) / 2.0;
  net.nodes.reserve(n * m);
  net.links.reserve(2 * n * m);
  for (size_t j = 0; j < m; ++j)
    for (size_t i = 0; i < n; ++i)
      net.nodes.emplace_back(static_cast<double>(i) * columnStep,
                             1.5 * static_cast<double>(j) + (((i + j) & 1) ? 0.5 : 0.0), 0.0);
  for (size_t j = 0; j < m; ++j) {
    for (size_t i = 0; i < n; ++i) {
      const uint32_t a = id(i, j, n);
      if (i + 1 < n) net.links.emplace_back(a, a + 1);
      // A raised node of row j lies 1 below the lowered node above it.
      if (j + 1 < m && ((i + j) & 1)) net.links.emplace_back(a, id(i, j + 1, n));
    }
  }
  return net;
}

Network kagome(size_t n, size_t m) {
  Network net = triangular(n, m);
  std::vector<bool> keep(net.nodes.size(), true);
  // The removed sites form a triangular lattice of spacing 2: lattice coordinates (i - floor(j/2), j) both even.
  for (size_t j = 0; j < m; j += 2)
    for (size_t i = 0; i < n; ++i)
      if (((i - j / 2) & 1) == 0) keep[id(i, j, n)] = false;
  keepNodes(net, keep);
  return net;
}

}  // namespace

Network makeLattice(LatticeKind kind, size_t perRow, size_t rows) {
  switch (kind) {
    case LatticeKind::Triangular:
      return triangular(perRow, rows);
    case LatticeKind::Square:
      return square(perRow, rows);
    case LatticeKind::Honeycomb:
      return honeycomb(perRow, rows);
    case LatticeKind::Kagome:
      return kagome(perRow, rows);
  }
  return Network();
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
