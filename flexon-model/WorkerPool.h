// A fixed set of threads that run one element-wise task over contiguous parts of a range, the caller included.
// Parts start at multiples of eight doubles (a cache line of an aligned array), so threads rarely share a line.
// Threads take parts one at a time until none is left, so a thread that the system holds back (other jobs on
// the cores) delays at most the part it holds, and the caller never waits for a thread that took none. A
// waiting thread polls briefly, then yields its core, then sleeps.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
 public:
  // Parts per thread a range is cut into, so that the threads that run take over from those that do not.
  static const unsigned kPartsPerThread = 4;
  // Threads beyond this are not started.
  static constexpr unsigned kMaxThreads = 4096;

  // threads counts the caller; 0 or 1 gives a pool that runs every task on the caller alone.
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned size() const { return static_cast<unsigned>(workers.size()) + 1; }
  // The most parts a range is cut into.
  unsigned maxParts() const { return size() * kPartsPerThread; }

  // Calls task(begin, end) on contiguous parts of [0, count), at least grain elements each (the last may be
  // shorter), and returns once all are done. Parts are disjoint and cover the range.
  template <class Task>
  void forEach(size_t count, size_t grain, const Task& task) {
    run(
        count, grain,
        [](const void* t, unsigned, size_t begin, size_t end) { (*static_cast<const Task*>(t))(begin, end); }, &task);
  }
  // The same, calling task(part, begin, end) with the index of the part, below maxParts(), in range order.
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
  using Trampoline = void (*)(const void* task, unsigned part, size_t begin, size_t end);
  void run(size_t count, size_t grain, Trampoline call, const void* task);
  void work();
  // Runs parts of the task of `round` until none is left or a later round has begun.
  void takeParts(uint32_t round);

  std::vector<std::thread> workers;
  // The task being run: written by the caller before it opens a round, read by a thread only once it holds
  // a part of that round, which the caller waits for.
  Trampoline call = nullptr;
  const void* task = nullptr;
  size_t count = 0;
  // The round in the high 32 bits, the round's number of parts in the next 16 and the next part to take in
  // the low 16: one word decides whether a part may still be taken.
  std::atomic<uint64_t> next{0};
  std::atomic<unsigned> done{0};
  std::atomic<uint32_t> round{0};
  std::atomic<bool> stopping{false};
  std::mutex lock;
  std::condition_variable started;
  std::condition_variable finished;
};

// The cores this process may run on: OMP_NUM_THREADS when it holds a positive count, otherwise the CPUs of
// its affinity mask; at least 1.
unsigned availableCores();
