// Hit zones of the time slider and the share of the track it fills.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "NodeSystemController.h"
#include "NodeSystemModel.h"
#include "ShellTestSupport.h"
#include "SliderControl.h"

namespace {

// Model, controller and slider stand over one solution text and act on the same playback state, so
// a test can seek through the controller or click the slider and then read the effect from either
// one or from the model.
struct Slider {
  explicit Slider(const std::string& text)
      : model(shelltest::ModelFromText(text)),
        controller(std::make_shared<NodeSystemController>(model)),
        slider(controller) {
    // As the viewer lays it out in its 1152-pixel-wide window.
    slider.setSize(1152.0f, 25.0f);
    slider.setPosition(0.0f, 0.0f);
  }
  // Members are initialised in declaration order and each is built from the one before it, so the
  // order must stay model, controller, slider.
  std::shared_ptr<NodeSystemModel> model;
  std::shared_ptr<NodeSystemController> controller;
  SliderControl slider;
};

// The last two constructor arguments are a size, not the far corner: the right edge lies at 10 +
// 1132 = 1142. Points exactly on an edge count as inside.
TEST(rectangle, containsItsEdges) {
  const rectangle r(10.0f, 0.0f, 1132.0f, 25.0f);
  EXPECT_TRUE(r.contains(10.0f, 0.0f));
  EXPECT_TRUE(r.contains(1142.0f, 25.0f));
  EXPECT_TRUE(r.contains(glm::vec2(576.0f, 12.0f)));
  EXPECT_FALSE(r.contains(9.99f, 12.0f));
  EXPECT_FALSE(r.contains(576.0f, 25.01f));
  EXPECT_FALSE(r.contains(576.0f, -0.01f));
  EXPECT_EQ(r.getSize(), glm::vec2(1132.0f, 25.0f));
}

struct ClickCase {
  const char* name;
  float x, y;
  double time;  // after the click, from a start at 7.5
};

// Start 0, end 10, 101 frames; left zone x 0..10, track 10..1142, right zone 1142..1152, y 0..25.
const ClickCase kClickCases[] = {
    {"leftZone", 5.0f, 12.0f, 0.0},
    {"sharedLeftEdgeGoesLeft", 10.0f, 12.0f, 0.0},
    {"middle", 576.0f, 12.0f, 5.0},
    {"rightZone", 1147.0f, 12.0f, 10.0},
    {"sharedRightEdgeGoesRight", 1142.0f, 12.0f, 10.0},
    {"topEdge", 576.0f, 25.0f, 5.0},
    {"aboveStrip", 576.0f, 26.0f, 7.5},
    {"aboveLeftZone", 5.0f, 300.0f, 7.5},
    {"rightOfWindow", 1153.0f, 12.0f, 7.5},
};

void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class ClickCases : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ClickCases, seeksByZone) {
  const ClickCase& c = GetParam();
  Slider s(shelltest::EvenFramesText(10.0, 101));
  // 7.5 differs from the 0, 5 and 10 that the seeking clicks give, so an ignored click can be told
  // from one that seeks. The middle click lies at (576 - 10) / 1132 = 0.5 of the track, hence time
  // 5.
  s.controller->seek(7.5);
  s.slider.onLeftButtonDown(c.x, c.y);
  EXPECT_NEAR(s.controller->getTime(), c.time, 1e-6);
  EXPECT_TRUE(s.controller->isPaused());
}

INSTANTIATE_TEST_SUITE_P(Table, ClickCases, ::testing::ValuesIn(kClickCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(SliderControl, clickInTheMiddleShowsTheMiddleFrame) {
  Slider s(shelltest::EvenFramesText(10.0, 101));
  s.slider.onLeftButtonDown(576.0f, 12.0f);
  // 101 frames over a span of 10 lie 0.1 apart, so time 5 is frame 50.
  EXPECT_EQ(s.model->getCurrentFrame(), 50u);
}

TEST(SliderControl, trackIsTheStripInsideThePadding) {
  Slider s(shelltest::EvenFramesText(10.0, 101));
  const rectangle track = s.slider.track();
  // A padding of 10 on every side leaves 1152 - 20 = 1132 by 25 - 20 = 5 pixels; clicks still
  // count over the full height of 25.
  EXPECT_EQ(track.pos, glm::vec2(10.0f, 10.0f));
  EXPECT_EQ(track.pos + track.size, glm::vec2(1142.0f, 15.0f));
}

TEST(SliderControl, fillGrowsWithThePlaybackTime) {
  Slider s(shelltest::EvenFramesText(10.0, 101));
  EXPECT_EQ(s.slider.fill().size.x, 0.0f);
  s.controller->seek(2.5);
  EXPECT_FLOAT_EQ(s.slider.fill().size.x, 1132.0f * 0.25f);
  EXPECT_EQ(s.slider.fill().size.y, 5.0f);
  s.controller->seek(10.0);
  EXPECT_EQ(s.slider.fill().pos + s.slider.fill().size, glm::vec2(1142.0f, 15.0f));
}

TEST(SliderControl, emptySpanKeepsTheSliderAtItsStart) {
  // The three texts have an end equal to the start, nothing at all, and an end time without
  // frames. Dividing by a zero span would give NaN, which fails the comparisons with 0 below.
  for (const char* text : {"start_time 3 end_time 3 step 1 node_count 0 frame 3", "", "end_time 10 step 1"}) {
    Slider s(text);
    s.controller->play();
    s.controller->updateFrame(1.0);
    s.slider.onLeftButtonDown(576.0f, 12.0f);
    EXPECT_EQ(s.slider.fraction(), 0.0f) << text;
    EXPECT_EQ(s.slider.fill().size.x, 0.0f) << text;
  }
}

TEST(SliderControl, colours) {
  Slider s("");
  EXPECT_EQ(s.slider.getFrontColor(), glm::vec4(1.0f, 150.0f / 255.0f, 0.0f, 1.0f));
  EXPECT_EQ(s.slider.getBackColor(), glm::vec4(0.3f, 0.3f, 0.3f, 1.0f));
}

}  // namespace
