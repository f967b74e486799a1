// The integration driver: step count and labels, stop conditions, RK4 accuracy, output naming.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

#include "CaseTable.h"
#include "FakeNodeSystem.h"
#include "ModelTestSupport.h"
#include "Solver.h"

namespace {

// Runs solve() on a one-node fake system and checks what reaches the storage, the node system and
// standard output. RecordingStorage keeps the point times, the latest state and the progress
// reports, and can end a run by answering false. Most tests build a fresh oscillator, hold a
// CoutCapture while solving, and compare the recorded run with hand-worked values. The last two
// check the output file name and the usage line without solving.
class RecordingStorage : public ISolutionStorage {
 public:
  bool storePoint(double time, const gsl::vector& coords) override {
    times.push_back(time);
    // Copies size() consecutive doubles, which is right only for a vector of stride 1.
    last.assign(coords.ptr()->data, coords.ptr()->data + coords.size());
    // The point is recorded before the answer is given, so stopAfter = 3 leaves three times; a
    // negative value never stops the run.
    return stopAfter < 0 || static_cast<int>(times.size()) < stopAfter;
  }
  void storeProgress(double percentage) override { progress.push_back(percentage); }

  std::vector<double> times;
  std::vector<double> last;
  std::vector<double> progress;
  int stopAfter = -1;
};

std::shared_ptr<FakeNodeSystem> oscillator() {
  auto sys = std::make_shared<FakeNodeSystem>();
  sys->addNode(1.0, dvec3(1.0, 2.0, 0.0));
  sys->connect();
  return sys;
}

using model_test::CoutCapture;

}  // namespace

struct StepCountCase : testsupport::NamedCase {
  double start, end, delta;
  size_t steps;
  // Compared only when steps is above zero.
  double lastLabel;
};
using SolveSteps = testsupport::CaseTable<StepCountCase>;

TEST_P(SolveSteps, storeEveryStepLabelledWithItsStart) {
  const StepCountCase& c = GetParam();
  auto sys = oscillator();
  RecordingStorage storage;
  CoutCapture out;
  solve(sys, c.start, c.end, c.delta, storage);
  ASSERT_EQ(storage.times.size(), c.steps);
  // An empty run has no front() or back() to read.
  if (c.steps > 0) {
    EXPECT_EQ(storage.times.front(), c.start);
    EXPECT_NEAR(storage.times.back(), c.lastLabel, 1e-9);
  }
  // A run that reaches its end reports 1.0 once, even when it took no step.
  EXPECT_EQ(storage.progress, std::vector<double>{1.0});
  EXPECT_EQ(sys->invalidations, static_cast<int>(c.steps));
  EXPECT_EQ(out.text.str(), "1 2\n");  // the initial x and y of every node
}

INSTANTIATE_TEST_SUITE_P(Table, SolveSteps,
                         ::testing::Values(StepCountCase{"defaults", 0, 15, 0.015, 1000, 999 * 0.015},
                                           // ten additions of 0.1 stay just below 1
                                           StepCountCase{"tenthsToOne", 0, 1, 0.1, 11, 1.0},
                                           StepCountCase{"startAfterEnd", 2, 1, 0.1, 0, 0},
                                           StepCountCase{"startAtEnd", 1, 1, 0.1, 0, 0}),
                         testsupport::caseName);

TEST(Solve, rk4FollowsTheOscillator) {
  auto sys = oscillator();
  RecordingStorage storage;
  CoutCapture out;
  // Ending just below 1 keeps rounding in the summed time from adding a step: the 100th starts
  // near 0.99, and the next start, near 1.0, is past the end.
  solve(sys, 0.0, 1.0 - 1e-9, 0.01, storage);
  ASSERT_EQ(storage.times.size(), 100u);
  // x(t) = x0 cos t, v(t) = -x0 sin t at t = 1; RK4's global error is of order h^4.
  EXPECT_NEAR(storage.last[0], std::cos(1.0), 1e-8);
  EXPECT_NEAR(storage.last[1], 2.0 * std::cos(1.0), 1e-8);
  // Index 3 is the x velocity, after the three coordinates; x0 is 1 here, while y starts at 2.
  EXPECT_NEAR(storage.last[3], -std::sin(1.0), 1e-8);
}

TEST(Solve, storageAnsweringFalseStopsWithoutProgress) {
  auto sys = oscillator();
  RecordingStorage storage;
  storage.stopAfter = 3;
  CoutCapture out;
  solve(sys, 0.0, 15.0, 0.015, storage);
  EXPECT_EQ(storage.times.size(), 3u);
  EXPECT_TRUE(storage.progress.empty());
}

TEST(Solve, failingDerivativeStopsWithoutProgress) {
  CoutCapture out;
  // Count the evaluations of one step first, then let the third step fail.
  auto probe = oscillator();
  RecordingStorage one;
  one.stopAfter = 1;
  solve(probe, 0.0, 15.0, 0.015, one);
  auto sys = oscillator();
  // If one step takes 4 evaluations this gives 9, so the failure falls in the third step and two
  // points remain.
  sys->failAfter = 2 * probe->evaluations + 1;
  RecordingStorage storage;
  solve(sys, 0.0, 15.0, 0.015, storage);
  EXPECT_EQ(storage.times.size(), 2u);
  EXPECT_TRUE(storage.progress.empty());
}

TEST(Solve, fixedNodeNeverMoves) {
  auto sys = oscillator();
  sys->node(0)->fix(true);
  RecordingStorage storage;
  CoutCapture out;
  solve(sys, 0.0, 0.1, 0.01, storage);
  // Compared exactly, since even a tiny drift would mean the node was integrated.
  EXPECT_EQ(sys->node(0)->getPosition(), dvec3(1.0, 2.0, 0.0));
}

TEST(OutputNaming, appendsTheUtcStampToTheWholePath) {
  const std::string name = generateOutputFileName("runs/chain.xml");
  // regex_match must cover the entire name, so the stamp has to follow the extension; only its
  // digit layout is checked, not the time.
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(runs/chain\.xml_\d{4}\.\d{2}\.\d{2}_\d{2}-\d{2}-\d{2})"))) << name;
}

TEST(Usage, isOneLine) {
  CoutCapture out;
  printUsage();
  EXPECT_EQ(out.text.str(), "Usage1: <program-name> [params] <scheme-file>\n");
}
