// Mikado networks: the grid's crossings against every pair, and the network they make.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <map>
#include <set>
#include <utility>

#include "Mikado.h"

namespace {

double orient(const glm::dvec2& a, const glm::dvec2& b, const glm::dvec2& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Two segments cross when each one's ends lie on opposite sides of the other.
bool properlyCross(const Fibre& p, const Fibre& q) {
  return orient(p.a, p.b, q.a) * orient(p.a, p.b, q.b) < 0 && orient(q.a, q.b, p.a) * orient(q.a, q.b, p.b) < 0;
}

TEST(Mikado, crossingsMatchBruteForceOverAllPairs) {
  for (uint64_t seed : {1, 2, 3}) {
    const std::vector<Fibre> fibres = mikadoFibres({8.0, 5.0}, 1.5, 4.0, seed);
    ASSERT_EQ(fibres.size(), 160u);
    std::set<std::pair<uint32_t, uint32_t>> expected, found;
    for (uint32_t i = 0; i < fibres.size(); ++i)
      for (uint32_t j = i + 1; j < fibres.size(); ++j)
        if (properlyCross(fibres[i], fibres[j])) expected.emplace(i, j);
    for (const Crossing& c : fibreCrossings(fibres, {8.0, 5.0})) {
      EXPECT_TRUE(found.emplace(c.first, c.second).second) << "twice: " << c.first << " " << c.second;
      // The crossing lies on both fibres.
      const Fibre& q = fibres[c.second];
      const glm::dvec2 onSecond = q.a + c.along2 * (q.b - q.a);
      EXPECT_NEAR(onSecond.x, c.at.x, 1e-9);
      EXPECT_NEAR(onSecond.y, c.at.y, 1e-9);
    }
    EXPECT_GT(expected.size(), 100u);
    EXPECT_EQ(found, expected) << "seed " << seed;
  }
}

TEST(Mikado, fibresAreCutToTheBoxWithTheirCutEndsOnItsSides) {
  for (const Fibre& f : mikadoFibres({4.0, 3.0}, 2.5, 3.0, 5)) {
    for (const auto& [end, cut] : {std::make_pair(f.a, f.aCut), std::make_pair(f.b, f.bCut)}) {
      EXPECT_TRUE(end.x >= 0 && end.x <= 4 && end.y >= 0 && end.y <= 3);
      const bool onSide = end.x == 0 || end.x == 4 || end.y == 0 || end.y == 3;
      EXPECT_EQ(onSide, cut);
    }
  }
}

// With the ends kept, fibre f holds c_f crossings and 2 ends, so c_f + 1 links: in all 2 C + F links and
// C + 2 F nodes.
TEST(Mikado, keptEndsGiveExactCounts) {
  const std::vector<Fibre> fibres = mikadoFibres({6.0, 6.0}, 2.0, 2.0, 11);
  const std::vector<Crossing> crossings = fibreCrossings(fibres, {6.0, 6.0});
  const Network kept = mikadoNetwork(fibres, crossings, true, {6.0, 6.0});
  EXPECT_EQ(kept.nodes.size(), crossings.size() + 2 * fibres.size());
  EXPECT_EQ(kept.links.size(), 2 * crossings.size() + fibres.size());
  // Without them, each fibre loses the link to every free end it has a crossing next to.
  const Network dropped = mikadoNetwork(fibres, crossings, false, {6.0, 6.0});
  std::vector<size_t> along(fibres.size(), 0);
  for (const Crossing& c : crossings) ++along[c.first], ++along[c.second];
  size_t links = 0;
  for (size_t k = 0; k < fibres.size(); ++k) {
    const size_t points = along[k] + fibres[k].aCut + fibres[k].bCut;
    if (points >= 2) links += points - 1;
  }
  EXPECT_EQ(dropped.links.size(), links);
  EXPECT_LT(dropped.nodes.size(), kept.nodes.size());
}

Fibre shifted(Fibre f, const glm::dvec2& by) {
  f.a += by;
  f.b += by;
  return f;
}

// Periodic boxes: every pair of fibres is tried in each of the nine images of the second, and the crossings found
// across the boundary are the brute force's, each once, with its image. Small boxes hold one or two cells along
// an axis, whose neighbours across the boundary are the cell itself or one cell twice.
TEST(Mikado, periodicCrossingsMatchBruteForceOverEveryImage) {
  const FibreBox boxes[] = {{8.0, 5.0, true, true}, {8.0, 5.0, true, false}, {3.0, 3.2, true, true}};
  for (const FibreBox& box : boxes) {
    for (uint64_t seed : {1, 2, 3}) {
      const std::vector<Fibre> fibres = mikadoFibres(box, 1.4, 4.0, seed);
      std::map<std::pair<uint32_t, uint32_t>, glm::dvec2> expected;
      for (const Fibre& f : fibres) {
        // Cut only where the box has sides; whole where it has none.
        for (const auto& [end, cut] : {std::make_pair(f.a, f.aCut), std::make_pair(f.b, f.bCut)}) {
          if (!cut) continue;
          const bool onSide = (!box.periodicX && (end.x == 0 || end.x == box.width)) ||
                              (!box.periodicY && (end.y == 0 || end.y == box.height));
          EXPECT_TRUE(onSide) << end.x << " " << end.y;
        }
        if (!f.aCut && !f.bCut) {
          EXPECT_NEAR(glm::distance(f.a, f.b), 1.4, 1e-12);
        }
      }
      for (uint32_t i = 0; i < fibres.size(); ++i)
        for (uint32_t j = i + 1; j < fibres.size(); ++j)
          for (int sx = -1; sx <= 1; ++sx)
            for (int sy = -1; sy <= 1; ++sy) {
              if ((sx && !box.periodicX) || (sy && !box.periodicY)) continue;
              const glm::dvec2 by(sx * box.width, sy * box.height);
              if (!properlyCross(fibres[i], shifted(fibres[j], by))) continue;
              EXPECT_TRUE(expected.emplace(std::make_pair(i, j), by).second) << "two images cross: " << i << " " << j;
            }
      std::map<std::pair<uint32_t, uint32_t>, glm::dvec2> found;
      size_t across = 0;
      for (const Crossing& c : fibreCrossings(fibres, box)) {
        EXPECT_TRUE(found.emplace(std::make_pair(c.first, c.second), c.shift).second)
            << "twice: " << c.first << " " << c.second;
        const Fibre q = shifted(fibres[c.second], c.shift);
        EXPECT_NEAR(glm::distance(q.a + c.along2 * (q.b - q.a), c.at), 0.0, 1e-9);
        across += c.shift != glm::dvec2(0.0);
      }
      EXPECT_GT(across, 0u) << "no crossing across the boundary to check";
      EXPECT_EQ(found, expected) << box.width << " x " << box.height << " seed " << seed;
    }
  }
}

// A periodic network keeps every fibre whole, so with the ends kept the counts of the finite box hold exactly:
// C + 2 F nodes and 2 C + F links. Its nodes lie in the box, and every link, by the minimum image, is a piece of
// one fibre: no longer than a fibre and shorter than half the box.
TEST(Mikado, periodicNetworkLiesInTheBoxWithLinksAlongTheFibres) {
  const FibreBox box{6.0, 5.0, true, true};
  const std::vector<Fibre> fibres = mikadoFibres(box, 2.0, 2.0, 11);
  const std::vector<Crossing> crossings = fibreCrossings(fibres, box);
  const Network kept = mikadoNetwork(fibres, crossings, true, box);
  EXPECT_EQ(kept.nodes.size(), crossings.size() + 2 * fibres.size());
  EXPECT_EQ(kept.links.size(), 2 * crossings.size() + fibres.size());
  for (const Network& net : {kept, mikadoNetwork(fibres, crossings, false, box)}) {
    EXPECT_EQ(net.box, glm::dvec3(6.0, 5.0, 0.0));
    EXPECT_TRUE(net.periodic[0] && net.periodic[1] && !net.periodic[2]);
    for (const glm::dvec3& p : net.nodes) EXPECT_TRUE(p.x >= 0 && p.x < 6 && p.y >= 0 && p.y < 5) << p.x << " " << p.y;
    double total = 0.0;
    for (const Link& l : net.links) {
      const double length = glm::length(net.linkVector(l));
      EXPECT_GT(length, 0.0);
      EXPECT_LE(length, 2.0 + 1e-12);
      total += length;
    }
    // With the ends kept, the links make up every fibre's whole length.
    if (net.nodes.size() == kept.nodes.size()) {
      EXPECT_NEAR(total, 2.0 * static_cast<double>(fibres.size()), 1e-9);
    }
  }
}

}  // namespace
