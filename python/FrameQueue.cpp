// Frames of an in-process run, handed from the integration to the caller.
#include "FrameQueue.h"

#include "WorkerPool.h"

namespace {
// Fewest nodes one thread copies: the node system's own share, so each thread copies what it integrated.
const size_t kCopyGrain = 1024;
}  // namespace

FrameQueue::FrameQueue(std::shared_ptr<INodeSystem> a_system, size_t a_capacity)
    : system(std::move(a_system)), capacity(a_capacity) {
  sizeFrame(next);
}

void FrameQueue::sizeFrame(Frame& frame) const { frame.states.resize(6 * system->getNumberOfNodes()); }

void FrameQueue::copyInto(Frame& frame, size_t begin, size_t end) const {
  copyNodeStates(*system, begin, end, frame.states.data());
}

// Any call marks the whole of `next` as copied, and storePoint then copies nothing itself. The
// ranges of one step must therefore cover every node, and the threads copying them must be done
// before storePoint runs: the relaxed flag orders no memory.
void FrameQueue::copyNodes(size_t begin, size_t end) {
  copyInto(next, begin, end);
  nextCopied.store(true, std::memory_order_relaxed);
}

bool FrameQueue::storePoint(double time, const gsl::vector& /*coords*/) {
  next.label = time;
  if (!nextCopied.load(std::memory_order_relaxed)) {
    const auto copy = [this](size_t begin, size_t end) { copyInto(next, begin, end); };
    if (workers)
      workers->forEach(system->getNumberOfNodes(), kCopyGrain, copy);
    else
      copy(0, system->getNumberOfNodes());
  }
  nextCopied.store(false, std::memory_order_relaxed);
  {
    std::unique_lock<std::mutex> guard(lock);
    // With a capacity of 2, a third frame waits here until take() removes one or cancel() is
    // called; a cancelled run drops the frame it holds.
    changed.wait(guard, [this] { return cancelled || ready.size() < capacity; });
    if (cancelled) return false;
    ready.push_back(std::move(next));
    next = Frame();
    // A buffer given back through recycle() already has its full size, so sizeFrame need not
    // allocate.
    if (!spare.empty()) {
      next = std::move(spare.back());
      spare.pop_back();
    }
  }
  changed.notify_all();
  // Sized before the integration's threads copy the next step into it.
  sizeFrame(next);
  return true;
}

FrameQueue::Taken FrameQueue::take(Frame& frame, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> guard(lock);
  if (!changed.wait_for(guard, wait, [this] { return !ready.empty() || closed; })) return Taken::Waiting;
  // Frames still queued at close() are handed out first: Finished needs both `closed` and an empty
  // queue.
  if (ready.empty()) return Taken::Finished;
  frame = std::move(ready.front());
  ready.pop_front();
  guard.unlock();
  changed.notify_all();
  return Taken::Frame;
}

void FrameQueue::recycle(Frame&& frame) {
  std::lock_guard<std::mutex> guard(lock);
  // Beyond two spares the frame is not moved from and stays with the caller, which bounds the idle
  // memory.
  if (spare.size() < 2) spare.push_back(std::move(frame));
}

void FrameQueue::cancel() {
  {
    std::lock_guard<std::mutex> guard(lock);
    cancelled = true;
  }
  changed.notify_all();
}

void FrameQueue::close() {
  {
    std::lock_guard<std::mutex> guard(lock);
    closed = true;
  }
  changed.notify_all();
}
