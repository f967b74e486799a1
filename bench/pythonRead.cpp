// The C++ side of bench/pythonRead.py: a .sol read record by record with flexon-io's SolutionReader, the
// reading the Python module's frames are measured against. The file is FLEXON_BENCH_SOL_FILE.
//
//   FLEXON_BENCH_SOL_FILE=x.sol pythonRead [--benchmark_format=json]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "SolutionReader.h"

namespace {

void BM_cppSolutionReader(benchmark::State& state) {
  const char* path = std::getenv("FLEXON_BENCH_SOL_FILE");
  if (!path || !*path) {
    state.SkipWithError("FLEXON_BENCH_SOL_FILE names no file");
    return;
  }
  size_t frames = 0;
  for (auto _ : state) {
    SolutionReader reader;
    if (!reader.open(path, SolutionReader::Format::Solution)) {
      state.SkipWithError(reader.error().c_str());
      return;
    }
    SolutionReader::Record record;
    frames = 0;
    while (reader.next(record)) {
      benchmark::DoNotOptimize(record.nodes.data());
      ++frames;
    }
  }
  state.counters["frames"] = static_cast<double>(frames);
}

// One whole read per repetition: the file is read from the page cache, as the Python side reads it.
BENCHMARK(BM_cppSolutionReader)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
