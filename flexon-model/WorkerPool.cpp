// The worker pool's hand-over of tasks and the count of available cores.
#include "WorkerPool.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>

namespace {
// A waiting thread polls this often, each poll a short pause, before it gives up its core to others.
const int kSpins = 1000;
// Then it yields the core this many times, which costs nothing when no other thread wants it, before it sleeps.
const int kYields = 200;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Waits, without the lock, until done() holds or the polls and yields run out; returns done().
template <class Done>
bool pollFor(const Done& done) {
  for (int i = 0; i < kSpins; ++i) {
    if (done()) return true;
    relax();
  }
  for (int i = 0; i < kYields; ++i) {
    if (done()) return true;
    sched_yield();
  }
  return done();
}
}  // namespace

WorkerPool::WorkerPool(unsigned threads) {
  for (unsigned i = 1; i < threads; ++i) workers.emplace_back(&WorkerPool::work, this, i);
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> guard(lock);
    stopping.store(true, std::memory_order_release);
    generation.fetch_add(1, std::memory_order_release);
  }
  started.notify_all();
  for (auto& worker : workers) worker.join();
}

void WorkerPool::runPart(unsigned index) const {
  if (index >= parts) return;
  // Part boundaries on whole cache lines: begin_i = floor(count * i / parts) rounded down to a line.
  const auto bound = [this](unsigned i) {
    return i == parts ? count : (count / parts * i + count % parts * i / parts) / kLine * kLine;
  };
  const size_t begin = bound(index), end = bound(index + 1);
  if (begin < end) call(task, index, begin, end);
}

void WorkerPool::run(size_t a_count, size_t grain, Trampoline a_call, const void* a_task) {
  const size_t most = std::max<size_t>(1, a_count / std::max<size_t>(grain, kLine));
  const unsigned use = static_cast<unsigned>(std::min<size_t>(size(), most));
  if (use <= 1) {
    if (a_count > 0) a_call(a_task, 0, 0, a_count);
    return;
  }
  call = a_call;
  task = a_task;
  count = a_count;
  parts = use;
  remaining.store(static_cast<unsigned>(workers.size()), std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> guard(lock);
    generation.fetch_add(1, std::memory_order_release);
  }
  started.notify_all();
  runPart(0);
  if (!pollFor([this] { return remaining.load(std::memory_order_acquire) == 0; })) {
    std::unique_lock<std::mutex> guard(lock);
    finished.wait(guard, [this] { return remaining.load(std::memory_order_acquire) == 0; });
  }
}

void WorkerPool::work(unsigned index) {
  unsigned long seen = 0;
  for (;;) {
    if (!pollFor([&] { return generation.load(std::memory_order_acquire) != seen; })) {
      std::unique_lock<std::mutex> guard(lock);
      started.wait(guard, [&] { return generation.load(std::memory_order_acquire) != seen; });
    }
    seen = generation.load(std::memory_order_acquire);
    if (stopping.load(std::memory_order_acquire)) return;
    runPart(index);
    if (remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      // Taking the lock orders this notice after the caller's check, so it cannot be missed.
      std::lock_guard<std::mutex> guard(lock);
      finished.notify_one();
    }
  }
}

unsigned availableCores() {
  if (const char* omp = std::getenv("OMP_NUM_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(omp, &end, 10);
    if (end != omp && n > 0 && (*end == '\0' || *end == ',')) return static_cast<unsigned>(std::min(n, 4096L));
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? hw : 1;
}
