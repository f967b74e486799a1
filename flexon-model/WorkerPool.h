// A fixed set of threads that run one element-wise task over contiguous parts of a range, the caller included.
// Parts start at multiples of eight doubles (a cache line of an aligned array), so threads rarely share a line.
// A waiting thread polls with pause instructions for a bounded time, then sleeps on a futex until the thread it
// waits for wakes it; a thread wakes others only when one sleeps, so a wait caught by polling makes no system
// call. The poll time follows the waits: it shrinks when they outlast it (a thread taken off its core on a busy
// machine), so that polling does not hold a core from the thread waited for, and grows back when they are short.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

class WorkerPool {
 public:
  // The longest a waiting thread polls before it sleeps: longer than most gaps between the evaluations of a run
  // and waits for the slowest part of one, far shorter than a thread taken off its core makes the others wait.
  static constexpr std::chrono::microseconds kDefaultSpin{200};

  // threads counts the caller; 0 or 1 gives a pool that runs every task on the caller alone. spin: the longest a
  // waiting thread polls before it sleeps (0: it sleeps at once).
  explicit WorkerPool(unsigned threads, std::chrono::microseconds spin = kDefaultSpin);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned size() const { return static_cast<unsigned>(workers.size()) + 1; }

  // Calls task(begin, end) on contiguous parts of [0, count), at least grain elements each (the last may be
  // shorter), and returns once all are done. Parts are disjoint and cover the range in order.
  template <class Task>
  void forEach(size_t count, size_t grain, const Task& task) {
    run(
        count, grain,
        [](const void* t, unsigned, size_t begin, size_t end) { (*static_cast<const Task*>(t))(begin, end); }, &task);
  }
  // Calls task(part) once for every part from 0 to size() - 1, each on its own thread.
  template <class Task>
  void forEachThread(const Task& task) {
    // One cache line of elements a part gives exactly size() parts, numbered in order.
    run(
        size_t(size()) * kLine, kLine,
        [](const void* t, unsigned part, size_t, size_t) { (*static_cast<const Task*>(t))(part); }, &task);
  }
  // The same, calling task(part, begin, end) with the index of the part, from 0 up to size() - 1 in range order.
  template <class Task>
  void forEachPart(size_t count, size_t grain, const Task& task) {
    run(
        count, grain,
        [](const void* t, unsigned part, size_t begin, size_t end) {
          (*static_cast<const Task*>(t))(part, begin, end);
        },
        &task);
  }

 private:
  // Eight doubles fill one 64-byte cache line.
  static constexpr size_t kLine = 8;
  using Trampoline = void (*)(const void* task, unsigned part, size_t begin, size_t end);
  void run(size_t count, size_t grain, Trampoline call, const void* task);
  void work(unsigned index);
  void runPart(unsigned index) const;
  // Returns once done() holds: polls for up to `limit`, then calls sleep(), which returns once done() holds, and
  // adapts the limit, up to the pool's spin time, to how long the wait lasted up to happened(), the steady
  // clock's nanoseconds when the other thread made done() hold.
  template <class Done, class Sleep, class Happened>
  void wait(std::chrono::nanoseconds& limit, const Done& done, const Sleep& sleep, const Happened& happened) const;

  std::vector<std::thread> workers;
  const std::chrono::nanoseconds spin;
  // The caller's poll limit; each worker keeps its own.
  std::chrono::nanoseconds callerSpin = spin;
  // The task being run: written by the caller before the generation moves on, read by the workers after.
  Trampoline call = nullptr;
  const void* task = nullptr;
  size_t count = 0;
  unsigned parts = 1;
  // The futex words, 32 bits each: the task's generation, which workers sleep on, and the workers yet to finish
  // it, which the caller sleeps on.
  std::atomic<uint32_t> generation{0};
  std::atomic<uint32_t> remaining{0};
  // Workers asleep or about to sleep on the generation, and whether the caller sleeps on the remaining count.
  std::atomic<unsigned> sleepers{0};
  std::atomic<bool> callerAsleep{false};
  // When the caller last moved the generation on, and when the last worker woke the sleeping caller.
  std::atomic<int64_t> postedAt{0};
  std::atomic<int64_t> finishedAt{0};
  std::atomic<bool> stopping{false};
};

// The cores this process may run on: OMP_NUM_THREADS when it holds a positive count, otherwise the CPUs of
// its affinity mask; at least 1.
unsigned availableCores();
// The available cores less those other processes keep busy now: the threads the kernel runs or has ready to
// run (the median of five readings 2 ms apart), counted in proportion when the process may use only some of the
// machine's CPUs; at least 1. OMP_NUM_THREADS, when it holds a positive count, is taken as it is.
unsigned idleCores();
