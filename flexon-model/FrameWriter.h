// The hand-over of a run's frames from the integration to a writer thread of their own: one frame waits while
// the writer works on the one before it, and the frames' buffers go round, so none is allocated again.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

template <class Frame>
class FrameWriter {
 public:
  // `write` runs on the writer thread for every frame handed over, in order.
  explicit FrameWriter(std::function<void(Frame&)> a_write) : write(std::move(a_write)) {}
  ~FrameWriter() { stop(); }
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // Waits until the writer has taken the frame handed before, then swaps `next` with it: `next` comes back
  // holding a buffer of an earlier frame. The writer thread starts with the first frame.
  void hand(Frame& next) {
    {
      std::unique_lock<std::mutex> guard(lock);
      changed.wait(guard, [this] { return !frameHanded; });
      std::swap(next, handed);
      frameHanded = true;
      if (!writer.joinable()) writer = std::thread(&FrameWriter::run, this);
    }
    changed.notify_all();
  }
  // Returns once every frame handed over is written; none is handed until it returns.
  void drain() {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return !frameHanded && !writing; });
  }
  // Writes what was handed over, then ends the writer thread.
  void stop() {
    {
      std::lock_guard<std::mutex> guard(lock);
      stopping = true;
    }
    changed.notify_all();
    // The writer takes every frame handed to it before it sees the stop.
    if (writer.joinable()) writer.join();
  }

 private:
  void run() {
    Frame current;
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      changed.wait(guard, [this] { return frameHanded || stopping; });
      if (!frameHanded) return;
      std::swap(current, handed);
      frameHanded = false;
      writing = true;
      guard.unlock();
      changed.notify_all();
      write(current);
      guard.lock();
      writing = false;
      changed.notify_all();
    }
  }

  std::function<void(Frame&)> write;
  Frame handed;
  bool frameHanded = false;
  bool writing = false;
  bool stopping = false;
  std::mutex lock;
  std::condition_variable changed;
  std::thread writer;
};
