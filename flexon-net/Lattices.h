// Regular lattices in the xy plane, nodes numbered row by row, bond length 1:
//   triangular  N nodes per row, M rows; odd rows shifted by +1/2 along x; rows √3/2 apart.
//   square      N nodes per row, M rows, spacing 1.
//   honeycomb   N nodes per zig-zag row along x, M rows: node i of row j at (i √3/2, 1.5 j + 1/2 if i + j is odd).
//               Neighbours in a row are linked; node i of row j to node i of row j + 1 when i + j is odd.
//   kagome      the triangular lattice N × M without one site in four: in even rows j, the nodes with
//               i - j/2 even. Nodes are numbered row by row over the sites kept.
// Every nearest-neighbour pair is linked once, from the lower id to the higher; links are sorted by (from, to).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Network.h"

enum class LatticeKind { Triangular, Square, Honeycomb, Kagome };

Network makeLattice(LatticeKind kind, size_t perRow, size_t rows);

// Bond dilution keeps each link with probability bondP, one draw per link of the full lattice in link order;
// site dilution then keeps each node with probability siteP (one draw per node, from a second stream),
// dropping its links too. The bond draws do not depend on siteP, and a larger bondP keeps a superset of links.
void dilute(Network& net, double bondP, double siteP, uint64_t seed);
