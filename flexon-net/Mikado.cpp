// Random fibres, their crossings through a cell grid, and the crosslinked network they make.
#include "Mikado.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <unordered_set>

#include "BoxClip.h"
#include "NetRandom.h"

namespace {

double cross(const glm::dvec2& u, const glm::dvec2& v) { return u.x * v.y - u.y * v.x; }

// v's image in [0, side).
double wrapped(double v, double side) {
  double w = v - side * std::floor(v / side);
  if (w < 0.0) w += side;
  return w < side ? w : 0.0;
}

glm::dvec2 inBox(glm::dvec2 p, const FibreBox& box) {
  if (box.periodicX) p.x = wrapped(p.x, box.width);
  if (box.periodicY) p.y = wrapped(p.y, box.height);
  return p;
}

// Cuts the segment c ± h d to the box (Liang-Barsky); an end cut so is put exactly on the side it crossed. A
// periodic axis has no sides to cut at.
Fibre clipped(glm::dvec2 c, glm::dvec2 d, double h, const FibreBox& box) {
  const double lower[2] = {box.periodicX ? -INFINITY : 0.0, box.periodicY ? -INFINITY : 0.0};
  const double upper[2] = {box.periodicX ? INFINITY : box.width, box.periodicY ? INFINITY : box.height};
  BoxCut cut{-h, h};
  clipToBox(c, d, lower, upper, 2, cut);
  const double t0 = cut.t0, t1 = cut.t1;
  const int side0 = cut.side0, side1 = cut.side1;
  Fibre f;
  f.a = c + t0 * d;
  f.b = c + t1 * d;
  const auto onSide = [&](glm::dvec2& p, int side) {
    if (side < 0) return false;
    p[side / 2] = (side & 1) ? upper[side / 2] : lower[side / 2];
    return true;
  };
  f.aCut = onSide(f.a, side0);
  f.bCut = onSide(f.b, side1);
  return f;
}

// q - p by the minimum image along the network's periodic axes, as Network::linkVector takes a link.
glm::dvec3 apart(const Network& net, const glm::dvec3& p, const glm::dvec3& q) {
  glm::dvec3 d = q - p;
  for (int k = 0; k < 3; ++k)
    if (net.periodic[k]) d[k] -= net.box[k] * std::floor(d[k] / net.box[k] + 0.5);
  return d;
}

// Contracts every link shorter than minSegment, round after round, until none is left: a link of a stiffness
// shared by all is far softer in stretch when short than its joints are in bending, and collapses under load.
// A merged node lies at the mean of the nodes it holds (of its cut ends, onSide, if it holds any: they stay on
// the box's side for the grip and the fixed nodes); the means are taken around its first node, by the minimum
// image. Links that merging closes on themselves or doubles (either way round) are dropped, the first kept.
void mergeShortLinks(Network& net, double minSegment, const std::vector<bool>& onSide) {
  const size_t n = net.nodes.size();
  std::vector<uint32_t> parent(n);
  for (size_t i = 0; i < n; ++i) parent[i] = static_cast<uint32_t>(i);
  const auto find = [&](uint32_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  const std::vector<glm::dvec3> original = net.nodes;
  std::vector<glm::dvec3>& at = net.nodes;  // by a merged node's first node: where it lies
  std::vector<glm::dvec3> sum(n);
  std::vector<double> count(n);
  std::vector<bool> pinned(n);
  std::vector<Link> shortOnes;
  for (;;) {
    // The short links by where the nodes lie now, all merged at once: the first round merges each run of nodes
    // closer than minSegment along a fibre; the next ones, links that the moved nodes made short.
    shortOnes.clear();
    for (const Link& l : net.links) {
      const uint32_t a = find(l.first), b = find(l.second);
      if (a != b && glm::length(apart(net, at[a], at[b])) < minSegment) shortOnes.emplace_back(a, b);
    }
    if (shortOnes.empty()) break;
    for (const Link& l : shortOnes) {
      const uint32_t a = find(l.first), b = find(l.second);
      // The first node stays the root, so the merged nodes keep the order they were first met in.
      parent[std::max(a, b)] = std::min(a, b);
    }
    std::fill(sum.begin(), sum.end(), glm::dvec3(0.0));
    std::fill(count.begin(), count.end(), 0.0);
    std::fill(pinned.begin(), pinned.end(), false);
    for (uint32_t i = 0; i < n; ++i)
      if (onSide[i]) pinned[find(i)] = true;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t r = find(i);
      if (pinned[r] && !onSide[i]) continue;
      sum[r] += apart(net, original[r], original[i]);
      count[r] += 1.0;
    }
    for (uint32_t r = 0; r < n; ++r) {
      if (parent[r] != r) continue;
      glm::dvec3 p = original[r] + sum[r] / count[r];
      for (int k = 0; k < 3; ++k)
        if (net.periodic[k]) p[k] = wrapped(p[k], net.box[k]);
      at[r] = p;
    }
  }
  std::vector<uint32_t> newId(n);
  size_t kept = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (parent[i] != i) continue;
    newId[i] = static_cast<uint32_t>(kept);
    at[kept++] = at[i];
  }
  at.resize(kept);
  // Only a link at a merged node can double another: two straight fibres share at most one crossing.
  std::vector<bool> grouped(n, false);
  for (uint32_t i = 0; i < n; ++i)
    if (parent[i] != i) grouped[i] = grouped[find(i)] = true;
  std::unordered_set<uint64_t> seen;
  size_t links = 0;
  for (const Link& l : net.links) {
    const uint32_t a = newId[find(l.first)], b = newId[find(l.second)];
    if (a == b) continue;
    if ((grouped[l.first] || grouped[l.second]) && !seen.insert(uint64_t(std::min(a, b)) << 32 | std::max(a, b)).second)
      continue;
    net.links[links++] = Link(a, b);
  }
  net.links.resize(links);
}

}  // namespace

std::vector<Fibre> mikadoFibres(const FibreBox& box, double length, double density, uint64_t seed) {
  const double width = box.width, height = box.height;
  const size_t count = static_cast<size_t>(std::floor(density * width * height + 0.5));
  NetRandom random(seed);
  std::vector<Fibre> fibres;
  fibres.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    const double x = random.uniform(0.0, width);
    const double y = random.uniform(0.0, height);
    glm::dvec2 d;
    random.direction(d.x, d.y);
    fibres.push_back(clipped(glm::dvec2(x, y), d, length / 2.0, box));
  }
  return fibres;
}

bool segmentsCross(const Fibre& p, const Fibre& q, double& alongP, double& alongQ) {
  const glm::dvec2 dp = p.b - p.a, dq = q.b - q.a;
  const double denominator = cross(dp, dq);
  // Parallel segments: a crossing would need them to overlap, which random fibres never do.
  if (denominator == 0.0) return false;
  const glm::dvec2 w = q.a - p.a;
  // p.a + s dp = q.a + t dq  =>  s = (w x dq) / (dp x dq), t = (w x dp) / (dp x dq)
  alongP = cross(w, dq) / denominator;
  alongQ = cross(w, dp) / denominator;
  return alongP > 0.0 && alongP < 1.0 && alongQ > 0.0 && alongQ < 1.0;
}

std::vector<Crossing> fibreCrossings(const std::vector<Fibre>& fibres, const FibreBox& box) {
  std::vector<Crossing> found;
  if (fibres.empty()) return found;
  double longest = 0.0;
  for (const Fibre& f : fibres) longest = std::max({longest, std::fabs(f.b.x - f.a.x), std::fabs(f.b.y - f.a.y)});
  const double sides[2] = {box.width, box.height};
  const bool periodic[2] = {box.periodicX, box.periodicY};
  // Cells at least a fibre's extent wide, and no more cells than about four per fibre; along a periodic axis
  // a whole number of them fills the box.
  const double cell =
      std::max({longest, std::sqrt(box.width * box.height / static_cast<double>(fibres.size())), 1e-300});
  size_t counts[2];
  double cellSides[2];
  for (int k = 0; k < 2; ++k) {
    if (periodic[k]) {
      counts[k] = std::max<size_t>(1, static_cast<size_t>(std::floor(sides[k] / cell)));
      cellSides[k] = sides[k] / static_cast<double>(counts[k]);
    } else {
      counts[k] = std::max<size_t>(1, static_cast<size_t>(std::ceil(sides[k] / cell)));
      cellSides[k] = cell;
    }
  }
  const size_t nx = counts[0], ny = counts[1];
  // The lower-left corner of a fibre's extent, along a periodic axis its image in the box.
  const auto corner = [&](const Fibre& f, int k) {
    const double low = std::min(f.a[k], f.b[k]);
    return periodic[k] ? wrapped(low, sides[k]) : low;
  };
  const auto cellOf = [&](double v, int k) {
    const double c = std::floor(v / cellSides[k]);
    return c < 0 ? size_t(0) : std::min(counts[k] - 1, static_cast<size_t>(c));
  };
  // The cells next to c along axis k, c among them, each once; across the boundary along a periodic axis.
  const auto around = [&](size_t c, int k, size_t* out) {
    const size_t count = counts[k];
    size_t n = 0;
    if (periodic[k]) {
      for (size_t step : {count - 1, size_t(0), size_t(1)}) {
        const size_t next = (c + step) % count;
        if (std::find(out, out + n, next) == out + n) out[n++] = next;
      }
      return n;
    }
    for (size_t next = c > 0 ? c - 1 : 0; next <= std::min(count - 1, c + 1); ++next) out[n++] = next;
    return n;
  };
  // Each fibre is filed in the cell of its lower-left corner; its partners lie in that cell and the eight around.
  std::vector<size_t> start(nx * ny + 1, 0);
  std::vector<size_t> home(fibres.size());
  for (size_t k = 0; k < fibres.size(); ++k) {
    const Fibre& f = fibres[k];
    home[k] = cellOf(corner(f, 1), 1) * nx + cellOf(corner(f, 0), 0);
    ++start[home[k] + 1];
  }
  for (size_t c = 0; c < nx * ny; ++c) start[c + 1] += start[c];
  std::vector<uint32_t> filed(fibres.size());
  std::vector<size_t> fill(start.begin(), start.end() - 1);
  for (size_t k = 0; k < fibres.size(); ++k) filed[fill[home[k]]++] = static_cast<uint32_t>(k);

  for (size_t k = 0; k < fibres.size(); ++k) {
    const Fibre& f = fibres[k];
    size_t xs[3], ys[3];
    const size_t xn = around(home[k] % nx, 0, xs), yn = around(home[k] / nx, 1, ys);
    for (size_t y = 0; y < yn; ++y) {
      for (size_t x = 0; x < xn; ++x) {
        const size_t c = ys[y] * nx + xs[x];
        for (size_t s = start[c]; s < start[c + 1]; ++s) {
          const uint32_t other = filed[s];
          if (other <= k) continue;
          // Along a periodic axis, the image of the other fibre nearest this one: the only one that can cross
          // it, both being shorter than half the box.
          Fibre image = fibres[other];
          glm::dvec2 shift(0.0);
          for (int a = 0; a < 2; ++a) {
            if (!periodic[a]) continue;
            const double apart = std::min(image.a[a], image.b[a]) - std::min(f.a[a], f.b[a]);
            shift[a] = -sides[a] * std::floor(apart / sides[a] + 0.5);
          }
          image.a += shift;
          image.b += shift;
          double along1 = 0, along2 = 0;
          if (!segmentsCross(f, image, along1, along2)) continue;
          found.push_back({static_cast<uint32_t>(k), other, along1, along2, f.a + along1 * (f.b - f.a), shift});
        }
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const Crossing& l, const Crossing& r) {
    return l.first != r.first ? l.first < r.first : l.second < r.second;
  });
  return found;
}

Network mikadoNetwork(const std::vector<Fibre>& fibres, const std::vector<Crossing>& crossings, bool keepEnds,
                      const FibreBox& box, double minSegment) {
  // The points along each fibre: (where along it, crossing index or an end).
  const uint32_t endA = 0xFFFFFFFEu, endB = 0xFFFFFFFFu;
  std::vector<std::vector<std::pair<double, uint32_t>>> along(fibres.size());
  for (size_t c = 0; c < crossings.size(); ++c) {
    along[crossings[c].first].emplace_back(crossings[c].along1, static_cast<uint32_t>(c));
    along[crossings[c].second].emplace_back(crossings[c].along2, static_cast<uint32_t>(c));
  }
  Network net;
  if (box.periodicX || box.periodicY) {
    net.box = glm::dvec3(box.width, box.height, 0.0);
    net.periodic[0] = box.periodicX;
    net.periodic[1] = box.periodicY;
  }
  // The cut ends, on the box's side.
  std::vector<bool> onSide;
  std::vector<uint32_t> crossingNode(crossings.size(), endB);
  for (size_t k = 0; k < fibres.size(); ++k) {
    auto& points = along[k];
    std::sort(points.begin(), points.end());
    const Fibre& f = fibres[k];
    if (points.empty() && !((f.aCut || keepEnds) && (f.bCut || keepEnds))) continue;
    if (f.aCut || keepEnds) points.insert(points.begin(), {0.0, endA});
    if (f.bCut || keepEnds) points.emplace_back(1.0, endB);
    if (points.size() < 2) continue;
    // Nodes are numbered as they are first met, fibre by fibre from each fibre's end a.
    uint32_t previous = 0;
    for (size_t p = 0; p < points.size(); ++p) {
      const uint32_t what = points[p].second;
      uint32_t node;
      if (what == endA || what == endB) {
        node = static_cast<uint32_t>(net.nodes.size());
        const glm::dvec2 at = inBox(what == endA ? f.a : f.b, box);
        net.nodes.emplace_back(at.x, at.y, 0.0);
        onSide.push_back(what == endA ? f.aCut : f.bCut);
      } else {
        if (crossingNode[what] == endB) {
          crossingNode[what] = static_cast<uint32_t>(net.nodes.size());
          const glm::dvec2 at = inBox(crossings[what].at, box);
          net.nodes.emplace_back(at.x, at.y, 0.0);
          onSide.push_back(false);
        }
        node = crossingNode[what];
      }
      // Along the fibre, so that the torsion springs where a link arrives and the next leaves bend the fibre.
      if (p > 0) net.links.emplace_back(previous, node);
      previous = node;
    }
  }
  if (minSegment > 0.0) mergeShortLinks(net, minSegment, onSide);
  // A crossing whose two fibres both end there holds no link, nor a node whose links merging closed.
  std::vector<bool> linked(net.nodes.size(), false);
  for (const Link& l : net.links) linked[l.first] = linked[l.second] = true;
  keepNodes(net, linked);
  return net;
}

double expectedCrossings(double width, double height, double length, double density) {
  const double n = std::floor(density * width * height + 0.5);
  // Two fibres of length l, uniform in area A, cross with probability 2 l^2 / (pi A); a fibre is at most the
  // box's diagonal long once cut.
  const double l = std::min(length, std::sqrt(width * width + height * height));
  const double pairs = n * (n - 1.0) / 2.0;
  return std::min(pairs, pairs * 2.0 * l * l / (M_PI * width * height));
}
