// Regular lattices in the xy plane, nodes numbered row by row, bond length 1:
//   triangular  N nodes per row, M rows; odd rows shifted by +1/2 along x; rows √3/2 apart.
//   square      N nodes per row, M rows, spacing 1.
//   honeycomb   N nodes per zig-zag row along x, M rows: node i of row j at (i √3/2, 1.5 j + 1/2 if i + j is odd).
//               Neighbours in a row are linked; node i of row j to node i of row j + 1 when i + j is odd.
//   kagome      the triangular lattice N × M without one site in four: in even rows j, the nodes with
//               i - j/2 even. Nodes are numbered row by row over the sites kept.
// Every nearest-neighbour pair is linked once, from the lower id to the higher; links are sorted by (from, to).
//
// A periodic lattice fills its box of whole unit cells (periodicBox) and links the nodes on its upper side to
// those across the boundary. Those links keep the lattice's direction (along +x, or up to the next row), from
// the node at the upper side to the one at the lower: every site has the same links, and the same torsion
// springs, wherever it lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <glm/vec3.hpp>
#include <string>

#include "Network.h"

enum class LatticeKind { Triangular, Square, Honeycomb, Kagome };

// Periodic along x and/or y as asked; the sizes must have passed periodicSizeProblem.
Network makeLattice(LatticeKind kind, size_t perRow, size_t rows, bool periodicX = false, bool periodicY = false);

// The box of whole unit cells the lattice fills: triangular and kagome N x M sqrt(3)/2, square N x M,
// honeycomb N sqrt(3)/2 x 1.5 M; its side along z is 0.
glm::dvec3 latticeBox(LatticeKind kind, size_t perRow, size_t rows);
// Why the lattice cannot be periodic along `axis` (0 x, 1 y) at this size, empty when it can: the count along
// the axis must be whole unit cells, and the box more than twice a link's length, so that the minimum image
// of every link is the link.
std::string periodicSizeProblem(LatticeKind kind, size_t perRow, size_t rows, int axis);

// Bond dilution keeps each link with probability bondP, one draw per link of the full lattice in link order;
// site dilution then keeps each node with probability siteP (one draw per node, from a second stream),
// dropping its links too. The bond draws do not depend on siteP, and a larger bondP keeps a superset of links.
void dilute(Network& net, double bondP, double siteP, uint64_t seed);
