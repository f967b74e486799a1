// The nodes and bonds an export keeps, worked out once from a solution header, and the box around a record.
//
// Every node is kept, or with originOnly only the scheme's own nodes. Bonds are the edges of the file; with
// originOnly an edge cannot reach a dropped node, so the chains of edges through extra nodes are followed to
// recover the scheme's links between origin nodes. Bond type 1: through or to an extra node; type 2: an edge
// joining two origin nodes directly.
#pragma once

#include <array>
#include <cstddef>
#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>
#include <vector>

#include "BoxFile.h"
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
  bool boxed = false;         // the run had a periodic box (BASE.box beside BASE.sol)
  PeriodicBox box;            // in the export's length unit
};

// An axis-aligned box around the kept nodes with a margin of 5 % of its largest side on every side, so no node
// lies on a face and a flat network still has thickness; at least 1e-4 of the coordinates' magnitude, so the
// bounds written with six digits stay outside the nodes.
struct ExportBox {
  static ExportBox around(const ExportTopology& topology, const SolutionReader::Record& record);

  glm::dvec3 lo{0.0};
  glm::dvec3 hi{0.0};
};

// The cell an export writes for one record of a run in a periodic box: the box's own vectors along its periodic
// axes, and along every other axis an axis-aligned extent that holds the nodes (wrapped into the cell along the
// periodic axes) and the box's length there, with the margin of ExportBox; so a flat network with Lz = 0 gets a
// thin slab about its plane. The vectors are in LAMMPS's restricted form: a along x, b in the xy plane, c with
// a positive z; the tilt factors are cell[1].x, cell[2].x and cell[2].y.
struct ExportCell {
  // With `reduceTilt`, each tilt along a periodic axis is brought within half that axis's length by adding whole
  // cell vectors, which leaves the lattice as it was (LAMMPS refuses a box skewed further).
  static ExportCell of(const ExportTopology& topology, const SolutionReader::Record& record, bool reduceTilt);

  // The position inside the cell, p less whole cell vectors along the periodic axes, and those counts.
  void wrap(const glm::dvec3& p, glm::dvec3& wrapped, glm::ivec3& image) const;

  glm::dvec3 origin{0.0};
  glm::dmat3 cell{1.0};  // columns a, b, c
  std::array<bool, 3> periodic{{false, false, false}};
  glm::dmat3 inverse{1.0};
};
