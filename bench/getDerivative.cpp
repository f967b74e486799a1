// Cost of one evaluation of the equations of motion per node, on square lattices of springs and torsion
// springs, as a ratio to a baseline that only streams the state through the nodes.
#include "NodeSystemBuilder.h"
#include "NodeSystemImpl.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <sstream>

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
  state.counters["node_steps_per_s"] = benchmark::Counter(
      static_cast<double>(system->getNumberOfNodes()) * state.iterations(), benchmark::Counter::kIsRate);
}

// The floor: hand every node its state and read it back, with no force law at all.
void BM_baseline_stateThroughNodes(benchmark::State& state) {
  auto system = lattice(static_cast<int>(state.range(0)));
  auto impl = std::dynamic_pointer_cast<NodeSystemImpl>(system);
  gsl::vector y(system->getDimension()), dydt(system->getDimension());
  perturbedState(*system, y);
  std::vector<std::shared_ptr<Node>> nodes;
  for (size_t n = 0; n < system->getNumberOfNodes(); ++n)
    nodes.push_back(std::static_pointer_cast<Node>(system->getNode(n)));
  for (auto _ : state) {
    for (size_t n = 0; n < nodes.size(); ++n) {
      const double* s = y.data() + 6 * n;
      nodes[n]->resetForce();
      nodes[n]->updateWithNewState(glm::dvec3(s[0], s[1], s[2]), glm::dvec3(s[3], s[4], s[5]));
      const glm::dvec3 v = nodes[n]->getVelocity(), a = nodes[n]->getAcceleration();
      double* d = dydt.data() + 6 * n;
      d[0] = v.x, d[1] = v.y, d[2] = v.z, d[3] = a.x, d[4] = a.y, d[5] = a.z;
    }
    benchmark::DoNotOptimize(dydt.data());
  }
  state.counters["nodes"] = static_cast<double>(nodes.size());
}

BENCHMARK(BM_baseline_stateThroughNodes)->RangeMultiplier(2)->Range(16, 64);
BENCHMARK(BM_getDerivative)->RangeMultiplier(2)->Range(16, 64);

// Prints, after the usual table, each benchmark's time as a multiple of the baseline of the same size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.benchmark_name();
      const std::string size = name.substr(name.find('/') + 1);
      times[name.substr(0, name.find('/'))][size] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto& base = times["BM_baseline_stateThroughNodes"];
    std::cout << "\nratio to BM_baseline_stateThroughNodes (same lattice side):\n";
    for (const auto& [bench, bySize] : times) {
      if (bench == "BM_baseline_stateThroughNodes") continue;
      for (const auto& [size, t] : bySize) {
        auto b = base.find(size);
        if (b != base.end()) std::cout << "  " << bench << "/" << size << ": " << t / b->second << "x\n";
      }
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
