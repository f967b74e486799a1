// The laws' energies against their forces, and the minimiser's rests against hand-solved statics.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <glm/geometric.hpp>
#include <string>
#include <vector>

#include "CaseTable.h"
#include "Constraints/CentralForce.h"
#include "Constraints/SpringForce.h"
#include "Constraints/StrainForce.h"
#include "Constraints/TorsionSpringForce.h"
#include "Constraints/WormLikeChainForce.h"
#include "Minimizer.h"
#include "ModelTestSupport.h"
#include "NodeSystemImpl.h"
#include "Solver.h"
#include "WorkerPool.h"

namespace {

// A node as the laws see it: a position and the force summed on it.
struct PointNode {
  dvec3 position;
  dvec3 force{0.0};
  dvec3 getPosition() const { return position; }
  void applyForce(const dvec3& f) { force += f; }
};

struct GradientCase : testsupport::NamedCase {
  std::vector<dvec3> at;
  std::function<double(const std::vector<dvec3>&)> energy;
  std::function<std::vector<dvec3>(const std::vector<dvec3>&)> forces;
};

const double kB = WormLikeChainLaw::kB;

template <class Law>
GradientCase pairCase(const char* name, const Law& law, dvec3 first, dvec3 second) {
  return {name,
          {first, second},
          [law](const std::vector<dvec3>& p) { return law.energy(p[0], p[1]); },
          [law](const std::vector<dvec3>& p) {
            PointNode a{p[0]}, b{p[1]};
            law.act(a, b);
            return std::vector<dvec3>{a.force, b.force};
          }};
}

GradientCase jointCase(const char* name, const TorsionSpringLaw& law, dvec3 left, dvec3 center, dvec3 right) {
  return {name,
          {left, center, right},
          [law](const std::vector<dvec3>& p) { return law.energy(p[0], p[1], p[2]); },
          [law](const std::vector<dvec3>& p) {
            PointNode l{p[0]}, c{p[1]}, r{p[2]};
            law.act(l, c, r);
            return std::vector<dvec3>{l.force, c.force, r.force};
          }};
}

std::vector<GradientCase> gradientCases() {
  const SpringLaw spring{0, 1, 1.5, 2.0};
  // f0 = kB T / P = 1 at T = 300 K
  const WormLikeChainLaw chain{0, 1, 1.0, 300.0, kB * 300.0, 2.0};
  const TorsionSpringLaw joint{0, 1, 2, 1.3, 1.0};
  const TorsionSpringLaw opened{0, 1, 2, 0.7, 2.5};
  const CentralForce central(dvec3(0.5, -0.5, 1.0), 0.5, 3.0, 1.7);
  return {
      pairCase("springStretched", spring, dvec3(0.1, 0.2, -0.3), dvec3(1.9, 0.7, 0.4)),
      pairCase("springCompressed", spring, dvec3(0.1, 0.2, -0.3), dvec3(0.6, 0.1, 0.0)),
      pairCase("chainStretched", chain, dvec3(0.0, 0.0, 0.0), dvec3(1.2, 0.9, 0.3)),
      pairCase("chainNearContour", chain, dvec3(0.0, 0.0, 0.0), dvec3(2.6, 1.0, 0.0)),
      pairCase("chainCompressed", chain, dvec3(0.0, 0.0, 0.0), dvec3(0.4, -0.3, 0.2)),
      jointCase("joint", joint, dvec3(1.2, 0.3, -0.4), dvec3(0.1, -0.2, 0.3), dvec3(-0.5, 0.9, 0.6)),
      jointCase("jointBeyondRest", opened, dvec3(1.0, 0.1, 0.0), dvec3(0.0, 0.0, 0.0), dvec3(-1.0, 0.4, 0.2)),
      {"centralInsideShell",
       {dvec3(1.5, 0.3, 0.2)},
       [central](const std::vector<dvec3>& p) { return central.energyAt(p[0]); },
       [central](const std::vector<dvec3>& p) {
         return std::vector<dvec3>{central.actsAt(p[0]) ? central.getStiffness() * (central.getCenter() - p[0])
                                                        : dvec3(0.0)};
       }},
  };
}

using EnergyGradient = testsupport::CaseTable<GradientCase>;

// F = -dE/dx by central differences, for every node and axis; and the forces sum to zero where they are internal.
TEST_P(EnergyGradient, forceIsMinusTheEnergyGradient) {
  const GradientCase& c = GetParam();
  const std::vector<dvec3> forces = c.forces(c.at);
  const double h = 1e-6;
  for (size_t node = 0; node < c.at.size(); ++node) {
    for (int axis = 0; axis < 3; ++axis) {
      std::vector<dvec3> plus = c.at, minus = c.at;
      plus[node][axis] += h;
      minus[node][axis] -= h;
      const double gradient = (c.energy(plus) - c.energy(minus)) / (2 * h);
      EXPECT_NEAR(forces[node][axis], -gradient, 1e-7 * std::max(1.0, std::fabs(gradient)))
          << "node " << node << " axis " << axis;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Laws, EnergyGradient, ::testing::ValuesIn(gradientCases()), testsupport::caseName);

// The worm-like chain's energy has no value from its contour length on, where its force is infinite.
TEST(WormLikeChainEnergy, isInfiniteFromTheContourLength) {
  const WormLikeChainLaw chain{0, 1, 1.0, 300.0, kB * 300.0, 0.5};
  EXPECT_TRUE(std::isfinite(chain.energy(dvec3(0.0), dvec3(1.49, 0, 0))));
  EXPECT_FALSE(chain.pastContour(1.49));
  EXPECT_TRUE(std::isinf(chain.energy(dvec3(0.0), dvec3(1.5, 0, 0))));
  EXPECT_TRUE(chain.pastContour(1.5));
  EXPECT_TRUE(chain.pastContour(588.0));
}

std::shared_ptr<NodeSystemImpl> impl(const std::string& scheme) {
  auto system = std::dynamic_pointer_cast<NodeSystemImpl>(model_test::readScheme(scheme));
  EXPECT_TRUE(system);
  return system;
}

// Node 0 fixed, the last node gripped by F along x, linear springs of stiffness k, in a straight line.
std::string chainScheme(int nodes, double k, double force, const std::string& extra = "") {
  std::string s = "<data><nodes default-mass=\"1\">";
  for (int i = 0; i < nodes; ++i) s += "<node>" + std::to_string(i) + " 0 0</node>";
  s += "</nodes><links>";
  for (int i = 0; i + 1 < nodes; ++i) s += "<link>" + std::to_string(i) + " " + std::to_string(i + 1) + "</link>";
  s += "</links><settings><use-extra-nodes>no</use-extra-nodes><spring-stiffness>" + std::to_string(k) +
       "</spring-stiffness>" + extra + "</settings><force value=\"" + std::to_string(force) + " 0 0\"><node>" +
       std::to_string(nodes - 1) + "</node></force><fixed><node>0</node></fixed></data>";
  return s;
}

// The net forces of a fresh evaluation at the nodes' state, found without the minimiser.
std::vector<dvec3> netForces(NodeSystemImpl& system) {
  const size_t n = system.getNumberOfNodes();
  std::vector<double> y(6 * n, 0.0), dydt(6 * n);
  for (size_t i = 0; i < n; ++i) {
    const dvec3 p = system.getNodeRef(i).getPosition();
    y[6 * i] = p.x;
    y[6 * i + 1] = p.y;
    y[6 * i + 2] = p.z;
  }
  derivativeFunction(0.0, y.data(), dydt.data(), &system);
  std::vector<dvec3> f(n);
  for (size_t i = 0; i < n; ++i) f[i] = system.getNodeRef(i).getForce();
  return f;
}

}  // namespace

// A chain of n linear springs pulled by F: each spring stretches by F / k, and every free node is at rest.
TEST(Minimizer, chainOfSpringsStretchesEachByForceOverStiffness) {
  const double k = 2.0, force = 0.5;
  auto system = impl(chainScheme(5, k, force));
  ASSERT_TRUE(system);
  system->getGrip()->setForce(dvec3(force, 0, 0));
  Minimizer minimizer(*system, nullptr, false, dvec3(1, 0, 0));
  // Both off-axis directions stay: the chain is straight and the pull along it.
  EXPECT_EQ(minimizer.unknowns(), 4u);
  const Minimizer::Outcome outcome = minimizer.relax(1e-12, 100, nullptr);
  EXPECT_EQ(outcome.reason, Minimizer::Outcome::Converged);
  for (size_t i = 0; i < 5; ++i)
    EXPECT_NEAR(system->getNodeRef(i).getPosition().x, double(i) * (1.0 + force / k), 1e-12) << "node " << i;
  const auto f = netForces(*system);
  for (size_t i = 1; i < 5; ++i) EXPECT_LT(glm::length(f[i]), 1e-12) << "node " << i;
}

// One worm-like segment pulled by F rests where F / f0 = 1 / (4 (1 - x)^2) - 1/4 + x (Marko-Siggia), found here
// by bisection on [0, 1); a pull near the contour length must not step past it.
TEST(Minimizer, wormLikeSegmentRestsOnMarkoSiggia) {
  for (const double force : {0.1, 1.0, 50.0, 5000.0}) {
    SCOPED_TRACE(force);
    auto system = impl(chainScheme(2, 1.0, force,
                                   "<worm-like>yes</worm-like><absolute-temperature>300</absolute-temperature>"
                                   "<persistance-length>4.1419464e-21</persistance-length>"
                                   "<contour-length-multipler>0.5</contour-length-multipler>"));
    ASSERT_TRUE(system);
    const double f0 = kB * 300 / 4.1419464e-21;
    double low = 0.0, high = 1.0;
    for (int i = 0; i < 200; ++i) {
      const double x = 0.5 * (low + high);
      (0.25 / ((1 - x) * (1 - x)) - 0.25 + x < force / f0 ? low : high) = x;
    }
    Minimizer minimizer(*system, nullptr, false, dvec3(1, 0, 0));
    EXPECT_EQ(minimizer.relax(1e-9 * force, 1000, nullptr).reason, Minimizer::Outcome::Converged);
    EXPECT_NEAR(system->getNodeRef(1).getPosition().x - 1.0, 0.5 * low, 1e-9);
  }
}

// The energy the minimiser follows is that of the forces the dynamics apply, grips and central force included:
// moving each free node along each axis, and the grip's nodes together, changes it by minus the net force.
TEST(Minimizer, energyGradientIsMinusTheNetForces) {
  const std::string scheme =
      "<data><nodes default-mass=\"1\"><node>0 0 0</node><node>1 0.1 0</node><node>2 -0.1 0.2</node>"
      "<node>2.1 1 0</node><node>1 1.2 0.3</node></nodes><links><link>0 1</link><link>1 2</link><link>1 4</link>"
      "<link>4 3</link><link>2 3</link></links><settings><use-extra-nodes>no</use-extra-nodes>"
      "<spring-stiffness>3</spring-stiffness><torsion-stiffness>0.7</torsion-stiffness></settings>"
      "<force value=\"0.4 0.3 -0.2\"><node>2</node><node>3</node></force>"
      "<forces><central center=\"1 1 1\" small-radius=\"0.1\" big-radius=\"1.5\" stiffness=\"0.8\"/></forces>"
      "<fixed><node>0</node></fixed></data>";
  auto system = impl(scheme);
  ASSERT_TRUE(system);
  Minimizer minimizer(*system, nullptr, false, dvec3(0.4, 0.3, -0.2));
  EXPECT_EQ(minimizer.unknowns(), 9u);
  std::vector<dvec3> start;
  for (size_t i = 0; i < system->getNumberOfNodes(); ++i) start.push_back(system->getNodeRef(i).getPosition());
  const auto forcesAt = netForces(*system);
  const auto moveTo = [&](const std::vector<size_t>& nodes, int axis, double by) {
    // node 0 is fixed and stays
    for (size_t i = 1; i < start.size(); ++i) {
      dvec3 p = start[i];
      for (size_t n : nodes)
        if (n == i) p[axis] += by;
      static_cast<Node&>(system->getNodeRef(i)).storeState(p, dvec3(0.0));
    }
  };
  const double h = 1e-6;
  for (const std::vector<size_t>& moved : {std::vector<size_t>{1}, {4}, {2, 3}}) {
    for (int axis = 0; axis < 3; ++axis) {
      moveTo(moved, axis, h);
      const double plus = minimizer.energy();
      moveTo(moved, axis, -h);
      const double minus = minimizer.energy();
      double force = 0.0;
      for (size_t n : moved) force += forcesAt[n][axis];
      EXPECT_NEAR((plus - minus) / (2 * h), -force, 1e-7) << "node " << moved[0] << " axis " << axis;
    }
  }
}

// The refusals: what the minimiser cannot move or has no energy for.
TEST(Minimizer, refusesWhatItCannotMean) {
  auto system = impl(chainScheme(3, 1.0, 1.0));
  ASSERT_TRUE(system);
  EXPECT_EQ(Minimizer::refusal(*system, false), "");
  EXPECT_NE(Minimizer::refusal(*system, true).find("--volumereduce"), std::string::npos);
  auto held = impl(
      "<data><nodes default-mass=\"1\"><node>0 0 0</node><node>1 0 0</node></nodes>"
      "<links><link>0 1</link></links><force value=\"1 0 0\"><node>1</node></force>"
      "<fixed><node>1</node></fixed></data>");
  ASSERT_TRUE(held);
  EXPECT_EQ(Minimizer::refusal(*held, false),
            "node 1 is both fixed and held by a grip, which --rest=minimize cannot move");
}

// A flat lattice pulled in its plane gives the same rest on one thread and on several, bit for bit.
TEST(Minimizer, restIsTheSameForAnyThreadCount) {
  std::string s = "<data><nodes default-mass=\"1\">";
  const int side = 70;
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c)
      s += "<node>" + std::to_string(c + 0.5 * (r % 2)) + " " + std::to_string(0.8660254037844386 * r) + " 0</node>";
  s += "</nodes><links>";
  const auto link = [&](int a, int b) { s += "<link>" + std::to_string(a) + " " + std::to_string(b) + "</link>"; };
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c) {
      const int n = r * side + c;
      if (c + 1 < side) link(n, n + 1);
      if (r + 1 < side) link(n, n + side);
      if (r + 1 < side && r % 2 == 1 && c + 1 < side) link(n, n + side + 1);
      if (r + 1 < side && r % 2 == 0 && c > 0) link(n, n + side - 1);
    }
  s += "</links><settings><use-extra-nodes>no</use-extra-nodes><torsion-stiffness>0.1</torsion-stiffness>"
       "</settings><force value=\"2 0 0\">";
  for (int r = 0; r < side; ++r) s += "<node>" + std::to_string(r * side + side - 1) + "</node>";
  s += "</force><fixed>";
  for (int r = 0; r < side; ++r) s += "<node>" + std::to_string(r * side) + "</node>";
  s += "</fixed></data>";
  std::vector<std::vector<dvec3>> rests;
  for (unsigned threads : {1u, 3u, 8u}) {
    auto system = impl(s);
    ASSERT_TRUE(system);
    WorkerPool pool(threads);
    Minimizer minimizer(*system, &pool, false, dvec3(1, 0, 0));
    // the free nodes and the grip, in the lattice's plane
    EXPECT_EQ(minimizer.unknowns(), 2u * (side * (side - 2) + 1));
    // Straight joints' angles come from an arc cosine near -1, which resolves their forces to about 1e-9.
    EXPECT_EQ(minimizer.relax(1e-7, 100, nullptr).reason, Minimizer::Outcome::Converged);
    rests.emplace_back();
    for (size_t i = 0; i < system->getNumberOfNodes(); ++i) rests.back().push_back(system->getNodeRef(i).getPosition());
  }
  EXPECT_TRUE(rests[0] == rests[1]);
  EXPECT_TRUE(rests[0] == rests[2]);
}
