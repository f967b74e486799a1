// flexon-export's throughput against reading the same .sol alone with the shared streaming reader: each
// export reads the file, formats every selected value and writes it beside a temporary name.
//
//   exportThroughput                          a generated 20 000-node file of about 60 MB, fastest of 3 each
//   FLEXON_BENCH_SOL_MB=200 exportThroughput  a larger generated file
//   FLEXON_BENCH_SOL_FILE=x.sol ...           an existing file (kept afterwards)
//   exportThroughput --peak=extxyz            one export only (or lammps, csv); prints the peak resident size
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "Exporter.h"
#include "RatioReporter.h"
#include "SolutionReader.h"
#include "TextBuffer.h"

namespace {

constexpr size_t kNodes = 20000;

std::string envOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// A zig-zag chain in 3D moving at random, written with the solver's number format, until `bytes` are written.
void writeSolution(const std::string& path, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  TextBuffer text;
  text << "start_time 0\nend_time 15\nstep 0.015\nnode_count " << kNodes << "\norigin_node_count " << kNodes / 2
       << '\n';
  for (size_t i = 0; i < kNodes / 2; ++i) text << ' ' << i;
  text << "\nlink_count " << kNodes - 1;
  for (size_t i = 0; i + 1 < kNodes; ++i) text << '\n' << i << ' ' << i + 1;
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> spread(-1.0, 1.0);
  size_t written = 0;
  for (size_t k = 0; k < 1000 && written < bytes; ++k) {
    text << "\n\nframe " << 0.015 * static_cast<double>(k);
    for (size_t n = 0; n < kNodes; ++n)
      text << '\n'
           << n << ' ' << static_cast<double>(n) + spread(random) * 0.1 << ' ' << spread(random) << ' '
           << spread(random) * 1e-3 << ' ' << spread(random) * 1e-2 << ' ' << spread(random) * 1e-4 << ' '
           << spread(random) * 1e-6;
    written += text.size();
    text.writeTo(out);
  }
  if (!out) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

struct SolutionFile {
  std::string path;
  std::string output;
  bool generated = false;
  size_t bytes = 0;

  SolutionFile() {
    const std::string stem = "/tmp/flexon-bench-export-" + std::to_string(getpid());
    output = stem + ".out";
    path = envOr("FLEXON_BENCH_SOL_FILE", "");
    if (path.empty()) {
      path = stem + ".sol";
      writeSolution(path, std::stoul(envOr("FLEXON_BENCH_SOL_MB", "60")) << 20);
      generated = true;
    }
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    bytes = static_cast<size_t>(file.tellg());
  }
  ~SolutionFile() {
    if (generated) std::remove(path.c_str());
    for (const char* suffix : {"", ".data", ".lammpstrj"}) std::remove((output + suffix).c_str());
  }
};

SolutionFile& solution() {
  static SolutionFile file;
  return file;
}

void BM_baseline_readOnly(benchmark::State& state) {
  for (auto _ : state) {
    SolutionReader reader;
    SolutionReader::Record record;
    if (!reader.open(solution().path)) state.SkipWithError(reader.error().c_str());
    size_t records = 0;
    while (reader.next(record)) ++records;
    benchmark::DoNotOptimize(records);
  }
  state.SetBytesProcessed(static_cast<int64_t>(solution().bytes) * state.iterations());
}

void exportAs(benchmark::State& state, ExportFormat format) {
  ExportOptions options;
  options.input = solution().path;
  options.output = solution().output;
  options.format = format;
  for (auto _ : state) {
    std::ostringstream log;
    if (runExport(options, log) != ExportOk) state.SkipWithError(log.str().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(solution().bytes) * state.iterations());
}

void BM_export_extxyz(benchmark::State& state) { exportAs(state, ExportFormat::ExtXyz); }
void BM_export_lammps(benchmark::State& state) { exportAs(state, ExportFormat::Lammps); }
void BM_export_csv(benchmark::State& state) { exportAs(state, ExportFormat::Csv); }

BENCHMARK(BM_baseline_readOnly)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_export_extxyz)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_export_lammps)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_export_csv)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// One export, then the peak resident size: flat in the number of frames, about one frame of states and text.
int reportPeak(const std::string& format) {
  ExportOptions options;
  options.input = solution().path;
  options.output = solution().output;
  options.format = format == "csv"      ? ExportFormat::Csv
                   : format == "lammps" ? ExportFormat::Lammps
                                        : ExportFormat::ExtXyz;
  const long before = peakKilobytes();
  const int code = runExport(options, std::cerr);
  const long after = peakKilobytes();
  std::cout << "export: " << format << " (exit " << code << ")\nfile: " << solution().bytes / 1e6 << " MB, " << kNodes
            << " nodes\npeak resident before: " << before / 1e3 << " MB, after: " << after / 1e3 << " MB\n";
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--peak=", 7) == 0) return reportPeak(argv[i] + 7);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter("BM_baseline_readOnly");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::cout << "file: " << solution().bytes / 1e6 << " MB\n";
  benchmark::Shutdown();
  return 0;
}
