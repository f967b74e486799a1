// The storage of an in-process animation run: it copies every step's node states, as the solution file's
// storage does, and hands them to another thread (the Python caller) through a short queue. The run waits
// while the queue is full, and stops between steps once the caller cancels.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "INodeSystem.h"
#include "ISolutionStorage.h"

class WorkerPool;

class FrameQueue : public ISolutionStorage {
 public:
  // One step's state: the time its step began and x y z vx vy vz per node, from the nodes themselves.
  struct Frame {
    double label = 0.0;
    std::vector<double> states;
  };
  enum class Taken { Frame, Waiting, Finished };

  FrameQueue(std::shared_ptr<INodeSystem> a_system, size_t a_capacity);

  bool storePoint(double time, const gsl::vector& coords) override;
  void storeProgress(double /*percentage*/) override {}
  void useWorkers(WorkerPool* pool) override { workers = pool; }
  void copyNodes(size_t begin, size_t end) override;

  // The caller's side: the next frame, or Waiting after `wait` without one, or Finished once the run has ended
  // and every frame was taken.
  Taken take(Frame& frame, std::chrono::milliseconds wait);
  // Gives a taken frame's buffer back for a later step.
  void recycle(Frame&& frame);
  // Makes the run stop at its next step.
  void cancel();
  // Told by the run's thread once it has ended.
  void close();

 private:
  void copyInto(Frame& frame, size_t begin, size_t end) const;
  void sizeFrame(Frame& frame) const;

  std::shared_ptr<INodeSystem> system;
  size_t capacity;
  WorkerPool* workers = nullptr;
  Frame next;
  std::atomic<bool> nextCopied{false};
  std::mutex lock;
  std::condition_variable changed;
  std::deque<Frame> ready;
  std::vector<Frame> spare;
  bool cancelled = false;
  bool closed = false;
};
