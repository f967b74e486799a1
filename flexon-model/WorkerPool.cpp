// The worker pool's hand-over of tasks, its waits on futexes, and the count of available cores.
#include "WorkerPool.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "a futex word is a plain 32-bit integer");

// Sleeps while word holds value; returns at once when it does not, and may return without a wake-up.
void sleepWhile(std::atomic<uint32_t>& word, uint32_t value) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void wake(std::atomic<uint32_t>& word, int threads) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, threads, nullptr, nullptr, 0);
}

// Nanoseconds of the steady clock.
int64_t now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}
}  // namespace

template <class Done, class Sleep, class Happened>
void WorkerPool::wait(std::chrono::nanoseconds& limit, const Done& done, const Sleep& sleep,
                      const Happened& happened) const {
  if (done()) return;
  // The clock is read from user space (the vDSO); a few polls between readings keep its cost out of the wait.
  const int64_t start = now();
  if (limit.count() > 0) {
    for (const int64_t until = start + limit.count();;) {
      for (int i = 0; i < 32; ++i) {
        if (done()) {
          limit = std::min<std::chrono::nanoseconds>(spin, 2 * limit);
          return;
        }
        relax();
      }
      if (now() >= until) break;
    }
  }
  sleep();
  // A wait that polling for the whole spin time would have caught lengthens the next poll; a longer one, as when
  // the thread waited for was taken off its core, shortens it, since polling then only holds a core from it.
  // The wait ends when the other thread acted, not when this one woke: waking takes longer than most waits.
  const int64_t at = happened();
  const int64_t waited = (at >= start ? at : now()) - start;
  if (waited < spin.count())
    limit = std::min<std::chrono::nanoseconds>(spin, 2 * limit + std::chrono::microseconds(1));
  else
    limit /= 2;
}

WorkerPool::WorkerPool(unsigned threads, std::chrono::microseconds a_spin) : spin(a_spin) {
  for (unsigned i = 1; i < threads; ++i) workers.emplace_back(&WorkerPool::work, this, i);
}

WorkerPool::~WorkerPool() {
  stopping.store(true, std::memory_order_release);
  generation.fetch_add(1, std::memory_order_seq_cst);
  wake(generation, INT_MAX);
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
  remaining.store(static_cast<uint32_t>(workers.size()), std::memory_order_relaxed);
  postedAt.store(now(), std::memory_order_relaxed);
  // Sequentially consistent with the sleeper's count and its own reading of the generation: either a worker
  // sees the new generation before it sleeps, or this sees it counted and wakes it.
  generation.fetch_add(1, std::memory_order_seq_cst);
  if (sleepers.load(std::memory_order_seq_cst) > 0) wake(generation, INT_MAX);
  runPart(0);
  wait(
      callerSpin, [this] { return remaining.load(std::memory_order_acquire) == 0; },
      [this] {
        callerAsleep.store(true, std::memory_order_seq_cst);
        for (uint32_t left; (left = remaining.load(std::memory_order_seq_cst)) != 0;) sleepWhile(remaining, left);
        callerAsleep.store(false, std::memory_order_relaxed);
      },
      [this] { return finishedAt.load(std::memory_order_relaxed); });
}

void WorkerPool::work(unsigned index) {
  uint32_t seen = 0;
  std::chrono::nanoseconds limit = spin;
  for (;;) {
    wait(
        limit, [&] { return generation.load(std::memory_order_acquire) != seen; },
        [&] {
          sleepers.fetch_add(1, std::memory_order_seq_cst);
          while (generation.load(std::memory_order_seq_cst) == seen) sleepWhile(generation, seen);
          sleepers.fetch_sub(1, std::memory_order_relaxed);
        },
        [this] { return postedAt.load(std::memory_order_relaxed); });
    // The caller moves the generation on only once every worker has finished the last one.
    seen = generation.load(std::memory_order_acquire);
    if (stopping.load(std::memory_order_acquire)) return;
    runPart(index);
    // The last worker wakes the caller if it sleeps; the same pairing as the generation's, the other way round.
    if (remaining.fetch_sub(1, std::memory_order_seq_cst) == 1 && callerAsleep.load(std::memory_order_seq_cst)) {
      finishedAt.store(now(), std::memory_order_relaxed);
      wake(remaining, 1);
    }
  }
}

namespace {
// OMP_NUM_THREADS when it holds a positive count, otherwise 0.
unsigned coresFromEnvironment() {
  if (const char* omp = std::getenv("OMP_NUM_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(omp, &end, 10);
    if (end != omp && n > 0 && (*end == '\0' || *end == ',')) return static_cast<unsigned>(std::min(n, 4096L));
  }
  return 0;
}

unsigned affinityCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? hw : 1;
}

// The threads the kernel has running or ready to run on the whole machine now (the procs_running line of
// /proc/stat); -1 if it cannot be read.
long runnableThreads() {
  std::FILE* stat = std::fopen("/proc/stat", "r");
  if (!stat) return -1;
  char line[256];
  long running = -1;
  while (std::fgets(line, sizeof(line), stat))
    if (std::sscanf(line, "procs_running %ld", &running) == 1) break;
  std::fclose(stat);
  return running;
}
}  // namespace

unsigned availableCores() {
  const unsigned fromEnvironment = coresFromEnvironment();
  return fromEnvironment > 0 ? fromEnvironment : affinityCores();
}

unsigned idleCores() {
  if (const unsigned fromEnvironment = coresFromEnvironment()) return fromEnvironment;
  const unsigned cores = affinityCores();
  // A build starts and ends compilers many times a second: the median of a few readings.
  const int kReadings = 5;
  std::vector<long> readings;
  for (int i = 0; i < kReadings; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const long n = runnableThreads();
    if (n < 0) return cores;
    readings.push_back(n);
  }
  std::nth_element(readings.begin(), readings.begin() + kReadings / 2, readings.end());
  // Less the thread reading, as a share of this process's cores when it may use only some of the machine's.
  const long others = std::max(0L, readings[kReadings / 2] - 1);
  const long online = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  const long busy = (others * static_cast<long>(cores) + online / 2) / online;
  return static_cast<unsigned>(std::max(1L, static_cast<long>(cores) - busy));
}
