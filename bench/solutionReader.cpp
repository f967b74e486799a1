// Loading a large .sol file: the viewer's block reader against stream extraction, which builds the same
// model; each is timed on the same generated file of 20 000 nodes.
//
//   solutionReader                         20 MB file, min of 3 loads each, ratio printed at the end
//   FLEXON_BENCH_SOL_MB=200 solutionReader the 200 MB case
//   FLEXON_BENCH_SOL_FILE=x.sol ...        an existing file instead of a generated one (kept afterwards)
//   solutionReader --peak=blocks|stream    one load only; prints peak memory against 48 bytes x nodes x frames
//   solutionReader --write=x.sol           writes the generated file (FLEXON_BENCH_SOL_MB) and stops
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>

#include "NodeSystemModel.h"
#include "RatioReporter.h"

namespace {

constexpr size_t kNodes = 20000;

std::string envOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// Writes frames of kNodes records, as the solver does (six significant digits), until `bytes` are written.
void writeSolution(const std::string& path, size_t bytes) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (!out) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> spread(-20.0, 20.0);
  const size_t frames = 1000;
  std::fprintf(out, "start_time 0\nend_time %g\nstep 0.015\nnode_count %zu\norigin_node_count 1\n 0\nlink_count %zu",
               0.015 * frames, kNodes, kNodes - 1);
  for (size_t i = 0; i + 1 < kNodes; ++i) std::fprintf(out, "\n%zu %zu", i, i + 1);
  for (size_t k = 0; k < frames && static_cast<size_t>(std::ftell(out)) < bytes; ++k) {
    std::fprintf(out, "\n\nframe %g", 0.015 * static_cast<double>(k));
    for (size_t n = 0; n < kNodes; ++n) {
      const double x = spread(random), y = spread(random);
      const double vx = spread(random) * 1e-3, vy = spread(random) * 1e-6;
      std::fprintf(out, "\n%zu %g %g 0 %g %g 0", n, x, y, vx, vy);
    }
  }
  std::fclose(out);
}

struct SolutionFile {
  std::string path;
  bool generated = false;
  size_t bytes = 0;

  SolutionFile() {
    path = envOr("FLEXON_BENCH_SOL_FILE", "");
    if (path.empty()) {
      path = "/tmp/flexon-bench-" + std::to_string(getpid()) + ".sol";
      writeSolution(path, std::stoul(envOr("FLEXON_BENCH_SOL_MB", "20")) << 20);
      generated = true;
    }
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    bytes = static_cast<size_t>(file.tellg());
  }
  ~SolutionFile() {
    if (generated) std::remove(path.c_str());
  }
};

SolutionFile& solution() {
  static SolutionFile file;
  return file;
}

std::shared_ptr<NodeSystemModel> loadByExtraction(const std::string& path) {
  std::ifstream file(path);
  file.seekg(0, std::ios::end);
  const auto size = static_cast<size_t>(file.tellg());
  file.seekg(0, std::ios::beg);
  return NodeSystemModel::createFromStreamByExtraction(file, size);
}

std::shared_ptr<NodeSystemModel> loadByBlocks(const std::string& path) {
  return NodeSystemModel::createFromFile(path.c_str());
}

void BM_baseline_streamExtraction(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(loadByExtraction(solution().path));
  state.SetBytesProcessed(static_cast<int64_t>(solution().bytes) * state.iterations());
}

void BM_blockReader(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(loadByBlocks(solution().path));
  state.SetBytesProcessed(static_cast<int64_t>(solution().bytes) * state.iterations());
}

// One load per repetition: a 200 MB load is long enough to time on its own.
BENCHMARK(BM_baseline_streamExtraction)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_blockReader)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Loads once and prints the peak resident size against the model's node states.
int reportPeak(const std::string& reader) {
  const std::string path = solution().path;
  const long before = peakKilobytes();
  const auto model = reader == "stream" ? loadByExtraction(path) : loadByBlocks(path);
  const long after = peakKilobytes();
  const double states = 48.0 * static_cast<double>(model->getNumberOfNodes() * model->getNumberOfFrames());
  std::cout << "reader: " << reader << "\nfile: " << solution().bytes / 1e6 << " MB, " << model->getNumberOfNodes()
            << " nodes, " << model->getNumberOfFrames() << " frames\n"
            << "48 B x nodes x frames: " << states / 1e6 << " MB\n"
            << "peak resident before loading: " << before / 1e3 << " MB, after: " << after / 1e3 << " MB\n"
            << "growth of the peak / node states: " << (after - before) * 1024.0 / states << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--peak=", 7) == 0) return reportPeak(argv[i] + 7);
    if (std::strncmp(argv[i], "--write=", 8) == 0) {
      writeSolution(argv[i] + 8, std::stoul(envOr("FLEXON_BENCH_SOL_MB", "20")) << 20);
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter("BM_baseline_streamExtraction");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::cout << "file: " << solution().bytes / 1e6 << " MB\n";
  benchmark::Shutdown();
  return 0;
}
