// Throughput of formatting solution frames: the fast text buffer against std::ostream << double, which
// writes the same bytes; each is timed on identical frames of 10 000 node lines.
#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "RatioReporter.h"
#include "TextBuffer.h"

namespace {

std::vector<double> frameValues() {
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> spread(-20.0, 20.0);
  std::vector<double> values(6 * 10000);
  for (size_t i = 0; i < values.size(); ++i) values[i] = spread(random) * (i % 6 < 3 ? 1.0 : 1e-3);
  return values;
}

void BM_baseline_ostream(benchmark::State& state) {
  const auto values = frameValues();
  std::ostringstream out;
  for (auto _ : state) {
    out.str(std::string());
    out << "\n\nframe " << 0.015;
    for (size_t n = 0; n < values.size() / 6; ++n) {
      out << '\n' << n;
      for (int k = 0; k < 6; ++k) out << ' ' << values[6 * n + k];
    }
    benchmark::DoNotOptimize(out.tellp());
  }
  state.SetBytesProcessed(static_cast<int64_t>(out.str().size()) * state.iterations());
}

void BM_textBuffer(benchmark::State& state) {
  const auto values = frameValues();
  // One buffer for every frame, as the solution file keeps; the stream above keeps its buffer too.
  TextBuffer out;
  for (auto _ : state) {
    out.clear();
    out << "\n\nframe " << 0.015;
    for (size_t n = 0; n < values.size() / 6; ++n) {
      out << '\n' << n;
      for (int k = 0; k < 6; ++k) out << ' ' << values[6 * n + k];
    }
    benchmark::DoNotOptimize(out.size());
  }
  // The iteration count is known only once the loop is done.
  state.SetBytesProcessed(static_cast<int64_t>(out.size()) * state.iterations());
}

BENCHMARK(BM_baseline_ostream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_textBuffer)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter("BM_baseline_ostream");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
