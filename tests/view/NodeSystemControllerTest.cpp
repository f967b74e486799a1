// Playback time, clamping and the frame a time selects.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "NodeSystemController.h"
#include "NodeSystemModel.h"
#include "ShellTestSupport.h"

namespace {

// Builds small solution models from text, drives a NodeSystemController over them, and checks two
// results: the playback time, read from the controller, and the selected frame, read from the
// model that controller and test share. Table-driven cases cover seeking and spans without usable
// length; single tests cover pausing, the end of playback, speed and frame steps. Time moves
// through updateFrame only after play or togglePause, while seek and the frame steps act on a
// paused controller too.
struct SeekCase {
  // Becomes the last part of the test's name, so GoogleTest needs it unique and made of letters,
  // digits or underscores.
  const char* name;
  double time;
  // Compared exactly, not within a tolerance: a time inside the span must come back unchanged, and
  // one outside it must equal the bound.
  double clampedTime;
  size_t frame;
};

// Start 0, end 10, 101 frames: frame id = t / 10 * 100, halves away from zero.
const SeekCase kSeekCases[] = {
    {"quarter", 2.5, 2.5, 25},
    {"justAboveQuarter", 2.51, 2.51, 25},
    {"halfRoundsUp", 2.55, 2.55, 26},
    {"beforeStart", -1.0, 0.0, 0},
    {"atStart", 0.0, 0.0, 0},
    {"afterEnd", 11.0, 10.0, 100},
    {"atEnd", 10.0, 10.0, 100},
    {"nearEnd", 9.996, 9.996, 100},
    {"justAfterStart", 0.004, 0.004, 0},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SeekCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

class SeekCases : public ::testing::TestWithParam<SeekCase> {};

TEST_P(SeekCases, clampsTimeAndPicksFrame) {
  const SeekCase& c = GetParam();
  auto model = shelltest::ModelFromText(shelltest::EvenFramesText(10.0, 101));
  ASSERT_TRUE(model);
  // The expected frames hold only for 100 intervals over 10 time units, so the test stops here if
  // the generated text gives another count.
  ASSERT_EQ(model->getNumberOfFrames(), 101u);
  // Frame 50 is expected by no row, so a seek that left the frame alone would fail even in the
  // rows that expect frame 0.
  model->setCurrentFrame(50);
  NodeSystemController controller(model);
  controller.seek(c.time);
  EXPECT_EQ(controller.getTime(), c.clampedTime);
  EXPECT_EQ(model->getCurrentFrame(), c.frame);
  EXPECT_TRUE(controller.isPaused()) << "seeking never starts playback";
}

INSTANTIATE_TEST_SUITE_P(Table, SeekCases, ::testing::ValuesIn(kSeekCases),
                         [](const auto& i) { return std::string(i.param.name); });

// The span starts at 2 to show that the start time is subtracted before a frame is chosen, and
// that playback begins at the start time, not at 0.
TEST(NodeSystemController, startsPausedAtTheStartTime) {
  auto model = shelltest::ModelFromText("start_time 2 end_time 12 step 1 node_count 0 frame 2 frame 7 frame 12");
  ASSERT_TRUE(model);
  NodeSystemController controller(model);
  EXPECT_EQ(controller.getTime(), 2.0);
  EXPECT_EQ(controller.getStartTime(), 2.0);
  EXPECT_EQ(controller.getEndTime(), 12.0);
  // A paused controller ignores the step: time stays 2.0 here, and the same step gives 2.5 once
  // togglePause has run.
  controller.updateFrame(0.5);
  EXPECT_EQ(controller.getTime(), 2.0);
  controller.togglePause();
  controller.updateFrame(0.5);
  EXPECT_EQ(controller.getTime(), 2.5);
  controller.updateFrame(2.0);  // 4.5 of 2..12 over 2 intervals: 0.5 -> frame 1 (half rounds up)
  EXPECT_EQ(model->getCurrentFrame(), 1u);
  controller.togglePause();
  controller.updateFrame(1.0);
  EXPECT_EQ(controller.getTime(), 4.5);
}

// The step of 25 is cut to the end time, 10. The later step of -3 gives 7 and not 22, which shows
// that the overshoot is dropped and not remembered.
TEST(NodeSystemController, stopsAtTheEndWithoutPausing) {
  auto model = shelltest::ModelFromText(shelltest::EvenFramesText(10.0, 101));
  NodeSystemController controller(model);
  controller.play();
  controller.updateFrame(25.0);
  EXPECT_EQ(controller.getTime(), 10.0);
  EXPECT_EQ(model->getCurrentFrame(), 100u);
  EXPECT_FALSE(controller.isPaused());
  controller.updateFrame(-3.0);  // still playing: a later step is applied as usual
  EXPECT_EQ(controller.getTime(), 7.0);
}

// Speed scales the playback step and stays within 1/64 to 64; a speed that is no number falls to the slowest.
TEST(NodeSystemController, speedScalesTheStepWithinItsRange) {
  auto model = shelltest::ModelFromText(shelltest::EvenFramesText(10.0, 101));
  NodeSystemController controller(model);
  controller.play();
  controller.setSpeed(2.0);
  // 0.25 at speed 2 moves time by 0.5, and 0.5 / 10 * 100 is frame 5. The next step, 2.0 at speed
  // 0.25, adds another 0.5.
  controller.updateFrame(0.25);
  EXPECT_EQ(controller.getTime(), 0.5);
  EXPECT_EQ(model->getCurrentFrame(), 5u);
  controller.setSpeed(0.25);
  controller.updateFrame(2.0);
  EXPECT_EQ(controller.getTime(), 1.0);
  // Pairs of the speed set and the speed read back. A negative speed ends at the lower bound, so
  // speed cannot reverse playback; the final 3.0 shows that an ordinary value is still taken after
  // the odd ones. 1/64 is exact in binary, which allows an exact comparison.
  for (const auto& c : std::vector<std::pair<double, double>>{
           {1000.0, 64.0}, {1e-9, 1.0 / 64.0}, {-2.0, 1.0 / 64.0}, {std::nan(""), 1.0 / 64.0}, {3.0, 3.0}}) {
    controller.setSpeed(c.first);
    EXPECT_EQ(controller.getSpeed(), c.second) << c.first;
  }
}

// Frame steps and jumps land on a frame and put the playback time where that frame is shown, so that
// playing on from there continues from the frame.
TEST(NodeSystemController, framesAreSteppedWithinTheTable) {
  auto model = shelltest::ModelFromText(shelltest::EvenFramesText(10.0, 101));
  NodeSystemController controller(model);
  controller.stepFrames(3);
  EXPECT_EQ(model->getCurrentFrame(), 3u);
  // Frame 3 of 100 intervals lies at 0.3, which binary cannot hold exactly, so a few units of
  // rounding are allowed. The bounds 0 and 10 below are compared exactly.
  EXPECT_DOUBLE_EQ(controller.getTime(), 0.3);
  // 3 - 5 would be -2. Frame indexes are unsigned, so the result must be held at 0 and not wrap to
  // a huge index.
  controller.stepFrames(-5);
  EXPECT_EQ(model->getCurrentFrame(), 0u);
  EXPECT_EQ(controller.getTime(), 0.0);
  controller.seekFrame(1000);
  EXPECT_EQ(model->getCurrentFrame(), 100u);
  EXPECT_EQ(controller.getTime(), 10.0);
  controller.stepFrames(1);
  EXPECT_EQ(model->getCurrentFrame(), 100u);
  controller.seekFrame(42);
  // Seeking to the time the controller itself reports must not slip to a neighbour: frame 42 lies
  // near 4.2, and rounding has to bring it back to 42.
  controller.seek(controller.getTime());
  EXPECT_EQ(model->getCurrentFrame(), 42u) << "the time of a frame selects that frame";

  // An empty text still gives a model, but one without frames, so a step or jump must leave the
  // time at 0 and has no last frame to stop at.
  auto empty = shelltest::ModelFromText("");
  NodeSystemController none(empty);
  none.stepFrames(1);
  none.seekFrame(3);
  EXPECT_EQ(none.getTime(), 0.0) << "nothing to step through";
}

// One frame means zero intervals, so whatever fraction of the span a time stands for, the index
// stays 0. The times include one before the start and one past the end.
TEST(NodeSystemController, singleFrameShowsFrameZeroAtAnyTime) {
  auto model = shelltest::ModelFromText(shelltest::EvenFramesText(10.0, 1));
  ASSERT_EQ(model->getNumberOfFrames(), 1u);
  NodeSystemController controller(model);
  for (double t : {-1.0, 0.0, 3.3, 10.0, 20.0}) {
    controller.seek(t);
    EXPECT_EQ(model->getCurrentFrame(), 0u) << t;
  }
}

// Spans the time-to-frame formula cannot divide by: the frame index must stay in the table.
struct DegenerateCase {
  const char* name;
  const char* text;
};

// As written, the first span is 3 - 3 = 0 and the second 1 - 3 = -2, while the last two texts have
// no frames at all. The texts with frames hold several, so a wrong index has room to show.
const DegenerateCase kDegenerateCases[] = {
    {"endEqualsStart", "start_time 3 end_time 3 step 1 node_count 0 frame 3 frame 3 frame 3"},
    {"endBeforeStart", "start_time 3 end_time 1 step 1 node_count 0 frame 3 frame 2"},
    {"noFrames", "start_time 0 end_time 10 step 1 node_count 2 link_count 1 0 1"},
    {"emptySolution", ""},
};

void PrintTo(const DegenerateCase& c, std::ostream* os) { *os << c.name; }

class DegenerateCases : public ::testing::TestWithParam<DegenerateCase> {};

TEST_P(DegenerateCases, frameStaysInTheTable) {
  auto model = shelltest::ModelFromText(GetParam().text);
  ASSERT_TRUE(model);
  NodeSystemController controller(model);
  // Unpaused, so that updateFrame below really advances the time and picks a frame; paused, it
  // would test nothing beyond the seek.
  controller.togglePause();
  for (double t : {-5.0, 0.0, 2.0, 3.0, 50.0}) {
    controller.seek(t);
    controller.updateFrame(0.25);
    // With no frames, no index could be below the count, so this branch asks for frame 0 and a
    // time that stays at the start whatever was sought.
    if (model->getNumberOfFrames() == 0) {
      EXPECT_EQ(controller.getTime(), model->getStartTime()) << "nothing to play";
      EXPECT_EQ(model->getCurrentFrame(), 0u);
    } else {
      EXPECT_LT(model->getCurrentFrame(), model->getNumberOfFrames()) << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DegenerateCases, ::testing::ValuesIn(kDegenerateCases),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
