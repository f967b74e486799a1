// Google Benchmark's console table, followed by every benchmark's time as a multiple of its baseline's: the
// baseline is the benchmark of the given name with the same arguments, and the fastest repetition counts.
#pragma once

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::string a_baseline) : baseline(std::move(a_baseline)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const double t = run.GetAdjustedRealTime();
      auto& best = times[run.run_name.function_name][run.run_name.args];
      if (best == 0.0 || t < best) best = t;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    // Benchmarks named for threads, whose last argument is the thread count, against their run on one thread.
    for (const auto& [name, byArgs] : times) {
      for (const auto& [args, t] : byArgs) {
        const size_t slash = args.rfind('/');
        if (slash == std::string::npos || name.find("Threads") == std::string::npos) continue;
        const auto one = byArgs.find(args.substr(0, slash) + "/1");
        if (one == byArgs.end() || one->first == args) continue;
        std::cout << "  " << name << "/" << args << ": " << one->second / t << "x the speed of one thread\n";
      }
    }
    const auto base = times.find(baseline);
    if (base == times.end()) return;
    std::cout << "\nagainst " << baseline << " (same arguments, fastest repetition):\n";
    for (const auto& [name, byArgs] : times) {
      if (name == baseline) continue;
      for (const auto& [args, t] : byArgs) {
        const auto b = base->second.find(args);
        if (b == base->second.end()) continue;
        std::cout << "  " << name << (args.empty() ? "" : "/" + args) << ": " << t / b->second << "x the time, "
                  << b->second / t << "x the speed\n";
      }
    }
  }

 private:
  std::string baseline;
  std::map<std::string, std::map<std::string, double>> times;
};
