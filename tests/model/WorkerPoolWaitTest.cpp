// The worker pool's waits: a thread that sleeps on its futex is always woken, whichever side is late, and an
// idle pool sleeps instead of polling or yielding. The default thread count within the machine's idle cores.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Solver.h"
#include "WorkerPool.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Who is late in each round: nobody (back-to-back rounds), the workers (every part but the caller's takes a
// while, so the caller sleeps until the last one wakes it) or the caller (it pauses between rounds, so the
// workers sleep until the next round wakes them).
enum class Late { Nobody, Workers, Caller };

struct WaitCase {
  const char* name;
  unsigned threads;
  microseconds spin;
  Late late;
  int rounds;
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WorkerPoolWaits : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WorkerPoolWaits, everyRoundCompletesAndCoversTheRangeOnce) {
  const WaitCase& c = GetParam();
  WorkerPool pool(c.threads, c.spin);
  const size_t count = 64 * c.threads + 24;
  std::vector<int> visits(count, 0);
  for (int round = 0; round < c.rounds; ++round) {
    if (c.late == Late::Caller) std::this_thread::sleep_for(milliseconds(2));
    pool.forEachPart(count, 8, [&](unsigned part, size_t begin, size_t end) {
      if (c.late == Late::Workers && part > 0) std::this_thread::sleep_for(milliseconds(2));
      for (size_t i = begin; i < end; ++i) ++visits[i];
    });
    // Read only after the call returned: every part's writes must be visible to the caller by then.
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(visits[i], round + 1) << "element " << i << " in round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WorkerPoolWaits,
    ::testing::Values(
        // Spin 0: every wait that is not already over goes to the futex, the path a lost wake-up would hang.
        WaitCase{"sleepAtOnceTwoThreads", 2, microseconds(0), Late::Nobody, 20000},
        WaitCase{"sleepAtOnceNineThreads", 9, microseconds(0), Late::Nobody, 5000},
        WaitCase{"sleepAtOnceWorkersLate", 4, microseconds(0), Late::Workers, 30},
        WaitCase{"sleepAtOnceCallerLate", 4, microseconds(0), Late::Caller, 30},
        WaitCase{"defaultSpin", 4, WorkerPool::kDefaultSpin, Late::Nobody, 20000},
        WaitCase{"defaultSpinWorkersLate", 4, WorkerPool::kDefaultSpin, Late::Workers, 30},
        WaitCase{"defaultSpinCallerLate", 9, WorkerPool::kDefaultSpin, Late::Caller, 30},
        // more threads than this machine is likely to give at once
        WaitCase{"oversubscribed", 48, WorkerPool::kDefaultSpin, Late::Nobody, 300}),
    [](const auto& i) { return std::string(i.param.name); });

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Eight threads that polled or yielded through 300 ms between two tasks would take up to 2.1 s of processor time;
// asleep they take their spin time once each, well under a millisecond.
TEST(WorkerPoolIdle, sleepsBetweenTasks) {
  WorkerPool pool(8);
  std::vector<double> data(4096, 1.0);
  const auto touch = [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) data[i] *= 2.0;
  };
  pool.forEach(data.size(), 8, touch);
  const double before = processCpuSeconds();
  std::this_thread::sleep_for(milliseconds(300));
  const double idle = processCpuSeconds() - before;
  pool.forEach(data.size(), 8, touch);
  EXPECT_LT(idle, 0.1) << "processor seconds taken by an idle pool in 0.3 s";
  EXPECT_EQ(data.front(), 4.0);
  EXPECT_EQ(data.back(), 4.0);
}

// A pool destroyed before its threads have reached their first wait, or while they sleep, must still end.
TEST(WorkerPoolIdle, endsWhetherItsThreadsSleepOrNot) {
  for (int i = 0; i < 200; ++i) WorkerPool fresh(6, microseconds(i % 2 == 0 ? 0 : 100));
  WorkerPool asleep(6, microseconds(0));
  asleep.forEachThread([](unsigned) {});
  std::this_thread::sleep_for(milliseconds(5));
}

// Sets an environment variable while it lives, and puts the old value back.
struct ScopedEnv {
  std::string name;
  bool had;
  std::string old;
  ScopedEnv(const char* a_name, const char* value) : name(a_name), had(std::getenv(a_name) != nullptr) {
    if (had) old = std::getenv(a_name);
    setenv(a_name, value, 1);
  }
  ~ScopedEnv() {
    if (had)
      setenv(name.c_str(), old.c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

// Whatever the load, the idle cores are at least one and at most the cores the process may use; a count the
// user set in OMP_NUM_THREADS is taken as it is, on an idle machine or a busy one.
TEST(IdleCores, withinTheAvailableCoresOrAsTheUserSetThem) {
  {
    ScopedEnv unset("OMP_NUM_THREADS", "");
    const unsigned idle = idleCores();
    EXPECT_GE(idle, 1u);
    EXPECT_LE(idle, availableCores());
  }
  ScopedEnv three("OMP_NUM_THREADS", "3");
  EXPECT_EQ(idleCores(), 3u);
}

// The default count never exceeds the one for all available cores, and never falls below the one for a quarter
// of them: a loaded machine shares its cores fairly among the threads that want them.
TEST(DefaultThreads, betweenAQuarterAndAllOfTheAvailableCores) {
  ScopedEnv unset("OMP_NUM_THREADS", "");
  const unsigned cores = availableCores();
  for (const size_t nodes : {size_t(10), size_t(2000), size_t(20000), size_t(100000)})
    for (const bool writer : {false, true}) {
      const unsigned chosen = defaultThreads(nodes, writer);
      EXPECT_LE(chosen, defaultThreads(nodes, writer, cores)) << nodes << " nodes, writer " << writer;
      EXPECT_GE(chosen, defaultThreads(nodes, writer, (cores + 3) / 4)) << nodes << " nodes, writer " << writer;
    }
  ScopedEnv five("OMP_NUM_THREADS", "5");
  EXPECT_EQ(defaultThreads(100000, false), 5u);
}

}  // namespace
