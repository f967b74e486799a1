// A fixed set of threads that run one element-wise task over contiguous parts of a range, the caller included.
// Parts start at multiples of eight doubles (a cache line of an aligned array), so threads rarely share a line.
// A waiting thread polls briefly, then yields its core, then sleeps, so that a pool larger than the cores it
// gets costs wake-ups rather than time taken from the threads doing work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
 public:
  // threads counts the caller; 0 or 1 gives a pool that runs every task on the caller alone.
  explicit WorkerPool(unsigned threads);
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

  std::vector<std::thread> workers;
  // The task being run: written by the caller before the generation moves on, read by the workers after.
  Trampoline call = nullptr;
  const void* task = nullptr;
  size_t count = 0;
  unsigned parts = 1;
  std::atomic<unsigned long> generation{0};
  std::atomic<unsigned> remaining{0};
  std::atomic<bool> stopping{false};
  std::mutex lock;
  std::condition_variable started;
  std::condition_variable finished;
};

// The cores this process may run on: OMP_NUM_THREADS when it holds a positive count, otherwise the CPUs of
// its affinity mask; at least 1.
unsigned availableCores();
