// Cost of one evaluation of the equations of motion per node, on square lattices of springs and torsion
// springs, as a ratio to a hand-written flat-array loop that computes the same forces.
#include <benchmark/benchmark.h>

#include <cmath>
#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "NodeSystemBuilder.h"
#include "NodeSystemImpl.h"
#include "RatioReporter.h"
#include "WorkerPool.h"

namespace {

// side x side nodes one unit apart, linked to the right and upwards; no extra nodes.
std::shared_ptr<INodeSystem> lattice(int side) {
  std::ostringstream sink;
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  NodeSystemBuilder builder;
  builder.useExtraNodes(false);
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) builder.addNode(1.0, glm::dvec3(i, j, 0));
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) {
      const size_t id = j * side + i;
      if (i + 1 < side) builder.linkNodes(id, id + 1);
      if (j + 1 < side) builder.linkNodes(id, id + side);
    }
  auto system = builder.create();
  std::cout.rdbuf(old);
  return system;
}

// A state slightly off the built layout, so that every spring and torsion spring is loaded.
void perturbedState(const INodeSystem& system, gsl::vector& y) {
  for (size_t n = 0; n < system.getNumberOfNodes(); ++n) {
    const glm::dvec3 p = system.getNode(n)->getPosition();
    y[6 * n + 0] = p.x + 0.01 * ((n * 7) % 5);
    y[6 * n + 1] = p.y - 0.01 * ((n * 3) % 4);
    y[6 * n + 2] = p.z;
    y[6 * n + 3] = 0.1;
  }
}

void BM_getDerivative(benchmark::State& state) {
  auto system = lattice(static_cast<int>(state.range(0)));
  gsl::vector y(system->getDimension()), dydt(system->getDimension());
  perturbedState(*system, y);
  for (int warm = 0; warm < 3; ++warm) system->getDerivative(0.0, y, dydt);
  for (auto _ : state) {
    system->getDerivative(0.0, y, dydt);
    benchmark::DoNotOptimize(dydt.data());
  }
  state.counters["nodes"] = static_cast<double>(system->getNumberOfNodes());
  state.counters["ns_per_node"] =
      benchmark::Counter(static_cast<double>(system->getNumberOfNodes()) * state.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One evaluation split across a pool of threads (the second argument); the same bits as one thread.
void BM_getDerivativeThreads(benchmark::State& state) {
  auto system = lattice(static_cast<int>(state.range(0)));
  WorkerPool pool(static_cast<unsigned>(state.range(1)));
  IOdeSystem::Evaluation how;
  how.pool = &pool;
  gsl::vector y(system->getDimension()), dydt(system->getDimension());
  perturbedState(*system, y);
  for (int warm = 0; warm < 3; ++warm) system->evaluate(0.0, y.ptr()->data, dydt.ptr()->data, how);
  for (auto _ : state) {
    system->evaluate(0.0, y.ptr()->data, dydt.ptr()->data, how);
    benchmark::DoNotOptimize(dydt.data());
  }
  state.counters["nodes"] = static_cast<double>(system->getNumberOfNodes());
}

// The baseline: the same forces (springs, torsion springs at every joint, drag) on flat arrays, with the
// edges and joints the builder made, written out by hand.
class FlatLattice {
 public:
  explicit FlatLattice(int side) : count(static_cast<size_t>(side) * side), pos(count), vel(count), force(count) {
    std::vector<glm::dvec3> rest(count);
    for (int j = 0; j < side; ++j)
      for (int i = 0; i < side; ++i) rest[j * side + i] = glm::dvec3(i, j, 0);
    std::vector<std::vector<size_t>> prev(count), next(count);
    for (int j = 0; j < side; ++j)
      for (int i = 0; i < side; ++i) {
        const size_t id = j * side + i;
        for (size_t to : {i + 1 < side ? id + 1 : id, j + 1 < side ? id + side : id}) {
          if (to == id) continue;
          springs.push_back({id, to, glm::length(rest[id] - rest[to]), 1.0});
          next[id].push_back(to);
          prev[to].push_back(id);
        }
      }
    for (size_t c = 0; c < count; ++c)
      for (size_t l : prev[c])
        for (size_t r : next[c]) {
          const glm::dvec3 p = rest[l] - rest[c], q = rest[r] - rest[c];
          joints.push_back(
              {l, c, r, 1.0, std::acos(glm::clamp(glm::dot(p, q) / glm::length(p) / glm::length(q), -1.0, 1.0))});
        }
    y = std::make_unique<gsl::vector>(6 * count);
    dydt = std::make_unique<gsl::vector>(6 * count);
    perturbedState(*lattice(side), *y);
  }
  size_t nodes() const { return count; }

  void evaluate() {
    const double* s = y->data();
    for (size_t n = 0; n < count; ++n) {
      pos[n] = glm::dvec3(s[6 * n], s[6 * n + 1], s[6 * n + 2]);
      vel[n] = glm::dvec3(s[6 * n + 3], s[6 * n + 4], s[6 * n + 5]);
      force[n] = glm::dvec3(0.0);
    }
    for (const Spring& sp : springs) {
      const glm::dvec3 d = pos[sp.a] - pos[sp.b];
      const double L = glm::length(d);
      const glm::dvec3 F = ((L - sp.length) * sp.k * d) / L;
      force[sp.a] -= F;
      force[sp.b] += F;
    }
    for (const Joint& jt : joints) {
      const glm::dvec3 a = pos[jt.l] - pos[jt.c], b = pos[jt.r] - pos[jt.c];
      const double cosTheta = (glm::dot(a, b) / glm::length(a)) / glm::length(b);
      const double theta = std::fabs(cosTheta) <= 1.0 ? std::acos(cosTheta) : 3.141592653589793;
      const double m = -jt.k * (jt.angle - theta);
      const glm::dvec3 axb = glm::cross(a, b);
      const glm::dvec3 fl = (m / (2 * glm::length(a))) * glm::normalize(glm::cross(axb, a));
      const glm::dvec3 fr = (m / (2 * glm::length(b))) * glm::normalize(glm::cross(b, axb));
      if (std::isnan(fl.x) || std::isnan(fr.x)) continue;
      force[jt.l] += fl;
      force[jt.r] += fr;
      force[jt.c] -= fl + fr;
    }
    double* d = dydt->data();
    for (size_t n = 0; n < count; ++n) {
      const glm::dvec3 a = (force[n] - viscosity * vel[n]) / mass;
      d[6 * n] = vel[n].x, d[6 * n + 1] = vel[n].y, d[6 * n + 2] = vel[n].z;
      d[6 * n + 3] = a.x, d[6 * n + 4] = a.y, d[6 * n + 5] = a.z;
    }
    benchmark::DoNotOptimize(dydt->data());
  }

 private:
  struct Spring {
    size_t a, b;
    double length, k;
  };
  struct Joint {
    size_t l, c, r;
    double k, angle;
  };
  const double viscosity = 1.0, mass = 1.0;
  size_t count;
  std::vector<Spring> springs;
  std::vector<Joint> joints;
  std::unique_ptr<gsl::vector> y, dydt;
  std::vector<glm::dvec3> pos, vel, force;
};

void BM_baseline_flatArrays(benchmark::State& state) {
  FlatLattice flat(static_cast<int>(state.range(0)));
  for (auto _ : state) flat.evaluate();
  state.counters["nodes"] = static_cast<double>(flat.nodes());
  state.counters["ns_per_node"] = benchmark::Counter(static_cast<double>(flat.nodes()) * state.iterations(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// What this machine gives the flat loop with no sharing at all: each of T threads evaluates a lattice of its own
// with a T-th of the nodes (side / sqrt(T), so within half a percent of the whole), all at once, against the
// whole lattice on one thread. The ceiling for any split of one evaluation across T threads.
void BM_flatArraysThreads(benchmark::State& state) {
  const unsigned threads = static_cast<unsigned>(state.range(1));
  const int side = static_cast<int>(std::lround(static_cast<double>(state.range(0)) / std::sqrt(threads)));
  std::vector<std::unique_ptr<FlatLattice>> parts;
  for (unsigned t = 0; t < threads; ++t) parts.push_back(std::make_unique<FlatLattice>(side));
  WorkerPool pool(threads);
  for (auto _ : state) pool.forEachThread([&](unsigned t) { parts[t]->evaluate(); });
  state.counters["nodes"] = static_cast<double>(parts[0]->nodes() * threads);
}

// Lattice sides 16 to 316: 256 to about 100 000 nodes (141: about 20 000).
BENCHMARK(BM_baseline_flatArrays)->Arg(16)->Arg(64)->Arg(141)->Arg(316)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_getDerivative)->Arg(16)->Arg(64)->Arg(141)->Arg(316)->Unit(benchmark::kMicrosecond);
// 141 x 141 is about 20 000 nodes, 316 x 316 about 100 000.
BENCHMARK(BM_getDerivativeThreads)
    ->ArgsProduct({{141, 316}, {1, 2, 4, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_flatArraysThreads)->ArgsProduct({{141, 316}, {1, 2, 4, 8}})->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter("BM_baseline_flatArrays");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
