// Delaunay and Voronoi networks of random points in the square [0, s]^2 or the cube [0, s]^3 (CGAL).
//
// The Delaunay network links every pair of points that share a Delaunay edge. The Voronoi network is the
// tessellation's edges: its nodes are the Voronoi vertices (the circumcentres of the Delaunay triangles or
// tetrahedra) inside the box, linked along every Voronoi edge; an edge, or an unbounded ray, that leaves the
// box is cut there and ends in a node on the box's side. Points in degenerate position (four on a circle)
// have more than one Delaunay tessellation; random points are never so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <glm/vec3.hpp>
#include <vector>

#include "Network.h"

// n points uniform in [0, scale)^dim, drawn coordinate by coordinate, point by point.
std::vector<glm::dvec3> randomPoints(size_t count, int dim, double scale, uint64_t seed);
Network delaunayNetwork(const std::vector<glm::dvec3>& points, int dim);
Network voronoiNetwork(const std::vector<glm::dvec3>& points, int dim, double scale);
