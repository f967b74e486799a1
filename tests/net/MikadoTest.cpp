// Mikado networks: the grid's crossings against every pair, and the network they make.
#include <gtest/gtest.h>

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
    const std::vector<Fibre> fibres = mikadoFibres(8.0, 5.0, 1.5, 4.0, seed);
    ASSERT_EQ(fibres.size(), 160u);
    std::set<std::pair<uint32_t, uint32_t>> expected, found;
    for (uint32_t i = 0; i < fibres.size(); ++i)
      for (uint32_t j = i + 1; j < fibres.size(); ++j)
        if (properlyCross(fibres[i], fibres[j])) expected.emplace(i, j);
    for (const Crossing& c : fibreCrossings(fibres, 8.0, 5.0)) {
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
  for (const Fibre& f : mikadoFibres(4.0, 3.0, 2.5, 3.0, 5)) {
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
  const std::vector<Fibre> fibres = mikadoFibres(6.0, 6.0, 2.0, 2.0, 11);
  const std::vector<Crossing> crossings = fibreCrossings(fibres, 6.0, 6.0);
  const Network kept = mikadoNetwork(fibres, crossings, true);
  EXPECT_EQ(kept.nodes.size(), crossings.size() + 2 * fibres.size());
  EXPECT_EQ(kept.links.size(), 2 * crossings.size() + fibres.size());
  // Without them, each fibre loses the link to every free end it has a crossing next to.
  const Network dropped = mikadoNetwork(fibres, crossings, false);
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

}  // namespace
