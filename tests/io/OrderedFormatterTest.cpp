// Texts formatted on several threads reach the output in the order their items were handed over.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <string>

#include "OrderedFormatter.h"

namespace {

// Work that grows with the item, so that later items often finish before earlier ones.
void formatItem(size_t item, TextBuffer& text) {
  double v = 1.0;
  for (size_t i = 0; i < (item % 7) * 2000; ++i) v = v * 1.0000001 + 1e-9;
  text << item << ' ' << (v > 0 ? 'y' : 'n') << '\n';
}

std::string expected(size_t count) {
  TextBuffer all;
  for (size_t i = 0; i < count; ++i) formatItem(i, all);
  return all.str();
}

}  // namespace

// The output is that of formatting every item in turn, for one and for several threads, with few slots.
TEST(OrderedFormatter, writesTextsInHandOverOrder) {
  for (unsigned threads : {1u, 2u, 4u}) {
    std::string out;
    OrderedFormatter<size_t> formatter(threads, threads + 1, formatItem, [&out](TextBuffer& text) {
      out += text.str();
      return true;
    });
    for (size_t i = 0; i < 500; ++i) {
      auto* slot = formatter.take();
      ASSERT_NE(slot, nullptr);
      slot->item = i;
      formatter.hand(slot);
      // A drain in the middle leaves everything handed so far written.
      if (i == 250) {
        EXPECT_TRUE(formatter.drain());
        EXPECT_EQ(out, expected(251));
      }
    }
    EXPECT_TRUE(formatter.stop());
    EXPECT_EQ(out, expected(500)) << threads << " threads";
  }
}

// A slot given back is never formatted or written, and takes no place in the order.
TEST(OrderedFormatter, slotGivenBackIsSkipped) {
  std::string out;
  OrderedFormatter<size_t> formatter(2, 3, formatItem, [&out](TextBuffer& text) {
    out += text.str();
    return true;
  });
  for (size_t i = 0; i < 40; ++i) {
    auto* slot = formatter.take();
    ASSERT_NE(slot, nullptr);
    if (i % 2) {
      formatter.giveBack(slot);
      continue;
    }
    slot->item = i;
    formatter.hand(slot);
  }
  EXPECT_TRUE(formatter.stop());
  TextBuffer even;
  for (size_t i = 0; i < 40; i += 2) formatItem(i, even);
  EXPECT_EQ(out, even.str());
}

// After an append fails nothing more is written, take() gives no slot, and stop() and drain() say so;
// a format that runs out of memory fails the same way.
TEST(OrderedFormatter, failureStopsTheOutput) {
  for (const bool failFormat : {false, true}) {
    std::string out;
    std::atomic<size_t> appended{0};
    OrderedFormatter<size_t> formatter(
        3, 4,
        [failFormat](size_t item, TextBuffer& text) {
          if (failFormat && item == 5) throw std::bad_alloc();
          formatItem(item, text);
        },
        [&](TextBuffer& text) {
          if (appended == 5) return false;
          out += text.str();
          ++appended;
          return true;
        });
    bool refused = false;
    for (size_t i = 0; i < 200 && !refused; ++i) {
      auto* slot = formatter.take();
      if (!slot) {
        refused = true;
        break;
      }
      slot->item = i;
      formatter.hand(slot);
    }
    EXPECT_TRUE(refused) << "take() went on giving slots";
    EXPECT_FALSE(formatter.drain());
    EXPECT_FALSE(formatter.stop());
    EXPECT_EQ(out, expected(5)) << (failFormat ? "format" : "append");
  }
}
