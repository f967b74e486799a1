// The nodes and bonds an export keeps, worked out once from a solution header, and the box around a record.
//
// Every node is kept, or with originOnly only the scheme's own nodes. Bonds are the edges of the file; with
// originOnly an edge cannot reach a dropped node, so the chains of edges through extra nodes are followed to
// recover the scheme's links between origin nodes. Bond type 1: through or to an extra node; type 2: an edge
// joining two origin nodes directly.
#pragma once

#include <cstddef>
#include <glm/vec3.hpp>
#include <vector>

#include "SolutionReader.h"

struct ExportTopology {
  struct Bond {
    size_t first;
    size_t second;
    unsigned type;  // 1 or 2, see above
  };

  static ExportTopology fromHeader(const SolutionReader::Header& header, bool originOnly);

  std::vector<size_t> nodes;  // kept node ids, increasing
  std::vector<bool> origin;   // per node id
  std::vector<Bond> bonds;    // between kept nodes, in the order of the file's edges
};

// An axis-aligned box around the kept nodes with a margin of 5 % of its largest side on every side, so no node
// lies on a face and a flat network still has thickness; at least 1e-4 of the coordinates' magnitude, so the
// bounds written with six digits stay outside the nodes.
struct ExportBox {
  static ExportBox around(const ExportTopology& topology, const SolutionReader::Record& record);

  glm::dvec3 lo{0.0};
  glm::dvec3 hi{0.0};
};
