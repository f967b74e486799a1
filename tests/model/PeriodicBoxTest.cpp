// The periodic box: nearest images, the laws across the boundary, and the stress of sheared networks against
// elasticity's answers.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <string>
#include <vector>

#include "BoxFile.h"
#include "Minimizer.h"
#include "ModelTestSupport.h"
#include "NodeSystemImpl.h"
#include "PeriodicBox.h"
#include "PeriodicLattice.h"
#include "WorkerPool.h"

namespace {

PeriodicBox box2d(double lx, double ly, double xy = 0.0) {
  PeriodicBox box;
  box.size = dvec3(lx, ly, 0.0);
  box.tilt = dvec3(xy, 0.0, 0.0);
  box.periodic = {true, true, false};
  return box;
}

TEST(PeriodicBox, nearestImages) {
  struct Case {
    PeriodicBox box;
    dvec3 d;
    dvec3 image;
  };
  PeriodicBox xOnly = box2d(10, 10);
  xOnly.periodic = {true, false, false};
  const Case cases[] = {
      {box2d(10, 10), dvec3(9.6, 0, 0), dvec3(-0.4, 0, 0)},
      {box2d(10, 10), dvec3(-9.6, 9.5, 0), dvec3(0.4, -0.5, 0)},
      {box2d(10, 10), dvec3(0.3, 0.2, 7.0), dvec3(0.3, 0.2, 7.0)},
      {xOnly, dvec3(9.6, 9.5, 0), dvec3(-0.4, 9.5, 0)},
      // the tilted cell's image across y carries the tilt along x
      {box2d(10, 10, 4.0), dvec3(4.2, 9.9, 0), dvec3(0.2, -0.1, 0)},
      // rounding the fractional coordinates gives (-1.5, -0.1); the neighbouring cell holds the nearest image
      {box2d(10, 10, 5.0), dvec3(8.5, 9.9, 0), dvec3(3.5, -0.1, 0)},
  };
  for (const Case& c : cases) {
    const dvec3 image = c.box.minimumImage(c.d);
    EXPECT_NEAR(glm::length(image - c.image), 0.0, 1e-12) << c.d.x << " " << c.d.y;
  }
  EXPECT_NEAR(box2d(10, 8).width(0), 10.0, 1e-12);
  EXPECT_NEAR(box2d(10, 8, 6.0).width(0), 10.0 * 8.0 / std::hypot(6.0, 8.0), 1e-12);
  EXPECT_NEAR(box2d(10, 8, 6.0).measure(), 80.0, 1e-12);
}

TEST(PeriodicBox, readsItsAttributesAndRefusesWhatMakesNoBox) {
  struct Case {
    const char *size, *tilt, *periodic;
    const char* why;
  };
  const Case refused[] = {
      {"1 2", "", "x", "needs three numbers"},
      {"1 2 3 4", "", "x", "needs three numbers"},
      {"1 2 0", "0 0", "x", "needs three numbers xy xz yz"},
      {"1 2 0", "", "x w", "names the axis 'w'"},
      {"1 2 0", "", "x x", "twice"},
      {"1 2 0", "", "x y z", "a periodic axis needs a positive length"},
      {"1 -2 0", "", "x", "negative"},
      {"1 inf 0", "", "x", "finite"},
  };
  for (const Case& c : refused) {
    PeriodicBox box;
    std::string why;
    EXPECT_FALSE(readPeriodicBox(c.size, c.tilt, c.periodic, box, why)) << c.size << " / " << c.periodic;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  PeriodicBox box;
  std::string why;
  ASSERT_TRUE(readPeriodicBox("4 3 0", "1 0 0", "x,y", box, why)) << why;
  EXPECT_EQ(box.periodicWords(), "x y");
  EXPECT_EQ(boxFileText(box), "box_size 4 3 0\nbox_tilt 1 0 0\nbox_periodic x y\n");
}

using testsupport::periodicTriangularLattice;

// A network in a box that is sheared or strained step by step and relaxed at each step.
struct Sheared {
  std::shared_ptr<INodeSystem> held;
  NodeSystemImpl* system = nullptr;
  WorkerPool pool{1};
  std::unique_ptr<Minimizer> minimizer;
  PeriodicBox reference;
  double bound = 1e-13;

  explicit Sheared(const std::string& scheme) {
    model_test::CoutCapture quiet;
    held = createNodeSystemFromBuffer(scheme.data(), scheme.size());
    system = dynamic_cast<NodeSystemImpl*>(held.get());
    if (!system) return;
    reference = *system->getBox();
    minimizer = std::make_unique<Minimizer>(*system, &pool, false, dvec3(0.0));
  }
  void relax() {
    const Minimizer::Outcome outcome = minimizer->relax(bound, 0, nullptr);
    ASSERT_EQ(outcome.reason, Minimizer::Outcome::Converged) << outcome.worstForce;
  }
  void shear(double dGamma) {
    PeriodicBox box = *system->getBox();
    box.shear(dGamma);
    system->deformBox(box, PeriodicBox::shearMap(dGamma));
    relax();
  }
  void extend(double from, double to) {
    PeriodicBox box = reference;
    box.scalePeriodic(1.0 + to);
    system->deformBox(box, reference.scaleMap((1.0 + to) / (1.0 + from)));
    relax();
  }
  std::array<double, 6> stress() { return system->stress(0.0); }
};

TEST(PeriodicShear, triangularLatticeHasTheModuliOfElasticity) {
  // Central springs of stiffness k on a full triangular lattice: mu = lambda = sqrt(3) k / 4 in 2D.
  const double mu = std::sqrt(3.0) / 4.0;
  Sheared sheared(periodicTriangularLattice(8, 1.0, 0.0, 0.0, 1));
  ASSERT_NE(sheared.system, nullptr);
  sheared.relax();
  sheared.shear(1e-4);
  EXPECT_NEAR(sheared.stress()[3] / 1e-4, mu, 1e-6 * mu);
  // sigma_xx of an isotropic strain e is 2 (lambda + mu) e; its odd part, by central differences in e.
  Sheared plus(periodicTriangularLattice(8, 1.0, 0.0, 0.0, 1)), minus(periodicTriangularLattice(8, 1.0, 0.0, 0.0, 1));
  plus.extend(0.0, 1e-4);
  minus.extend(0.0, -1e-4);
  const double slope = (plus.stress()[0] - minus.stress()[0]) / 2e-4;
  EXPECT_NEAR(slope / 2.0 - mu, mu, 1e-6 * mu);
  EXPECT_NEAR(plus.stress()[1], plus.stress()[0], 1e-12);
}

TEST(PeriodicShear, shearStressIsTheEnergysDerivative) {
  // A disordered, diluted network with bending: sigma_xy = (1 / A) dU/dgamma at a strained rest.
  for (const bool extra : {false, true}) {
    const std::string scheme = periodicTriangularLattice(10, 0.8, 0.01, 0.1, 7, extra);
    Sheared sheared(scheme);
    ASSERT_NE(sheared.system, nullptr);
    sheared.bound = 1e-9;
    sheared.relax();
    for (int k = 0; k < 4; ++k) sheared.shear(0.01);
    const double sxy = sheared.stress()[3];
    const double area = sheared.system->getBox()->measure();
    const double h = 1e-5;
    sheared.shear(h);
    const double up = sheared.minimizer->energy();
    sheared.shear(-2 * h);
    const double down = sheared.minimizer->energy();
    EXPECT_NEAR((up - down) / (2 * h) / area, sxy, 1e-7 * std::fabs(sxy)) << (extra ? "extra nodes" : "none");
  }
}

TEST(PeriodicShear, modulusVanishesBelowTheRigidityThreshold) {
  // Central forces on a lattice diluted to p = 0.5, below its threshold near 0.66: no shear modulus.
  Sheared floppy(periodicTriangularLattice(20, 0.5, 0.0, 0.1, 5));
  ASSERT_NE(floppy.system, nullptr);
  floppy.bound = 1e-11;
  floppy.relax();
  floppy.shear(1e-4);
  EXPECT_LT(std::fabs(floppy.stress()[3] / 1e-4), 1e-7);
}

TEST(PeriodicShear, aLinkActsAcrossTheBoundaryByItsNearestImage) {
  // Nodes at x = 0.2 and 9.8 in a box 10 wide: the link is 0.4 long through the boundary.
  const std::string scheme =
      "<data><box size=\"10 10 0\" periodic=\"x y\"/><nodes default-mass=\"1\"><node>0.2 5 0</node>"
      "<node>9.8 5 0</node></nodes><links><link>0 1</link></links><settings><spring-stiffness>2</spring-stiffness>"
      "<use-extra-nodes>false</use-extra-nodes></settings></data>";
  model_test::CoutCapture quiet;
  auto held = createNodeSystemFromBuffer(scheme.data(), scheme.size());
  auto* system = dynamic_cast<NodeSystemImpl*>(held.get());
  ASSERT_NE(system, nullptr);
  ASSERT_EQ(system->getSprings().size(), 1u);
  EXPECT_NEAR(system->getSprings()[0].length, 0.4, 1e-12);
  // stretched by 0.1: node 1 moved to 9.7, the spring pulls node 0 towards -x
  std::vector<double> state = {0.2, 5, 0, 0, 0, 0, 9.7, 5, 0, 0, 0, 0}, derivative(12);
  system->evaluate(0.0, state.data(), derivative.data(), IOdeSystem::Evaluation());
  EXPECT_NEAR(system->getNodeRef(0).getForce().x, -0.2, 1e-12);
  EXPECT_NEAR(system->getNodeRef(1).getForce().x, 0.2, 1e-12);
  // its tension over the box's area, along x
  EXPECT_NEAR(system->stress(0.0)[0], 0.2 * 0.5 / 100.0, 1e-14);
}

TEST(PeriodicShear, aLinkOfHalfTheBoxOrMoreIsRefused) {
  const std::string scheme =
      "<data><box size=\"2 10 0\" periodic=\"x y\"/><nodes default-mass=\"1\"><node>0 0 0</node>"
      "<node>0 1 0</node></nodes><links><link>0 1</link></links></data>";
  model_test::CoutCapture out;
  EXPECT_EQ(createNodeSystemFromBuffer(scheme.data(), scheme.size()), nullptr);
  EXPECT_NE(out.str().find("link 0 1 is 1 long, not shorter than half the box's width 2 across x"), std::string::npos)
      << out.str();
}

}  // namespace
