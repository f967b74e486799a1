// Mikado networks: random straight fibres in a 2D box, crosslinked at every crossing.
//
// Fibre centres are uniform in the box [0, W] x [0, H] and their directions uniform in angle. A fibre is cut
// where it leaves the box; an end cut so lies on the box's side and becomes a node, which a grip or a fixed
// side can hold. Every crossing of two fibres is a node, and each fibre is linked between consecutive nodes
// along it, each link pointing from the fibre's end a towards its end b. A free end (one inside the box) is dangling:
// the piece from it to the first crossing carries no load and is dropped, unless the ends are kept. Parallel fibres and
// fibres that only touch never cross.
//
// Along a periodic axis the box has no sides: a fibre leaving it continues from the other side, fibres cross
// across the boundary too, and the nodes lie at their images inside the box. A fibre there must be shorter than
// half the box, so that no two fibres cross twice and every link's minimum image is the link itself.
//
// Crossings can lie arbitrarily close along a fibre. With a shortest segment D > 0, every link shorter than D (by
// the minimum image) is contracted: its two nodes become one, at the mean of the crossings and ends it holds (at the
// mean of its cut ends if it holds any, so that it stays on the box's side), and this is repeated until no link is
// shorter than D. A crossing node lies on two fibres, so one node can join several. Links that merging turns into
// self-links, or into a second link between the same two nodes (either way round), are dropped; the first is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <glm/vec2.hpp>
#include <vector>

#include "Network.h"

struct Fibre {
  glm::dvec2 a, b;
  // The end was cut by the box and lies on its side.
  bool aCut = false, bCut = false;
};

struct Crossing {
  uint32_t first, second;  // fibre indices, first < second
  double along1, along2;   // where it lies along each fibre, 0 at a and 1 at b
  glm::dvec2 at;           // first.a + along1 (first.b - first.a), before it is put in the box
  glm::dvec2 shift;        // the image of the second fibre that crosses the first: second + shift
};

// The box [0, width] x [0, height], and its periodic axes.
struct FibreBox {
  double width = 0.0, height = 0.0;
  bool periodicX = false, periodicY = false;
};

// round(density W H) fibres of the given length, drawn in order: centre x, centre y, direction. They are cut
// at the box's sides, and kept whole (reaching out of the box) along its periodic axes.
std::vector<Fibre> mikadoFibres(const FibreBox& box, double length, double density, uint64_t seed);
// Where segments p and q cross, strictly inside both; false when they do not (or are parallel).
bool segmentsCross(const Fibre& p, const Fibre& q, double& alongP, double& alongQ);
// Every crossing, sorted by (first, second); found through a grid of cells at least a fibre long.
std::vector<Crossing> fibreCrossings(const std::vector<Fibre>& fibres, const FibreBox& box);
// The network of the crossings (and the cut ends, and the free ends when keepEnds); nodes without links dropped.
// Its nodes lie in the box, along a periodic axis at their images in it. minSegment > 0 merges nodes until no link
// is shorter than it; the merged nodes are numbered in the order of the first node each holds.
Network mikadoNetwork(const std::vector<Fibre>& fibres, const std::vector<Crossing>& crossings, bool keepEnds,
                      const FibreBox& box, double minSegment = 0.0);
// How many crossings round(density W H) fibres are expected to make, for a refusal before any is drawn.
double expectedCrossings(double width, double height, double length, double density);
