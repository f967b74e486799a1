// Whole runs of flexon-model at its default thread count against fixed counts, for an animation (the zig-zag
// chain of bench/whole-run, every step written) and for a diagram run with --rest=minimize (the triangular
// lattice of bench/minimize): wall, user and system time of each run as the kernel counts them, and the idle
// cores the default count starts from, read just before the run; then each count's medians and their ratios to
// the default's, all in this one run. Every repetition of every count is one run of the program;
// --benchmark_enable_random_interleaving=true spreads the machine's drift over all of them. FLEXON_MODEL names
// another solver program; POOL_NODES, POOL_STEPS and POOL_SIDE change the inputs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "WorkerPool.h"

// bench/CMakeLists.txt names the solver program and the source tree.
#ifndef FLEXON_MODEL_BIN
#define FLEXON_MODEL_BIN "flexon-model"
#endif
#ifndef FLEXON_SOURCE_DIR
#define FLEXON_SOURCE_DIR "."
#endif

namespace {

namespace fs = std::filesystem;

std::string envOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

const std::string& model() {
  static const std::string path = envOr("FLEXON_MODEL", FLEXON_MODEL_BIN);
  return path;
}

// A private folder for the inputs, removed at exit.
struct Workspace {
  fs::path dir;
  Workspace() {
    std::string pattern = (fs::temp_directory_path() / "flexon-pool-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::cerr << "cannot create a temporary folder\n";
      std::exit(1);
    }
    dir = pattern;
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

// Runs the command (no shell) in dir with its output discarded; false if it did not exit with 0.
struct Usage {
  double wall = 0, user = 0, sys = 0;
};
bool runIn(const fs::path& dir, const std::vector<std::string>& args, Usage& usage) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) return false;
  int status = 0;
  rusage r{};
  if (wait4(pid, &status, 0, &r) != pid) return false;
  usage.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
  usage.user = seconds(r.ru_utime);
  usage.sys = seconds(r.ru_stime);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The inputs, written once by the generators the other whole-run benchmarks use.
fs::path inputs(const std::string& name, const std::vector<std::string>& generator) {
  static std::map<std::string, fs::path> made;
  const auto found = made.find(name);
  if (found != made.end()) return found->second;
  const fs::path dir = workspace().dir / name;
  fs::create_directories(dir);
  std::vector<std::string> args{"/usr/bin/python3"};
  args.insert(args.end(), generator.begin(), generator.end());
  args.push_back("--out");
  args.push_back(dir.string());
  Usage ignored;
  if (!runIn(dir, args, ignored)) {
    std::cerr << "cannot write the inputs: " << generator.front() << "\n";
    std::exit(1);
  }
  return made[name] = dir;
}

// One run per iteration in a fresh folder; its outputs are removed after it, outside the timing.
void timeRuns(benchmark::State& state, const fs::path& input, const std::string& scheme,
              const std::vector<std::string>& options) {
  const long threads = state.range(0);
  std::vector<std::string> args{model()};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("--threads=" + std::to_string(threads));
  args.push_back("--no-progress");
  args.push_back(scheme);
  double user = 0, sys = 0, idle = 0;
  for (auto _ : state) {
    const fs::path dir = workspace().dir / ("run-" + std::to_string(threads));
    fs::create_directories(dir);
    fs::copy_file(input / scheme, dir / scheme, fs::copy_options::overwrite_existing);
    // What the default count starts from, read as the program reads it just before it starts.
    idle += idleCores();
    Usage usage;
    if (!runIn(dir, args, usage)) {
      state.SkipWithError("flexon-model failed");
      break;
    }
    state.SetIterationTime(usage.wall);
    user += usage.user;
    sys += usage.sys;
    fs::remove_all(dir);
  }
  state.counters["user_s"] = benchmark::Counter(user, benchmark::Counter::kAvgIterations);
  state.counters["sys_s"] = benchmark::Counter(sys, benchmark::Counter::kAvgIterations);
  state.counters["idle_cores"] = benchmark::Counter(idle, benchmark::Counter::kAvgIterations);
}

const std::string kSource = FLEXON_SOURCE_DIR;

// The animation of the measurement: a 20 000-node chain, 200 steps of 0.015, every step written.
void BM_animationThreads(benchmark::State& state) {
  const std::string nodes = envOr("POOL_NODES", "20000"), steps = envOr("POOL_STEPS", "200");
  const fs::path input = inputs(
      "chain", {kSource + "/bench/whole-run/make_inputs.py", "--nodes", nodes, "--steps", steps, "--step", "0.015"});
  const double end = std::stod(steps) * 0.015 - 0.0075;
  timeRuns(state, input, "chain.xml", {"-e=" + std::to_string(end), "-d=0.015"});
}

// One force-extension curve by the minimiser, 11 levels, on a SIDE x SIDE triangular lattice.
void BM_minimizeThreads(benchmark::State& state) {
  const std::string side = envOr("POOL_SIDE", "200");
  const fs::path input = inputs(
      "lattice", {kSource + "/bench/minimize/make_inputs.py", "--rows", side, "--cols", side, "--rest-force", "1e-9"});
  const double pull = std::stod(side) / 10.0;
  timeRuns(state, input, "lattice.xml",
           {"diagram", "-df=" + std::to_string(pull / 10.0), "-eps=1e-10", "--rest-force=1e-09", "--rest=minimize"});
}

// 0 is the default count; the fixed ones span this machine's cores.
void threadCounts(benchmark::internal::Benchmark* b) {
  const long cores = static_cast<long>(availableCores());
  for (long t : {0L, 1L, 2L, 4L, 6L, 8L, 10L, 13L, cores})
    if (t <= cores && (t != cores || cores > 13)) b->Arg(t);
  b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_animationThreads)->Apply(threadCounts);
BENCHMARK(BM_minimizeThreads)->Apply(threadCounts);

// The console table, then each count's median wall, user and system time over its repetitions, and the ratios
// of the medians to the default count's.
class DefaultRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      auto& s = samples[run.run_name.function_name][std::stol(run.run_name.args)];
      s.wall.push_back(run.GetAdjustedRealTime() / 1000.0);
      s.user.push_back(run.counters.at("user_s"));
      s.sys.push_back(run.counters.at("sys_s"));
      s.idle.push_back(run.counters.at("idle_cores"));
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (auto& [name, byThreads] : samples) {
      const auto base = byThreads.find(0);
      if (base == byThreads.end()) continue;
      const double wall0 = median(base->second.wall), sys0 = median(base->second.sys);
      std::cout << "\n" << name << ": medians over repetitions, and ratios to the default count's\n";
      std::cout << "  threads  runs   wall_s   user_s    sys_s  idle_cores  wall/default  sys/default\n";
      for (auto& [threads, s] : byThreads) {
        const double wall = median(s.wall), sys = median(s.sys);
        std::printf("  %7s %5zu %8.3f %8.3f %8.3f %11.1f %13.2f %12.2f\n",
                    threads == 0 ? "default" : std::to_string(threads).c_str(), s.wall.size(), wall, median(s.user),
                    sys, median(s.idle), wall / wall0, sys0 > 0 ? sys / sys0 : 0.0);
      }
    }
    std::cout << std::flush;
  }

 private:
  struct Samples {
    std::vector<double> wall, user, sys, idle;
  };
  static double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
  }
  std::map<std::string, std::map<long, Samples>> samples;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  DefaultRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
