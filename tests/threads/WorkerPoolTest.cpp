// The worker pool: every element of every range exactly once, parts in order, and many short rounds back to
// back, where a thread that is late for one round must not touch the next.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "CaseTable.h"
#include "Solver.h"
#include "WorkerPool.h"

namespace {

struct PoolCase : testsupport::NamedCase {
  unsigned threads;
  size_t count, grain;
};

using WorkerPoolRounds = testsupport::CaseTable<PoolCase>;

TEST_P(WorkerPoolRounds, coverEveryElementOnceInEveryRound) {
  const PoolCase& c = GetParam();
  WorkerPool pool(c.threads);
  std::vector<int> visits(c.count, 0);
  // Rounds of changing size, so that a part taken with a stale round's bounds would show up as a miss or a
  // double visit.
  for (int round = 1; round <= 3000; ++round) {
    const size_t count = c.count - static_cast<size_t>(round % 7) * 8;
    pool.forEach(count, c.grain, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) ++visits[i];
    });
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(visits[i], 1) << "element " << i << " in round " << round;
    std::fill(visits.begin(), visits.begin() + static_cast<long>(count), 0);
  }
}

TEST_P(WorkerPoolRounds, partsComeInRangeOrder) {
  const PoolCase& c = GetParam();
  WorkerPool pool(c.threads);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::pair<size_t, size_t>> ranges(pool.size(), {0, 0});
    std::atomic<unsigned> calls{0};
    pool.forEachPart(c.count, c.grain, [&](unsigned part, size_t begin, size_t end) {
      ASSERT_LT(part, pool.size());
      ranges[part] = {begin, end};
      ++calls;
    });
    // The parts, read by index, tile [0, count) from the start without gaps.
    size_t at = 0;
    for (unsigned p = 0; p < calls.load(); ++p) {
      ASSERT_EQ(ranges[p].first, at) << "part " << p;
      at = ranges[p].second;
    }
    EXPECT_EQ(at, c.count);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, WorkerPoolRounds,
                         ::testing::Values(PoolCase{"oneThread", 1, 4000, 8}, PoolCase{"twoThreads", 2, 4000, 8},
                                           PoolCase{"fiveThreads", 5, 4001, 8}, PoolCase{"eightThreads", 8, 4000, 8},
                                           // more threads than parts the grain allows
                                           PoolCase{"largeGrain", 8, 4000, 1000},
                                           PoolCase{"rangeBelowALine", 4, 60, 8}),
                         testsupport::caseName);

// An animation run leaves a core in nine, at least one, to the writer and its formatters; a diagram run takes
// every core; no run takes more than one thread per 2 500 nodes.
TEST(DefaultThreads, coresLeftToTheWriterAndAThreadPerNodeShare) {
  struct {
    size_t nodes;
    bool writer;
    unsigned cores, expected;
  } const cases[] = {{100000, true, 1, 1},   {100000, true, 2, 1},   {100000, true, 9, 8},    {100000, true, 10, 8},
                     {100000, true, 15, 13}, {200000, true, 64, 56}, {100000, false, 15, 15}, {20000, true, 15, 8},
                     {6000, true, 15, 2},    {1000, true, 15, 1},    {1000, false, 1, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(defaultThreads(c.nodes, c.writer, c.cores), c.expected)
        << c.nodes << " nodes on " << c.cores << " cores, writer " << c.writer;
}

// Formatters take a quarter of the integration's count, but only cores it leaves free: sharing a core with the
// threads that wait on each other at every evaluation costs more than a formatter saves.
TEST(FormatThreads, aQuarterOfTheIntegrationWithinTheFreeCores) {
  struct {
    unsigned threads, cores, expected;
  } const cases[] = {{1, 1, 1}, {1, 2, 1}, {8, 15, 2}, {14, 15, 1}, {12, 15, 3}, {16, 64, 4}, {32, 8, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(formatThreads(c.threads, c.cores), c.expected) << c.threads << " threads on " << c.cores << " cores";
}

}  // namespace
