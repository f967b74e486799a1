// Delaunay triangulations and tetrahedralisations by CGAL, and the Voronoi edges of their duals cut to the box.
#include "Tessellation.h"

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_triangulation_3.h>
#include <CGAL/Delaunay_triangulation_cell_base_3.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_cell_base_with_info_3.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <glm/geometric.hpp>
#include <limits>
#include <map>
#include <utility>

#include "BoxClip.h"
#include "NetRandom.h"

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
// Every vertex knows its point's id, every face or cell the id of its Voronoi vertex.
using Vb2 = CGAL::Triangulation_vertex_base_with_info_2<uint32_t, Kernel>;
using Fb2 = CGAL::Triangulation_face_base_with_info_2<uint32_t, Kernel>;
using Delaunay2 = CGAL::Delaunay_triangulation_2<Kernel, CGAL::Triangulation_data_structure_2<Vb2, Fb2>>;
using Vb3 = CGAL::Triangulation_vertex_base_with_info_3<uint32_t, Kernel>;
using Cb3 =
    CGAL::Triangulation_cell_base_with_info_3<uint32_t, Kernel, CGAL::Delaunay_triangulation_cell_base_3<Kernel>>;
using Delaunay3 = CGAL::Delaunay_triangulation_3<Kernel, CGAL::Triangulation_data_structure_3<Vb3, Cb3>>;

const uint32_t kNone = std::numeric_limits<uint32_t>::max();

Link ordered(uint32_t a, uint32_t b) { return Link(std::min(a, b), std::max(a, b)); }

void sortLinks(Network& net) {
  std::sort(net.links.begin(), net.links.end());
  net.links.erase(std::unique(net.links.begin(), net.links.end()), net.links.end());
}

bool finite(const glm::dvec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The circumcentre of a triangle (z ignored) or tetrahedron, from its corners in ascending id order, so that
// its bits do not depend on how CGAL stores the cell; not finite when the corners are degenerate.
glm::dvec3 circumcentre(const std::vector<glm::dvec3>& p, std::array<uint32_t, 4> ids, int dim) {
  std::sort(ids.begin(), ids.begin() + dim + 1);
  const glm::dvec3 a = p[ids[0]];
  if (dim == 2) {
    const glm::dvec3 b = p[ids[1]] - a, c = p[ids[2]] - a;
    // u = (c_y |b|^2 - b_y |c|^2, b_x |c|^2 - c_x |b|^2) / (2 (b x c))
    const double d = 2.0 * (b.x * c.y - b.y * c.x);
    const double bb = b.x * b.x + b.y * b.y, cc = c.x * c.x + c.y * c.y;
    return glm::dvec3(a.x + (c.y * bb - b.y * cc) / d, a.y + (b.x * cc - c.x * bb) / d, 0.0);
  }
  const glm::dvec3 u = p[ids[1]] - a, v = p[ids[2]] - a, w = p[ids[3]] - a;
  // centre = a + (|u|^2 (v x w) + |v|^2 (w x u) + |w|^2 (u x v)) / (2 u . (v x w))
  const glm::dvec3 vw = glm::cross(v, w), wu = glm::cross(w, u), uv = glm::cross(u, v);
  const double d = 2.0 * glm::dot(u, vw);
  return a + (glm::dot(u, u) * vw + glm::dot(v, v) * wu + glm::dot(w, w) * uv) / d;
}

// The Voronoi network under construction: its vertices, and the ends of edges cut on the box's sides.
class VoronoiBuilder {
 public:
  VoronoiBuilder(int a_dim, double a_scale) : dim(a_dim), scale(a_scale) {}

  // Registers a Voronoi vertex; kNone when the cell is degenerate and has none.
  uint32_t vertex(const glm::dvec3& c) {
    if (!finite(c)) return kNone;
    centres.push_back(c);
    return static_cast<uint32_t>(centres.size() - 1);
  }
  const glm::dvec3& centre(uint32_t v) const { return centres[v]; }

  // Links the part inside the box of the edge from vertex `from` to vertex `to` (kNone: a ray along `d`).
  void edge(uint32_t from, uint32_t to, glm::dvec3 d) {
    // An edge runs from its lower vertex to its higher, so that where it is cut does not depend on which of
    // its cells CGAL names first.
    if (to != kNone && to < from) std::swap(from, to);
    const glm::dvec3 start = centres[from];
    // A ray ends far beyond the box; an edge at its other vertex, t = 1.
    double tEnd = 1.0;
    if (to == kNone)
      tEnd = 4.0 * scale + 2.0 * glm::length(start);
    else
      d = centres[to] - start;
    // Liang-Barsky: the parameters where start + t d enters and leaves each slab 0 <= x_k <= scale.
    const double lower[3] = {0.0, 0.0, 0.0}, upper[3] = {scale, scale, scale};
    BoxCut cut{0.0, tEnd};
    if (!clipToBox(start, d, lower, upper, dim, cut)) return;
    const double t0 = cut.t0, t1 = cut.t1;
    const int side0 = cut.side0, side1 = cut.side1;
    if (!(t0 < t1)) return;
    if (side1 < 0 && to == kNone) return;  // a ray that never leaves the box cannot be: the box is finite
    const uint32_t a = side0 < 0 ? inside(from) : onSide(start + t0 * d, side0);
    const uint32_t b = side1 < 0 ? inside(to) : onSide(start + t1 * d, side1);
    if (a != b) links.push_back(ordered(a, b));
  }

  Network finish() {
    Network net;
    net.dim = dim;
    // The vertices inside first, in the order of their cells, then the cut ends in the order they were made.
    std::vector<uint32_t> id(nodes.size(), kNone);
    uint32_t next = 0;
    for (uint32_t node : nodeOfVertex)
      if (node != kNone) id[node] = next++;
    for (size_t k = 0; k < nodes.size(); ++k)
      if (isCut[k]) id[k] = next++;
    net.nodes.resize(nodes.size());
    for (size_t k = 0; k < nodes.size(); ++k) net.nodes[id[k]] = nodes[k];
    for (const Link& l : links) net.links.push_back(ordered(id[l.first], id[l.second]));
    sortLinks(net);
    return net;
  }

 private:
  uint32_t inside(uint32_t v) {
    if (nodeOfVertex.size() < centres.size()) nodeOfVertex.resize(centres.size(), kNone);
    if (nodeOfVertex[v] == kNone) {
      nodeOfVertex[v] = static_cast<uint32_t>(nodes.size());
      nodes.push_back(centres[v]);
      isCut.push_back(false);
    }
    return nodeOfVertex[v];
  }
  uint32_t onSide(glm::dvec3 p, int side) {
    p[side / 2] = (side & 1) ? scale : 0.0;
    nodes.push_back(p);
    isCut.push_back(true);
    return static_cast<uint32_t>(nodes.size() - 1);
  }

  int dim;
  double scale;
  std::vector<glm::dvec3> centres;
  std::vector<uint32_t> nodeOfVertex;
  std::vector<glm::dvec3> nodes;
  std::vector<bool> isCut;
  std::vector<Link> links;
};

template <class Point, class Triangulation>
void insertPoints(Triangulation& dt, const std::vector<glm::dvec3>& points) {
  std::vector<std::pair<Point, uint32_t>> input;
  input.reserve(points.size());
  for (size_t k = 0; k < points.size(); ++k) {
    if constexpr (std::is_same_v<Point, Kernel::Point_2>)
      input.emplace_back(Point(points[k].x, points[k].y), static_cast<uint32_t>(k));
    else
      input.emplace_back(Point(points[k].x, points[k].y, points[k].z), static_cast<uint32_t>(k));
  }
  dt.insert(input.begin(), input.end());
}

Network voronoi2(const std::vector<glm::dvec3>& points, double scale) {
  Delaunay2 dt;
  insertPoints<Kernel::Point_2>(dt, points);
  VoronoiBuilder builder(2, scale);
  // Faces and edges in the order of their sorted corner ids, so that nothing depends on CGAL's storage.
  std::vector<std::pair<std::array<uint32_t, 4>, Delaunay2::Face_handle>> faces;
  for (auto f = dt.finite_faces_begin(); f != dt.finite_faces_end(); ++f) {
    std::array<uint32_t, 4> key{f->vertex(0)->info(), f->vertex(1)->info(), f->vertex(2)->info(), 0};
    std::sort(key.begin(), key.begin() + 3);
    faces.emplace_back(key, f);
  }
  std::sort(faces.begin(), faces.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  for (auto& [key, f] : faces) f->info() = builder.vertex(circumcentre(points, key, 2));
  std::vector<std::pair<Link, Delaunay2::Edge>> edges;
  for (auto e = dt.finite_edges_begin(); e != dt.finite_edges_end(); ++e) {
    const auto f = e->first;
    edges.emplace_back(ordered(f->vertex(f->cw(e->second))->info(), f->vertex(f->ccw(e->second))->info()), *e);
  }
  std::sort(edges.begin(), edges.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  for (const auto& [ends, e] : edges) {
    Delaunay2::Face_handle f = e.first, g = e.first->neighbor(e.second);
    if (dt.is_infinite(f)) std::swap(f, g);
    if (f->info() == kNone) continue;
    if (!dt.is_infinite(g)) {
      if (g->info() != kNone) builder.edge(f->info(), g->info(), glm::dvec3());
      continue;
    }
    // A hull edge: the ray from the finite face's centre perpendicular to the edge, away from the face.
    const glm::dvec3 p = points[ends.first], q = points[ends.second];
    glm::dvec3 normal(-(q.y - p.y), q.x - p.x, 0.0);
    uint32_t third = 0;
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = f->vertex(k)->info();
      if (v != ends.first && v != ends.second) third = v;
    }
    if (glm::dot(normal, points[third] - p) > 0.0) normal = -normal;
    builder.edge(f->info(), kNone, normal);
  }
  return builder.finish();
}

Network voronoi3(const std::vector<glm::dvec3>& points, double scale) {
  Delaunay3 dt;
  insertPoints<Kernel::Point_3>(dt, points);
  VoronoiBuilder builder(3, scale);
  std::vector<std::pair<std::array<uint32_t, 4>, Delaunay3::Cell_handle>> cells;
  for (auto c = dt.finite_cells_begin(); c != dt.finite_cells_end(); ++c) {
    std::array<uint32_t, 4> key{c->vertex(0)->info(), c->vertex(1)->info(), c->vertex(2)->info(), c->vertex(3)->info()};
    std::sort(key.begin(), key.end());
    cells.emplace_back(key, c);
  }
  std::sort(cells.begin(), cells.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  for (auto& [key, c] : cells) c->info() = builder.vertex(circumcentre(points, key, 3));
  std::vector<std::pair<std::array<uint32_t, 3>, Delaunay3::Facet>> facets;
  for (auto f = dt.finite_facets_begin(); f != dt.finite_facets_end(); ++f) {
    std::array<uint32_t, 3> key;
    for (int k = 0, n = 0; k < 4; ++k)
      if (k != f->second) key[n++] = f->first->vertex(k)->info();
    std::sort(key.begin(), key.end());
    facets.emplace_back(key, *f);
  }
  std::sort(facets.begin(), facets.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  for (const auto& [key, f] : facets) {
    Delaunay3::Cell_handle c = f.first, d = f.first->neighbor(f.second);
    if (dt.is_infinite(c)) std::swap(c, d);
    if (c->info() == kNone) continue;
    if (!dt.is_infinite(d)) {
      if (d->info() != kNone) builder.edge(c->info(), d->info(), glm::dvec3());
      continue;
    }
    // A hull facet: the ray from the finite cell's centre along the facet's normal, away from the cell.
    const glm::dvec3 p = points[key[0]];
    glm::dvec3 normal = glm::cross(points[key[1]] - p, points[key[2]] - p);
    uint32_t fourth = 0;
    for (int k = 0; k < 4; ++k) {
      const uint32_t v = c->vertex(k)->info();
      if (v != key[0] && v != key[1] && v != key[2]) fourth = v;
    }
    if (glm::dot(normal, points[fourth] - p) > 0.0) normal = -normal;
    builder.edge(c->info(), kNone, normal);
  }
  return builder.finish();
}

}  // namespace

std::vector<glm::dvec3> randomPoints(size_t count, int dim, double scale, uint64_t seed) {
  NetRandom random(seed);
  std::vector<glm::dvec3> points(count, glm::dvec3(0.0));
  for (glm::dvec3& p : points)
    for (int k = 0; k < dim; ++k) p[k] = scale * random.uniform();
  return points;
}

Network delaunayNetwork(const std::vector<glm::dvec3>& points, int dim) {
  Network net;
  net.dim = dim;
  net.nodes = points;
  if (dim == 2) {
    Delaunay2 dt;
    insertPoints<Kernel::Point_2>(dt, points);
    for (auto e = dt.finite_edges_begin(); e != dt.finite_edges_end(); ++e) {
      const auto f = e->first;
      net.links.push_back(ordered(f->vertex(f->cw(e->second))->info(), f->vertex(f->ccw(e->second))->info()));
    }
  } else {
    Delaunay3 dt;
    insertPoints<Kernel::Point_3>(dt, points);
    for (auto e = dt.finite_edges_begin(); e != dt.finite_edges_end(); ++e)
      net.links.push_back(ordered(e->first->vertex(e->second)->info(), e->first->vertex(e->third)->info()));
  }
  sortLinks(net);
  return net;
}

Network voronoiNetwork(const std::vector<glm::dvec3>& points, int dim, double scale) {
  return dim == 2 ? voronoi2(points, scale) : voronoi3(points, scale);
}
