// Kept nodes and bonds of an export, and the box around a record.
#include "ExportTopology.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <glm/matrix.hpp>
#include <limits>

namespace {

constexpr size_t kNone = std::numeric_limits<size_t>::max();

// The scheme's links between origin nodes, recovered from chains of edges through extra nodes.
void followChains(const SolutionReader::Header& header, const std::vector<bool>& origin,
                  std::vector<ExportTopology::Bond>& bonds) {
  const auto& links = header.links;
  // The two edges at every extra node; an extra node sits on one link, between two edges.
  std::vector<std::array<size_t, 2>> edgesAt(origin.size(), {kNone, kNone});
  std::vector<unsigned char> degree(origin.size(), 0);
  for (size_t i = 0; i < links.size(); ++i)
    for (const size_t end : {links[i].first, links[i].second})
      if (!origin[end]) {
        if (degree[end] < 2) edgesAt[end][degree[end]] = i;
        if (degree[end] < 255) ++degree[end];
      }

  for (size_t i = 0; i < links.size(); ++i) {
    const auto [a, b] = links[i];
    if (origin[a] && origin[b]) {
      if (a != b) bonds.push_back({a, b, 2});
      continue;
    }
    if (origin[a] == origin[b]) continue;  // both extra: the middle of a chain
    const size_t start = origin[a] ? a : b;
    size_t node = origin[a] ? b : a;
    size_t edge = i;
    // A chain visits each edge at most once; the bound only guards a malformed file.
    for (size_t steps = 0; !origin[node] && steps < links.size(); ++steps) {
      if (degree[node] != 2) break;
      edge = edgesAt[node][0] == edge ? edgesAt[node][1] : edgesAt[node][0];
      node = links[edge].first == node ? links[edge].second : links[edge].first;
    }
    // Met from both of its ends: kept once, from the end whose edge comes first in the file.
    if (origin[node] && node != start && i < edge) bonds.push_back({start, node, 1});
  }
}

}  // namespace

ExportTopology ExportTopology::fromHeader(const SolutionReader::Header& header, bool originOnly) {
  ExportTopology t;
  t.origin = header.isOrigin;
  t.origin.resize(header.nodeCount, false);
  for (size_t id = 0; id < header.nodeCount; ++id)
    if (!originOnly || t.origin[id]) t.nodes.push_back(id);
  if (originOnly) {
    followChains(header, t.origin, t.bonds);
  } else {
    t.bonds.reserve(header.links.size());
    for (const auto& [a, b] : header.links) t.bonds.push_back({a, b, t.origin[a] && t.origin[b] ? 2u : 1u});
  }
  return t;
}

ExportBox ExportBox::around(const ExportTopology& topology, const SolutionReader::Record& record) {
  ExportBox box;
  if (topology.nodes.empty()) return box;
  box.lo = box.hi = record.nodes[topology.nodes.front()].pos;
  for (const size_t id : topology.nodes) {
    const glm::dvec3& p = record.nodes[id].pos;
    for (int k = 0; k < 3; ++k) {
      box.lo[k] = std::min(box.lo[k], p[k]);
      box.hi[k] = std::max(box.hi[k], p[k]);
    }
  }
  const glm::dvec3 size = box.hi - box.lo;
  double largest = 0.0;
  for (int k = 0; k < 3; ++k) largest = std::max({largest, std::abs(box.lo[k]), std::abs(box.hi[k])});
  // 1e-4 of the coordinates' magnitude outlasts rounding to six digits; a single point at 0 gets 0.05.
  double margin = std::max(0.05 * std::max({size.x, size.y, size.z}), 1e-4 * largest);
  if (margin == 0.0) margin = 0.05;
  box.lo -= margin;
  box.hi += margin;
  return box;
}

ExportCell ExportCell::of(const ExportTopology& topology, const SolutionReader::Record& record, bool reduceTilt) {
  const PeriodicBox& box = topology.box;
  ExportCell c;
  c.periodic = box.periodic;
  c.cell = box.imageBasis();
  if (reduceTilt) {
    auto reduce = [&](int column, int along) {
      if (!box.periodic[along] || !box.periodic[column]) return;
      c.cell[column] -= std::round(c.cell[column][along] / c.cell[along][along]) * c.cell[along];
    };
    reduce(2, 1);  // c against b first: that moves c's x, reduced next
    reduce(2, 0);
    reduce(1, 0);
  }
  c.inverse = glm::inverse(c.cell);
  // Along the other axes the fractional coordinate in this basis is a length: its extent over the nodes.
  glm::dvec3 lo(0.0), hi = box.size;
  double largest = std::max({box.size.x, box.size.y, box.size.z}), magnitude = 0.0;
  for (const size_t id : topology.nodes) {
    glm::dvec3 wrapped;
    glm::ivec3 image;
    c.wrap(record.nodes[id].pos, wrapped, image);
    const glm::dvec3 s = c.inverse * wrapped;
    for (int k = 0; k < 3; ++k) {
      magnitude = std::max(magnitude, std::abs(wrapped[k]));
      if (box.periodic[k]) continue;
      lo[k] = std::min(lo[k], s[k]);
      hi[k] = std::max(hi[k], s[k]);
    }
  }
  for (int k = 0; k < 3; ++k)
    if (!box.periodic[k]) largest = std::max(largest, hi[k] - lo[k]);
  double margin = std::max(0.05 * largest, 1e-4 * magnitude);
  if (margin == 0.0) margin = 0.05;
  for (int k = 0; k < 3; ++k) {
    if (box.periodic[k]) continue;
    c.origin[k] = lo[k] - margin;
    c.cell[k] = glm::dvec3(0.0);
    c.cell[k][k] = hi[k] - lo[k] + 2.0 * margin;
  }
  c.inverse = glm::inverse(c.cell);
  return c;
}

void ExportCell::wrap(const glm::dvec3& p, glm::dvec3& wrapped, glm::ivec3& image) const {
  wrapped = wrapIntoCell(p, origin, cell, inverse, periodic, image);
}
