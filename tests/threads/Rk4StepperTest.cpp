// Our RK4 step against gsl_odeiv_step_rk4: every bit of y and yerr, the states and times of the eleven
// evaluations in order, what a failed evaluation leaves, and the node states after steps of real systems.
#include <gsl/gsl_errno.h>
#include <gsl/gsl_odeiv.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CaseTable.h"
#include "ChainScheme.h"
#include "Rk4Stepper.h"
#include "SchemeReader.h"
#include "Solver.h"
#include "WorkerPool.h"

namespace {

uint64_t bitsOf(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// FNV-1a over the bits of a state, to tell evaluations apart without keeping every state.
uint64_t stateHash(const double* y, size_t dim) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < dim; ++i) h = (h ^ bitsOf(y[i])) * 1099511628211ull;
  return h;
}

// A chain of anharmonic oscillators with quadratic drag and a periodic drive, so that every element depends on
// its neighbours, on the time and nonlinearly on itself. y = (x_0 .. x_{n-1}, v_0 .. v_{n-1}).
struct Oscillators {
  explicit Oscillators(size_t a_n) : n(a_n) {}
  size_t n;
  int failAt = -1;  // the call (counted from 1) that reports failure; -1: none
  int calls = 0;
  std::vector<std::pair<uint64_t, uint64_t>> log;  // (bits of t, hash of the state) per call

  static int rhs(double t, const double* y, double* dydt, void* params) {
    auto& self = *static_cast<Oscillators*>(params);
    ++self.calls;
    self.log.emplace_back(bitsOf(t), stateHash(y, 2 * self.n));
    if (self.calls == self.failAt) return GSL_EBADFUNC;
    const size_t n = self.n;
    for (size_t i = 0; i < n; ++i) {
      const double left = i > 0 ? y[i - 1] : 0.0, right = i + 1 < n ? y[i + 1] : 0.0;
      const double dl = y[i] - left, dr = y[i] - right, v = y[n + i];
      dydt[i] = v;
      dydt[n + i] = -dl * dl * dl - dr + 0.3 * std::sin(1.7 * t + static_cast<double>(i)) - 0.05 * v * std::fabs(v);
    }
    return GSL_SUCCESS;
  }
};

// A plain right-hand side as the stepper takes it: the whole state at once, each range handed on afterwards.
struct FunctionSystem : IOdeSystem {
  explicit FunctionSystem(const gsl_odeiv_system& a_sys) : sys(a_sys) {}
  int getDerivative(double t, gsl::base_const_vector& in, gsl::base_vector& out) override {
    return sys.function(t, in.ptr()->data, out.ptr()->data, sys.params);
  }
  size_t getDimension() const override { return sys.dimension; }
  gsl_odeiv_system sys;
};

std::vector<double> startState(size_t n) {
  std::vector<double> y(2 * n);
  for (size_t i = 0; i < n; ++i) {
    y[i] = 0.1 * std::sin(0.37 * static_cast<double>(i));
    y[n + i] = 0.05 * std::cos(1.3 * static_cast<double>(i));
  }
  return y;
}

void expectSameBits(const std::vector<double>& expected, const std::vector<double>& actual, const char* what,
                    int step) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(bitsOf(expected[i]), bitsOf(actual[i]))
        << what << "[" << i << "] after step " << step << ": " << expected[i] << " vs " << actual[i];
}

struct SplitCase : testsupport::NamedCase {
  size_t oscillators;
  unsigned threads;
  size_t grain;
};

using Rk4StepperSplit = testsupport::CaseTable<SplitCase>;

// Whatever the split of the loops, y, yerr and the sequence of evaluations are GSL's, step after step.
TEST_P(Rk4StepperSplit, matchesGslBitForBit) {
  const SplitCase& c = GetParam();
  const size_t dim = 2 * c.oscillators;
  Oscillators gslSide(c.oscillators), ownSide(c.oscillators);
  gsl_odeiv_system gslSys = {Oscillators::rhs, nullptr, dim, &gslSide};
  FunctionSystem ownSys(gsl_odeiv_system{Oscillators::rhs, nullptr, dim, &ownSide});
  std::unique_ptr<gsl_odeiv_step, void (*)(gsl_odeiv_step*)> gslStep(gsl_odeiv_step_alloc(gsl_odeiv_step_rk4, dim),
                                                                     gsl_odeiv_step_free);
  WorkerPool pool(c.threads);
  Rk4Stepper own(dim, &pool, c.grain);

  std::vector<double> yGsl = startState(c.oscillators), yOwn = yGsl;
  std::vector<double> errGsl(dim), errOwn(dim);
  double t = 0.25;
  const double h = 0.0375;
  for (int step = 1; step <= 200; ++step) {
    ASSERT_EQ(gsl_odeiv_step_apply(gslStep.get(), t, h, yGsl.data(), errGsl.data(), nullptr, nullptr, &gslSys), 0);
    ASSERT_EQ(own.apply(t, h, yOwn.data(), errOwn.data(), ownSys), 0);
    expectSameBits(yGsl, yOwn, "y", step);
    expectSameBits(errGsl, errOwn, "yerr", step);
    t += h;
  }
  EXPECT_EQ(ownSide.calls, 200 * 11);
  EXPECT_EQ(gslSide.log, ownSide.log);
  // The estimate is not trivially zero, so the comparison above covers its arithmetic.
  double largest = 0.0;
  for (double e : errOwn) largest = std::max(largest, std::fabs(e));
  EXPECT_GT(largest, 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Rk4StepperSplit,
    ::testing::Values(SplitCase{"serial", 997, 1, 8}, SplitCase{"twoThreads", 997, 2, 8},
                      SplitCase{"threeThreadsUnevenParts", 997, 3, 8}, SplitCase{"eightThreads", 997, 8, 8},
                      // fewer elements than one cache line per thread: the pool runs it on fewer threads
                      SplitCase{"smallerThanTheThreads", 3, 8, 8},
                      SplitCase{"defaultGrainKeepsSmallSerial", 997, 8, Rk4Stepper::kDefaultGrain},
                      SplitCase{"defaultGrainSplitsLarge", 40000, 4, Rk4Stepper::kDefaultGrain}),
    testsupport::caseName);

class Rk4StepperFailure : public ::testing::TestWithParam<int> {};

// A failing evaluation at any of the eleven calls: the same status, the same y left behind, no call after it.
TEST_P(Rk4StepperFailure, leavesWhatGslLeaves) {
  const size_t n = 50, dim = 2 * n;
  Oscillators gslSide(n), ownSide(n);
  gsl_odeiv_system gslSys = {Oscillators::rhs, nullptr, dim, &gslSide};
  FunctionSystem ownSys(gsl_odeiv_system{Oscillators::rhs, nullptr, dim, &ownSide});
  std::unique_ptr<gsl_odeiv_step, void (*)(gsl_odeiv_step*)> gslStep(gsl_odeiv_step_alloc(gsl_odeiv_step_rk4, dim),
                                                                     gsl_odeiv_step_free);
  WorkerPool pool(3);
  Rk4Stepper own(dim, &pool, 8);
  std::vector<double> yGsl = startState(n), yOwn = yGsl, errGsl(dim), errOwn(dim);
  // One good step first, so that the failing step starts from a state the work vectors have not seen.
  gslSide.failAt = ownSide.failAt = 11 + GetParam();
  ASSERT_EQ(gsl_odeiv_step_apply(gslStep.get(), 0.0, 0.1, yGsl.data(), errGsl.data(), nullptr, nullptr, &gslSys), 0);
  ASSERT_EQ(own.apply(0.0, 0.1, yOwn.data(), errOwn.data(), ownSys), 0);
  const std::vector<double> before = yOwn;
  const int gslStatus =
      gsl_odeiv_step_apply(gslStep.get(), 0.1, 0.1, yGsl.data(), errGsl.data(), nullptr, nullptr, &gslSys);
  const int ownStatus = own.apply(0.1, 0.1, yOwn.data(), errOwn.data(), ownSys);
  EXPECT_EQ(gslStatus, GSL_EBADFUNC);
  EXPECT_EQ(ownStatus, gslStatus);
  expectSameBits(yGsl, yOwn, "y", 2);
  expectSameBits(before, yOwn, "y restored", 2);
  EXPECT_EQ(gslSide.log, ownSide.log);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, Rk4StepperFailure, ::testing::Range(1, 12),
                         [](const auto& i) { return "call" + std::to_string(i.param); });

// The run's node system behind both steppers, packed as the integration driver packs it.
struct NodeRun {
  std::shared_ptr<INodeSystem> system;
  gsl_odeiv_system sys;
  std::vector<double> y, yerr;

  explicit NodeRun(const std::string& scheme) {
    std::ostringstream silenced;
    std::streambuf* old = std::cout.rdbuf(silenced.rdbuf());
    system = createNodeSystemFromBuffer(scheme.data(), scheme.size());
    std::cout.rdbuf(old);
    if (!system) return;
    const size_t dim = system->getDimension();
    sys = {derivativeFunction, nullptr, dim, static_cast<IOdeSystem*>(system.get())};
    y.resize(dim);
    yerr.resize(dim);
    for (size_t i = 0; i < system->getNumberOfNodes(); ++i) {
      const INode& node = system->getNodeRef(i);
      const dvec3 p = node.getPosition(), v = node.getVelocity();
      const double state[6] = {p.x, p.y, p.z, v.x, v.y, v.z};
      std::copy(state, state + 6, y.begin() + static_cast<long>(6 * i));
    }
  }
  // Every node's position and velocity as the storages read them.
  std::vector<double> nodeStates() const {
    std::vector<double> s;
    for (size_t i = 0; i < system->getNumberOfNodes(); ++i) {
      const INode& node = system->getNodeRef(i);
      const dvec3 p = node.getPosition(), v = node.getVelocity();
      s.insert(s.end(), {p.x, p.y, p.z, v.x, v.y, v.z});
    }
    return s;
  }
};

std::string readText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct SystemCase : testsupport::NamedCase {
  std::string scheme;  // a file under examples/, or empty for the chain
  int steps;
  double h;
};

using Rk4StepperOnNodeSystems = testsupport::CaseTable<SystemCase>;

// y, yerr and the states the nodes keep after each step are the same at 1, 2, 4 and 8 threads, with the
// right-hand side split across them too and each update inside the evaluation before it, as with GSL.
// Both steppers drive one system from the same state in turn: two systems built apart may order their force
// laws differently and so differ in the last bits.
TEST_P(Rk4StepperOnNodeSystems, matchGslAtSeveralThreadCounts) {
  const SystemCase& c = GetParam();
  const std::string scheme = c.scheme.empty()
                                 ? zigzagChainScheme(20000)
                                 : readText(std::filesystem::path(FLEXON_SOURCE_DIR) / "examples" / c.scheme);
  NodeRun run(scheme);
  ASSERT_TRUE(run.system);
  const size_t dim = run.y.size();
  std::unique_ptr<gsl_odeiv_step, void (*)(gsl_odeiv_step*)> gslStep(gsl_odeiv_step_alloc(gsl_odeiv_step_rk4, dim),
                                                                     gsl_odeiv_step_free);
  const unsigned threadCounts[] = {1, 2, 4, 8};
  std::vector<std::unique_ptr<WorkerPool>> pools;
  std::vector<std::unique_ptr<Rk4Stepper>> steppers;
  for (unsigned threads : threadCounts) {
    pools.push_back(std::make_unique<WorkerPool>(threads));
    // Small examples are split into parts of one cache line so that they too go through every thread.
    steppers.push_back(
        std::make_unique<Rk4Stepper>(dim, pools.back().get(), c.scheme.empty() ? Rk4Stepper::kDefaultGrain : 8));
  }
  double t = 0.0;
  for (int step = 0; step < c.steps; ++step, t += c.h) {
    const std::vector<double> start = run.y;
    ASSERT_EQ(gsl_odeiv_step_apply(gslStep.get(), t, c.h, run.y.data(), run.yerr.data(), nullptr, nullptr, &run.sys),
              0);
    run.system->Invalidate();
    const std::vector<double> y = run.y, yerr = run.yerr, nodes = run.nodeStates();
    for (size_t i = 0; i < steppers.size(); ++i) {
      SCOPED_TRACE("threads " + std::to_string(threadCounts[i]));
      run.y = start;
      std::fill(run.yerr.begin(), run.yerr.end(), 0.0);
      ASSERT_EQ(steppers[i]->apply(t, c.h, run.y.data(), run.yerr.data(), *run.system), 0);
      run.system->Invalidate();
      expectSameBits(y, run.y, "y", step);
      expectSameBits(yerr, run.yerr, "yerr", step);
      expectSameBits(nodes, run.nodeStates(), "node state", step);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Rk4StepperOnNodeSystems,
                         ::testing::Values(SystemCase{"centralForce", "central-force.xml", 100, 0.015},
                                           SystemCase{"chain", "chain.xml", 100, 0.015},
                                           SystemCase{"diagramChain", "diagram-chain.xml", 100, 0.01},
                                           SystemCase{"fixedNodes", "fixed-nodes.xml", 100, 0.015},
                                           SystemCase{"multiNodeGrip", "multi-node-grip.xml", 100, 0.015},
                                           SystemCase{"wormLikeChain", "worm-like-chain.xml", 100, 0.015},
                                           SystemCase{"zigzag", "zigzag.xml", 100, 0.015},
                                           SystemCase{"chain20000", "", 4, 0.015}),
                         testsupport::caseName);

}  // namespace
