// Mikado networks: the grid's crossings against every pair, and the network they make.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Mikado.h"
#include "ProcessTestSupport.h"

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

Fibre fibre(glm::dvec2 a, glm::dvec2 b) { return {a, b, true, true}; }

// Hand-made fibres in the box [0, 10]^2, every end on a side, merged with a shortest link of 0.05.
TEST(Mikado, minSegmentMergesCloseCrossingsIntoOneNode) {
  const FibreBox box{10.0, 10.0};
  struct Case {
    const char* name;
    std::vector<Fibre> fibres;
    size_t nodes, links;  // after merging
    glm::dvec3 merged;    // a node that must be there
  };
  const Case cases[] = {
      // Three crossings 0.02 apart along each fibre: one node at their mean, each fibre end to it to end.
      {"triangle",
       {fibre({0, 5}, {10, 5}), fibre({5, 0}, {5, 10}), fibre({0.02, 10}, {10, 0.02})},
       6 + 1,
       6,
       {5.0 + 0.02 / 3, 5.0 + 0.02 / 3, 0.0}},
      // Two parallel fibres 0.02 apart crossed by two others: both fibres then run between the same two merged
      // nodes, and the second such link is dropped.
      {"doubled",
       {fibre({0, 5}, {10, 5}), fibre({0, 5.02}, {10, 5.02}), fibre({3, 0}, {3, 10}), fibre({7, 0}, {7, 10})},
       8 + 2,
       3 + 2 + 2 + 2,
       {3.0, 5.01, 0.0}},
      // A crossing 0.01 from a cut end merges into it, and the node stays where the end is, on the side.
      {"atTheSide", {fibre({0, 5}, {10, 5}), fibre({0.01, 0}, {0.01, 10})}, 4 - 1 + 1, 3, {0.0, 5.0, 0.0}},
  };
  for (const Case& c : cases) {
    const std::vector<Crossing> crossings = fibreCrossings(c.fibres, box);
    const Network net = mikadoNetwork(c.fibres, crossings, false, box, 0.05);
    EXPECT_EQ(net.nodes.size(), c.nodes) << c.name;
    EXPECT_EQ(net.links.size(), c.links) << c.name;
    bool found = false;
    for (const glm::dvec3& p : net.nodes) found = found || glm::distance(p, c.merged) < 1e-12;
    EXPECT_TRUE(found) << c.name;
    std::set<std::pair<uint32_t, uint32_t>> pairs;
    for (const Link& l : net.links) {
      EXPECT_GE(glm::length(net.linkVector(l)), 0.05) << c.name;
      EXPECT_TRUE(pairs.emplace(std::min(l.first, l.second), std::max(l.first, l.second)).second) << c.name;
    }
  }
}

// Random networks, finite and periodic, ends kept or not: after merging no link is shorter than D by the minimum
// image, none closes on itself or doubles another, and the nodes lie in the box. A D below every link changes
// nothing at all.
TEST(Mikado, minSegmentLeavesNoShorterLink) {
  struct Case {
    FibreBox box;
    double length, density;
    bool keepEnds;
  };
  // The first: segments down to 8e-5 in the plain network.
  const Case cases[] = {{{20.0, 20.0, true, true}, 4.0, 2.0, false},
                        {{8.0, 5.0}, 1.5, 4.0, true},
                        {{8.0, 5.0}, 1.5, 4.0, false},
                        {{8.0, 6.0, false, true}, 2.0, 4.0, true}};
  for (const Case& c : cases) {
    const std::vector<Fibre> fibres = mikadoFibres(c.box, c.length, c.density, 3);
    const std::vector<Crossing> crossings = fibreCrossings(fibres, c.box);
    const Network plain = mikadoNetwork(fibres, crossings, c.keepEnds, c.box);
    double shortest = INFINITY;
    for (const Link& l : plain.links) shortest = std::min(shortest, glm::length(plain.linkVector(l)));
    const Network same = mikadoNetwork(fibres, crossings, c.keepEnds, c.box, shortest);
    EXPECT_EQ(same.nodes, plain.nodes);
    EXPECT_EQ(same.links, plain.links);
    for (double d : {0.01, 0.1}) {
      const std::string what = std::to_string(c.box.width) + " x " + std::to_string(c.box.height) + " D " +
                               std::to_string(d) + (c.keepEnds ? " ends kept" : "");
      size_t shortBefore = 0;
      for (const Link& l : plain.links) shortBefore += glm::length(plain.linkVector(l)) < d;
      ASSERT_GT(shortBefore, 0u) << what << ": nothing to merge";
      const Network net = mikadoNetwork(fibres, crossings, c.keepEnds, c.box, d);
      EXPECT_EQ(net.box, plain.box);
      // Each merge takes one node and at least one link; a merge that a moved node made is rare.
      EXPECT_LT(net.nodes.size(), plain.nodes.size()) << what;
      EXPECT_GE(net.nodes.size() + 2 * shortBefore, plain.nodes.size()) << what;
      EXPECT_LE(net.links.size() + shortBefore, plain.links.size()) << what;
      std::set<std::pair<uint32_t, uint32_t>> pairs;
      std::vector<bool> linked(net.nodes.size(), false);
      for (const Link& l : net.links) {
        ASSERT_LT(std::max(l.first, l.second), net.nodes.size());
        EXPECT_GE(glm::length(net.linkVector(l)), d) << what;
        EXPECT_TRUE(pairs.emplace(std::min(l.first, l.second), std::max(l.first, l.second)).second) << what;
        linked[l.first] = linked[l.second] = true;
      }
      for (size_t i = 0; i < net.nodes.size(); ++i) {
        const glm::dvec3& p = net.nodes[i];
        EXPECT_TRUE(linked[i]) << what;
        EXPECT_TRUE(p.x >= 0 && p.x <= c.box.width && p.y >= 0 && p.y <= c.box.height) << what;
        EXPECT_TRUE(!c.box.periodicX || p.x < c.box.width) << what;
        EXPECT_TRUE(!c.box.periodicY || p.y < c.box.height) << what;
      }
      // The cut ends that are kept stay on the sides: the grip and the fixed side still hold nodes.
      if (!c.box.periodicX) {
        size_t left = 0, right = 0;
        for (const glm::dvec3& p : net.nodes) left += p.x == 0.0, right += p.x == c.box.width;
        EXPECT_GT(left, 0u) << what;
        EXPECT_GT(right, 0u) << what;
      }
    }
  }
}

using testsupport::RunResult;
using testsupport::TempDir;

RunResult netProgram(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {FLEXON_NET_BIN, "mikado", "--box=6,6", "--length=2", "--density=3", "--periodic=x,y"});
  testsupport::RunOptions options;
  options.waitSeconds = 120;
  return testsupport::run(dir.path, args, options);
}

// The scheme after its first comment, which holds the command.
std::string afterCommand(const std::string& scheme) { return scheme.substr(scheme.find('\n', scheme.find("<!--"))); }

// The real program: --min-segment=0 writes the bytes of no option, a seed gives the same bytes every time, and a
// length that is not one is refused with exit 2 and no file.
TEST(Mikado, minSegmentOnTheCommandLine) {
  TempDir dir("flexon-net-min-segment");
  const RunResult plain = netProgram(dir, {"--seed=2"});
  const RunResult zero = netProgram(dir, {"--seed=2", "--min-segment=0"});
  const RunResult merged = netProgram(dir, {"--seed=2", "--min-segment=0.05"});
  const RunResult again = netProgram(dir, {"--seed=2", "--min-segment=0.05"});
  const RunResult other = netProgram(dir, {"--seed=3", "--min-segment=0.05"});
  for (const RunResult* r : {&plain, &zero, &merged, &again, &other}) ASSERT_EQ(r->code, 0) << r->err;
  EXPECT_EQ(afterCommand(zero.out), afterCommand(plain.out));
  EXPECT_EQ(again.out, merged.out);
  EXPECT_NE(afterCommand(merged.out), afterCommand(plain.out));
  EXPECT_NE(afterCommand(other.out), afterCommand(merged.out));
  EXPECT_NE(merged.out.find("nodes closer than 0.05 along a fibre merged into one"), std::string::npos);

  const std::pair<const char*, const char*> refused[] = {
      {"--min-segment=-0.1", "finite length, 0 (no merging) or more"},
      {"--min-segment=nan", "finite length"},
      {"--min-segment=inf", "finite length"},
      {"--min-segment=7", "merged every link"},
  };
  for (const auto& [option, says] : refused) {
    const RunResult r = netProgram(dir, {option, "-o", "m.xml"});
    EXPECT_EQ(r.code, 2) << option << "\n" << r.err;
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "m.xml")) << option;
  }
}

}  // namespace
