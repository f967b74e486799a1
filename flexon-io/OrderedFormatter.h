// Formats items on several threads and writes their texts in the order the items were handed over: turning
// numbers into text costs more than reading or copying them, and more than the write itself.
//
// A fixed set of slots circulates (each an item and its text), so memory stays flat however many items pass.
// The caller takes a free slot, fills its item and hands it over; formatting threads turn items into texts,
// and one more thread appends the texts in hand-over order. A failed append, or a text that could not be
// made, stops everything at its place: every text before it is appended, no later one, and take() returns
// null.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "TextBuffer.h"

template <class Item>
class OrderedFormatter {
 public:
  // On cache lines of its own, so that the formatting threads never share one.
  struct alignas(64) Slot {
    Item item;
    TextBuffer text;
    bool formatted = false;
    bool complete = false;  // the text is whole: formatting did not run out of memory
  };
  // Writes the item's text into `text`, which comes empty; runs on a formatting thread.
  using Format = std::function<void(const Item& item, TextBuffer& text)>;
  // Appends one text to the output; false when it could not be written.
  using Append = std::function<bool(TextBuffer& text)>;

  // `formatters` threads (at least one) format; `slots` items (at least formatters + 1) circulate.
  OrderedFormatter(unsigned formatters, size_t slots, Format a_format, Append a_append)
      : format(std::move(a_format)),
        append(std::move(a_append)),
        pool(std::max<size_t>(slots, size_t(std::max(formatters, 1u)) + 1)) {
    for (Slot& slot : pool) idle.push_back(&slot);
    for (unsigned i = 0; i < std::max(formatters, 1u); ++i) workers.emplace_back([this] { formatLoop(); });
    workers.emplace_back([this] { appendLoop(); });
  }
  ~OrderedFormatter() { stop(); }
  OrderedFormatter(const OrderedFormatter&) = delete;
  OrderedFormatter& operator=(const OrderedFormatter&) = delete;

  // A free slot to fill; waits while every one is in use. Null once the output has stopped.
  Slot* take() {
    std::unique_lock<std::mutex> guard(mutex);
    changed.wait(guard, [this] { return !idle.empty() || failed; });
    if (failed) return nullptr;
    Slot* slot = idle.back();
    idle.pop_back();
    return slot;
  }
  // A slot not handed over (its item is not written).
  void giveBack(Slot* slot) {
    std::lock_guard<std::mutex> guard(mutex);
    idle.push_back(slot);
    changed.notify_all();
  }
  // Queues the slot's item; its text is appended after those of every slot handed over before it.
  void hand(Slot* slot) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      slot->formatted = false;
      toFormat.push_back(slot);
      inOrder.push_back(slot);
    }
    changed.notify_all();
  }
  // Waits until every text handed over so far is appended; false when one was not. Either way no thread reads
  // an item any more when it returns, so the caller may change or free what the items point to.
  bool drain() {
    std::unique_lock<std::mutex> guard(mutex);
    changed.wait(guard, [this] { return (failed && formatting == 0) || (inOrder.empty() && !appending); });
    return !failed;
  }
  // Appends what is queued and ends the threads; false when anything was lost.
  bool stop() {
    {
      std::lock_guard<std::mutex> guard(mutex);
      closed = true;
    }
    changed.notify_all();
    for (auto& worker : workers) worker.join();
    workers.clear();
    return !failed;
  }

 private:
  void formatLoop() {
    std::unique_lock<std::mutex> guard(mutex);
    for (;;) {
      changed.wait(guard, [this] { return !toFormat.empty() || closed || failed; });
      if (toFormat.empty() || failed) return;
      Slot* slot = toFormat.front();
      toFormat.pop_front();
      ++formatting;
      guard.unlock();
      bool complete = true;
      try {
        slot->text.clear();
        format(slot->item, slot->text);
      } catch (...) {
        complete = false;  // out of memory: the output stops where this text belongs
      }
      guard.lock();
      --formatting;
      slot->formatted = true;
      slot->complete = complete;
      changed.notify_all();
    }
  }

  void appendLoop() {
    std::unique_lock<std::mutex> guard(mutex);
    for (;;) {
      // Waits until the oldest text is ready, or nothing is left to come.
      changed.wait(guard, [this] { return failed || (inOrder.empty() ? closed : inOrder.front()->formatted); });
      if (failed || inOrder.empty()) return;
      Slot* slot = inOrder.front();
      inOrder.pop_front();
      appending = true;
      guard.unlock();
      bool written = false;
      try {
        written = slot->complete && append(slot->text);
      } catch (...) {
      }
      guard.lock();
      appending = false;
      if (!written) {
        // Nothing more is written; slots still being formatted are not recycled.
        failed = true;
        changed.notify_all();
        return;
      }
      idle.push_back(slot);
      changed.notify_all();
    }
  }

  Format format;
  Append append;
  std::vector<Slot> pool;
  std::vector<Slot*> idle;
  std::deque<Slot*> toFormat;
  std::deque<Slot*> inOrder;
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;
  bool failed = false;
  bool appending = false;
  // Items being formatted now: their threads still read them.
  size_t formatting = 0;
  std::vector<std::thread> workers;
};
