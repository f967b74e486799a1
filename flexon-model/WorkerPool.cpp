// The worker pool's hand-over of parts and the count of available cores.
#include "WorkerPool.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>

namespace {
// Eight doubles fill one 64-byte cache line.
const size_t kLine = 8;
// A waiting thread polls this often, each poll a short pause, before it gives up its core to others.
const int kSpins = 1000;
// Then it yields the core this many times, which costs nothing when no other thread wants it, before it sleeps.
const int kYields = 200;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Waits, without the lock, until ready() holds or the polls and yields run out; returns ready().
template <class Ready>
bool pollFor(const Ready& ready) {
  for (int i = 0; i < kSpins; ++i) {
    if (ready()) return true;
    relax();
  }
  for (int i = 0; i < kYields; ++i) {
    if (ready()) return true;
    sched_yield();
  }
  return ready();
}
}  // namespace

WorkerPool::WorkerPool(unsigned threads) {
  for (unsigned i = 1; i < std::min(threads, kMaxThreads); ++i) workers.emplace_back(&WorkerPool::work, this);
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> guard(lock);
    stopping.store(true, std::memory_order_release);
    round.fetch_add(1, std::memory_order_release);
  }
  started.notify_all();
  for (auto& worker : workers) worker.join();
}

void WorkerPool::takeParts(uint32_t a_round) {
  uint64_t current = next.load(std::memory_order_acquire);
  for (;;) {
    if (static_cast<uint32_t>(current >> 32) != a_round) return;  // a later round: this one is over
    const unsigned n = static_cast<unsigned>((current >> 16) & 0xffff), part = static_cast<unsigned>(current & 0xffff);
    if (part >= n) return;
    if (!next.compare_exchange_weak(current, current + 1, std::memory_order_acq_rel, std::memory_order_acquire))
      continue;
    // Holding a part, the round cannot end, so its task stays as written.
    // Part boundaries on whole lines: begin_i = floor(count * i / n) rounded down to a line.
    const auto bound = [this, n](size_t i) {
      return i == n ? count : (count / n * i + count % n * i / n) / kLine * kLine;
    };
    const size_t begin = bound(part), end = bound(part + 1);
    if (begin < end) call(task, part, begin, end);
    if (done.fetch_add(1, std::memory_order_acq_rel) + 1 == n) {
      // Taking the lock orders this notice after the caller's check, so it cannot be missed.
      std::lock_guard<std::mutex> guard(lock);
      finished.notify_one();
    }
    current = next.load(std::memory_order_acquire);
  }
}

void WorkerPool::run(size_t a_count, size_t grain, Trampoline a_call, const void* a_task) {
  const size_t most = std::max<size_t>(1, a_count / std::max<size_t>(grain, kLine));
  const unsigned use = static_cast<unsigned>(std::min<size_t>(maxParts(), most));
  if (use <= 1 || workers.empty()) {
    if (a_count > 0) a_call(a_task, 0, 0, a_count);
    return;
  }
  call = a_call;
  task = a_task;
  count = a_count;
  done.store(0, std::memory_order_relaxed);
  uint32_t thisRound;
  {
    std::lock_guard<std::mutex> guard(lock);
    thisRound = round.load(std::memory_order_relaxed) + 1;
    next.store(static_cast<uint64_t>(thisRound) << 32 | static_cast<uint64_t>(use) << 16, std::memory_order_release);
    round.store(thisRound, std::memory_order_release);
  }
  started.notify_all();
  takeParts(thisRound);
  const auto allDone = [this, use] { return done.load(std::memory_order_acquire) == use; };
  if (!pollFor(allDone)) {
    std::unique_lock<std::mutex> guard(lock);
    finished.wait(guard, allDone);
  }
}

void WorkerPool::work() {
  uint32_t seen = 0;
  for (;;) {
    const auto moved = [&] { return round.load(std::memory_order_acquire) != seen; };
    if (!pollFor(moved)) {
      std::unique_lock<std::mutex> guard(lock);
      started.wait(guard, moved);
    }
    seen = round.load(std::memory_order_acquire);
    if (stopping.load(std::memory_order_acquire)) return;
    takeParts(seen);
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
