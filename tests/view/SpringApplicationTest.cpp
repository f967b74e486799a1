// The viewer application run in this process: start-up, file choice, playback keys, mouse pan and zoom, and
// the drawn picture read back after each frame.
#include <GL/glew.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "Camera.h"
#include "NodeSystemController.h"
#include "NodeSystemModel.h"
#include "NodeSystemView.h"
#include "ShellTestSupport.h"
#include "SpringApplication.h"

namespace {

constexpr int kWidth = 1152;
constexpr int kHeight = 648;
constexpr int kCentreX = kWidth / 2;
constexpr int kCentreY = kHeight / 2;
// Frames after which a script that has not finished is cut off.
constexpr int kFrameGuard = 3000;

using shelltest::Rgb;

const Rgb kBlack{0, 0, 0};
const Rgb kOrigin{255, 186, 0};
const Rgb kLink{0, 192, 227};
const Rgb kTrack{77, 77, 77};
const Rgb kFill{255, 150, 0};

bool near(const Rgb& a, const Rgb& b) { return shelltest::Near(a, b); }
std::string show(const Rgb& c) { return shelltest::Show(c); }

// The viewer, driven by a script: after every drawn frame the next step runs. A step may read the picture
// just drawn and queue SDL events, which the main loop handles before the next frame. A step returning false
// runs again after the next frame (a bounded wait for playback). The run quits after the last step.
class ScriptedViewer : public SpringApplication {
 public:
  using Step = std::function<bool(ScriptedViewer&)>;

  void add(Step step) { steps.push_back(std::move(step)); }

  int run(const std::vector<std::string>& args) {
    std::vector<std::string> all{"flexon-view"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(&a[0]);
    shelltest::PrivateDisplay();
    const int code = SystemExecute(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(next, steps.size()) << "the script did not finish within " << kFrameGuard << " frames";
    return code;
  }

  void OnRender() override {
    SpringApplication::OnRender();
    ++frames;
    if (next < steps.size() && frames < kFrameGuard) {
      if (steps[next](*this)) ++next;
    } else if (!quitting) {
      quitting = true;
      SystemExit();
    }
  }

  // The picture just drawn; the software rasteriser keeps the back buffer intact across the swap.
  static Rgb pixel(int x, int y) {
    unsigned char rgba[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2]};
  }

  // Mean x of the pixels of row y near `colour`, or -1 when none is.
  static double centreOf(const Rgb& colour, int y) {
    std::vector<unsigned char> row(4 * kWidth);
    glReadBuffer(GL_BACK);
    glReadPixels(0, y, kWidth, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
    double sum = 0.0;
    int count = 0;
    for (int x = 0; x < kWidth; ++x) {
      if (near({row[4 * x], row[4 * x + 1], row[4 * x + 2]}, colour)) {
        sum += x + 0.5;
        ++count;
      }
    }
    return count ? sum / count : -1.0;
  }

  // Any lit pixel in the box [x0, x1] x [y0, y1].
  static bool anyLit(int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        if (pixel(x, y) != kBlack) return true;
      }
    }
    return false;
  }

  // SDL events in window coordinates (origin top-left, y down).
  static void key(SDL_Keycode code) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = code;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    SDL_PushEvent(&e);
  }
  static void button(Uint32 type, Uint8 which, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = which;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
  static void motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
  }
  // A press at `from`, moves through `path`, and the release at the last point.
  static void drag(Uint8 which, int x, int y, const std::vector<std::pair<int, int>>& path) {
    button(SDL_MOUSEBUTTONDOWN, which, x, y);
    for (const auto& p : path) motion(p.first, p.second);
    const auto& last = path.empty() ? std::make_pair(x, y) : path.back();
    button(SDL_MOUSEBUTTONUP, which, last.first, last.second);
  }

  int frames = 0;

 private:
  std::vector<Step> steps;
  size_t next = 0;
  bool quitting = false;
};

// One origin node that moves from the origin (frame 0) to (1, 0, 0) (frame 1), linked to an ordinary node
// fixed at (-1, 0, 0); a second of solution time.
const char* const kMovingPair =
    "start_time 0\nend_time 1\nstep 1\nnode_count 2\norigin_node_count 1\n 0\nlink_count 1\n0 1\n"
    "\nframe 0\n0 0 0 0 0 0 0\n1 -1 0 0 0 0 0\n\nframe 1\n0 1 0 0 0 0 0\n1 -1 0 0 0 0 0";

class SpringApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override { dir.Write("pair.sol", kMovingPair); }
  shelltest::TempDir dir;
  ScriptedViewer app;
};

TEST_F(SpringApplicationTest, drawsOriginAtCentreAndOneMetreAs76Point8Pixels) {
  Rgb centre{}, link{}, track{}, corner{};
  double nodeX = 0.0;
  app.add([&](ScriptedViewer& v) {
    centre = v.pixel(kCentreX, kCentreY);
    link = v.pixel(kCentreX - 38, kCentreY);
    track = v.pixel(kCentreX, 12);
    corner = v.pixel(5, 12);
    v.getModel()->setCurrentFrame(1);
    return true;
  });
  app.add([&](ScriptedViewer& v) {
    nodeX = v.centreOf(kOrigin, kCentreY);
    return true;
  });
  EXPECT_EQ(app.run({dir.File("pair.sol")}), 0);
  EXPECT_TRUE(near(centre, kOrigin)) << show(centre);
  EXPECT_TRUE(near(link, kLink)) << show(link);
  EXPECT_TRUE(near(track, kTrack)) << show(track);
  EXPECT_TRUE(near(corner, kBlack)) << show(corner);
  EXPECT_NEAR(nodeX - kCentreX, 76.8, 1.0);
}

TEST_F(SpringApplicationTest, startsPausedAndSpaceToggles) {
  double pausedTime = -1.0;
  app.add([](ScriptedViewer& v) {
    EXPECT_TRUE(v.getController()->isPaused());
    return true;
  });
  // Several frames later nothing has moved.
  app.add([](ScriptedViewer& v) { return v.frames >= 10; });
  app.add([](ScriptedViewer& v) {
    EXPECT_EQ(v.getController()->getTime(), 0.0);
    EXPECT_EQ(v.getModel()->getCurrentFrame(), 0u);
    EXPECT_TRUE(near(v.pixel(kCentreX, kCentreY), kOrigin));
    v.key(SDLK_SPACE);
    return true;
  });
  // Playing: wait for the time to pass half of the span, then pause again.
  app.add([](ScriptedViewer& v) { return v.getController()->getTime() > 0.5; });
  app.add([&](ScriptedViewer& v) {
    EXPECT_EQ(v.getModel()->getCurrentFrame(), 1u);
    EXPECT_TRUE(near(v.pixel(kCentreX + 77, kCentreY), kOrigin)) << "the node has moved to frame 1";
    EXPECT_TRUE(near(v.pixel(300, 12), kFill)) << "the slider fills up";
    v.key(SDLK_SPACE);
    return true;
  });
  app.add([&](ScriptedViewer& v) {
    pausedTime = v.getController()->getTime();
    return true;
  });
  app.add([](ScriptedViewer& v) { return v.frames >= 30; });
  app.add([&](ScriptedViewer& v) {
    EXPECT_TRUE(v.getController()->isPaused());
    EXPECT_EQ(v.getController()->getTime(), pausedTime);
    return true;
  });
  EXPECT_EQ(app.run({dir.File("pair.sol")}), 0);
}

TEST_F(SpringApplicationTest, playbackStopsAtTheEndAndStaysThere) {
  app.add([](ScriptedViewer& v) {
    v.key(SDLK_SPACE);
    return true;
  });
  app.add([](ScriptedViewer& v) { return v.getController()->getTime() == 1.0; });
  app.add([](ScriptedViewer& v) {
    EXPECT_EQ(v.getModel()->getCurrentFrame(), 1u);
    EXPECT_FALSE(v.getController()->isPaused());
    EXPECT_TRUE(near(v.pixel(kWidth - 15, 12), kFill)) << "left of the handle";
    return true;
  });
  EXPECT_EQ(app.run({dir.File("pair.sol")}), 0);
}

TEST_F(SpringApplicationTest, f9TogglesTheFrameRateReadout) {
  // The read-out sits on a baseline 40 pixels below the top, 20 pixels from the left.
  const int x0 = 20, x1 = 160, y0 = kHeight - 44, y1 = kHeight - 22;
  app.add([&](ScriptedViewer& v) {
    EXPECT_TRUE(v.isDebugInfoShown());
    EXPECT_TRUE(v.anyLit(x0, y0, x1, y1)) << "read-out shown (needs fonts/ in the working directory)";
    v.key(SDLK_F9);
    return true;
  });
  app.add([&](ScriptedViewer& v) {
    EXPECT_FALSE(v.isDebugInfoShown());
    EXPECT_FALSE(v.anyLit(x0, y0, x1, y1)) << "read-out hidden";
    v.key(SDLK_F9);
    return true;
  });
  app.add([&](ScriptedViewer& v) {
    EXPECT_TRUE(v.anyLit(x0, y0, x1, y1)) << "read-out shown again";
    return true;
  });
  EXPECT_EQ(app.run({dir.File("pair.sol")}), 0);
}

TEST_F(SpringApplicationTest, leftDragPansTheScene) {
  app.add([](ScriptedViewer& v) {
    // 100 pixels right, in two moves.
    v.drag(SDL_BUTTON_LEFT, 500, 200, {{550, 200}, {600, 200}});
    return true;
  });
  app.add([](ScriptedViewer& v) {
    EXPECT_NEAR(v.centreOf(kOrigin, kCentreY) - kCentreX, 100.0, 1.0);
    EXPECT_NEAR(v.getCamera()->getCenter().x, -100.0 / 76.8, 1e-4);
    EXPECT_EQ(v.getController()->getTime(), 0.0) << "a press above the slider does not seek";
    // 50 pixels up in SDL's y-down coordinates: the scene moves up.
    v.drag(SDL_BUTTON_LEFT, 600, 200, {{600, 150}});
    return true;
  });
  app.add([](ScriptedViewer& v) {
    EXPECT_TRUE(near(v.pixel(kCentreX + 100, kCentreY + 50), kOrigin));
    EXPECT_TRUE(near(v.pixel(kCentreX + 100, kCentreY), kBlack));
    return true;
  });
  EXPECT_EQ(app.run({dir.File("pair.sol")}), 0);
}

TEST_F(SpringApplicationTest, rightDragZoomsInUpwardsAndOutDownwardsWithinRange) {
  app.add([](ScriptedViewer& v) {
    v.drag(SDL_BUTTON_RIGHT, 500, 300, {{500, 223}});
    return true;
  });
  app.add([](ScriptedViewer& v) {
    // ppm = 76.8 * 1.1^(77 / 76.8)
    EXPECT_NEAR(v.getCamera()->getPixelsPerMetre(), 76.8 * std::pow(1.1, 77.0 / 76.8), 1e-3);
    // The range is wide enough for a kilometre-long chain and a micrometre-sized mesh.
    EXPECT_EQ(v.getCamera()->getPixelsPerMetreRange(), glm::vec2(1e-4f, 1e7f));
    // At 0.01 px/m three pixels up multiply by 1.1^300: far past the top of the range.
    v.getCamera()->setPixelsPerMetre(0.01f);
    v.drag(SDL_BUTTON_RIGHT, 500, 300, {{500, 297}});
    return true;
  });
  app.add([](ScriptedViewer& v) {
    EXPECT_EQ(v.getCamera()->getPixelsPerMetre(), 1e7f);
    // At 2e-4 px/m ten pixels down multiply by 1.1^-50000: below the bottom.
    v.getCamera()->setPixelsPerMetre(2e-4f);
    v.drag(SDL_BUTTON_RIGHT, 500, 300, {{500, 310}});
    return true;
  });
  app.add([](ScriptedViewer& v) {
    EXPECT_EQ(v.getCamera()->getPixelsPerMetre(), 1e-4f);
    v.getCamera()->setPixelsPerMetre(1.0f);
    v.drag(SDL_BUTTON_MIDDLE, 500, 300, {{500, 100}});
    return true;
  });
  app.add([](ScriptedViewer& v) {
    EXPECT_EQ(v.getCamera()->getPixelsPerMetre(), 1.0f) << "other buttons do nothing";
    EXPECT_EQ(v.getCamera()->getCenter(), glm::vec3(0.0f));
    return true;
  });
  EXPECT_EQ(app.run({dir.File("pair.sol")}), 0);
}

TEST_F(SpringApplicationTest, sliderClicksSeek) {
  // The strip is the bottom 25 pixels: SDL rows 623..647.
  app.add([](ScriptedViewer& v) {
    v.drag(SDL_BUTTON_LEFT, 1147, kHeight - 12, {});
    return true;
  });
  app.add([](ScriptedViewer& v) {
    EXPECT_EQ(v.getController()->getTime(), 1.0);
    EXPECT_TRUE(v.getController()->isPaused());
    EXPECT_TRUE(near(v.pixel(kCentreX, 12), kFill)) << show(v.pixel(kCentreX, 12));
    EXPECT_TRUE(near(v.pixel(kCentreX + 77, kCentreY), kOrigin)) << "last frame shown";
    v.drag(SDL_BUTTON_LEFT, 576, kHeight - 12, {});
    return true;
  });
  app.add([](ScriptedViewer& v) {
    EXPECT_NEAR(v.getController()->getTime(), 0.5, 1e-6);
    v.drag(SDL_BUTTON_LEFT, 5, kHeight - 12, {});
    return true;
  });
  app.add([](ScriptedViewer& v) {
    EXPECT_EQ(v.getController()->getTime(), 0.0);
    EXPECT_TRUE(near(v.pixel(kCentreX, 12), kTrack));
    v.drag(SDL_BUTTON_LEFT, 576, kHeight - 26, {});
    return true;
  });
  app.add([](ScriptedViewer& v) {
    EXPECT_EQ(v.getController()->getTime(), 0.0) << "above the strip";
    return true;
  });
  EXPECT_EQ(app.run({dir.File("pair.sol")}), 0);
}

TEST_F(SpringApplicationTest, escapeEndsTheRunWithExitCodeZero) {
  int framesAtEscape = 0;
  app.add([&](ScriptedViewer& v) {
    v.key(SDLK_ESCAPE);
    framesAtEscape = v.frames;
    return true;
  });
  EXPECT_EQ(app.run({dir.File("pair.sol")}), 0);
  EXPECT_EQ(app.frames, framesAtEscape) << "the quit is handled before another frame";
}

TEST_F(SpringApplicationTest, withoutArgumentTheLastSolNameIsLoaded) {
  // Node counts tell the files apart.
  dir.Write("a.sol", "node_count 1");
  dir.Write("b.sol", "node_count 2");
  dir.Write("notes.txt", "node_count 3");
  dir.Write("a.SOL", "node_count 4");
  dir.Write("z.SOL", "node_count 5");
  dir.MakeDir("z.sol");
  app.add([](ScriptedViewer& v) {
    EXPECT_EQ(v.getModel()->getNumberOfNodes(), 2u);
    return true;
  });
  dir.Enter();
  std::remove("pair.sol");  // it would sort last
  EXPECT_EQ(app.run({}), 0);
}

TEST_F(SpringApplicationTest, argumentIsReadWhateverItsExtension) {
  dir.Write("x.dat", kMovingPair);
  dir.Write("z.sol", "node_count 7");
  app.add([](ScriptedViewer& v) {
    EXPECT_EQ(v.getModel()->getNumberOfNodes(), 2u);
    EXPECT_EQ(v.getModel()->getNumberOfFrames(), 2u);
    return true;
  });
  dir.Enter();
  EXPECT_EQ(app.run({"x.dat", "ignored.sol"}), 0);
}

struct EmptySceneCase {
  const char* name;
  const char* text;  // nullptr: the named file does not exist
  bool originAtCentre;
};

// Solutions with nothing to play: the slider stays at its start, no frame index leaves the table, the viewer
// runs on; without frames the scene is empty, with an empty span it shows the first frame.
const EmptySceneCase kEmptySceneCases[] = {
    {"missingFile", nullptr, false},
    {"nodesAndLinksWithoutFrames",
     "start_time 0\nend_time 1\nstep 0.5\nnode_count 2\norigin_node_count 1\n 0\nlink_count 1\n0 1", false},
    {"endEqualsStart",
     "start_time 2\nend_time 2\nstep 0.5\nnode_count 1\norigin_node_count 1\n 0\nlink_count 0\n"
     "\nframe 2\n0 0 0 0 0 0 0\n\nframe 2\n0 3 0 0 0 0 0",
     true},
};

void PrintTo(const EmptySceneCase& c, std::ostream* os) { *os << c.name; }

class EmptySceneCases : public SpringApplicationTest, public ::testing::WithParamInterface<EmptySceneCase> {};

TEST_P(EmptySceneCases, keepTheSliderAtStartAndRunOn) {
  const EmptySceneCase& c = GetParam();
  if (c.text) dir.Write("case.sol", c.text);
  auto checkStill = [&c](ScriptedViewer& v) {
    if (c.originAtCentre) {
      EXPECT_TRUE(near(v.pixel(kCentreX, kCentreY), kOrigin));
    } else {
      EXPECT_FALSE(v.anyLit(kCentreX - 20, kCentreY - 20, kCentreX + 20, kCentreY + 20));
    }
    // Beside the handle at the start of the track.
    EXPECT_TRUE(near(v.pixel(15, 12), kTrack)) << show(v.pixel(15, 12));
    EXPECT_TRUE(near(v.pixel(kWidth - 15, 12), kTrack)) << show(v.pixel(kWidth - 15, 12));
    EXPECT_EQ(v.getController()->getTime(), v.getController()->getStartTime());
    const auto model = v.getModel();
    if (model->getNumberOfFrames() > 0) {
      EXPECT_LT(model->getCurrentFrame(), model->getNumberOfFrames());
    }
    return true;
  };
  app.add(checkStill);
  app.add([](ScriptedViewer& v) {
    v.key(SDLK_SPACE);
    v.drag(SDL_BUTTON_LEFT, 576, kHeight - 12, {});
    v.drag(SDL_BUTTON_LEFT, 1147, kHeight - 12, {});
    return true;
  });
  app.add([](ScriptedViewer& v) { return v.frames >= 10; });
  app.add(checkStill);
  EXPECT_EQ(app.run({dir.File("case.sol")}), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, EmptySceneCases, ::testing::ValuesIn(kEmptySceneCases),
                         [](const auto& i) { return std::string(i.param.name); });

// A square mesh of n x n nodes `spacing` apart, its lower-left corner at (x0, y0), links along rows and columns.
std::string meshText(int n, double spacing, double x0, double y0) {
  std::ostringstream text;
  text << "start_time 0\nend_time 1\nstep 1\nnode_count " << n * n << "\norigin_node_count 1\n 0\nlink_count "
       << 2 * n * (n - 1);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      if (i + 1 < n) text << "\n" << j * n + i << ' ' << j * n + i + 1;
      if (j + 1 < n) text << "\n" << j * n + i << ' ' << (j + 1) * n + i;
    }
  }
  text << "\n\nframe 0";
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      text << "\n" << j * n + i << ' ' << x0 + spacing * i << ' ' << y0 + spacing * j << " 0 0 0 0";
  return text.str();
}

struct FitCase {
  const char* name;
  std::string text;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

// A mesh that opens cut off, ones far too large or too small for the opening zoom, and a long chain.
const FitCase kFitCases[] = {
    {"meshCutOffAtTheStart", meshText(10, 1.0, 0.0, 0.0)},
    {"kilometreMeshFarAway", meshText(10, 100.0, 5000.0, -3000.0)},
    {"tenthOfAMillimetreMesh", meshText(10, 1e-5, 1e-3, 2e-3)},
    {"chainOf1000Units", meshText(2, 1000.0, -500.0, 0.0)},
};

class FitCases : public SpringApplicationTest, public ::testing::WithParamInterface<FitCase> {};

// Every node of the frame lands inside the window, clear of its edges and above the slider and read-out;
// F and --fit do the same, and the network fills the window along one direction at least.
TEST_P(FitCases, fittedViewContainsEveryNode) {
  dir.Write("net.sol", GetParam().text);
  auto expectInside = [](ScriptedViewer& v, const char* how) {
    const auto model = v.getModel();
    float left = kWidth, right = 0, bottom = kHeight, top = 0;
    for (size_t i = 0; i < model->getNumberOfNodes(); ++i) {
      const glm::vec2 p = v.getCamera()->toScreen(glm::vec3(model->getNodePosition(i)));
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      bottom = std::min(bottom, p.y);
      top = std::max(top, p.y);
    }
    EXPECT_GE(left, 10.0f) << how;
    EXPECT_LE(right, kWidth - 10.0f) << how;
    EXPECT_GE(bottom, 50.0f) << how << ": above the slider and the read-out";
    EXPECT_LE(top, kHeight - 10.0f) << how;
    EXPECT_TRUE(right - left > 0.8f * kWidth || top - bottom > 0.6f * kHeight) << how << ": fills the window";
    // Something is drawn where the camera puts the first node.
    const glm::vec2 p = v.getCamera()->toScreen(glm::vec3(model->getNodePosition(0)));
    EXPECT_TRUE(v.anyLit(static_cast<int>(p.x) - 1, static_cast<int>(p.y) - 1, static_cast<int>(p.x) + 1,
                         static_cast<int>(p.y) + 1))
        << how;
  };
  app.add([](ScriptedViewer& v) {
    v.key(SDLK_f);
    return true;
  });
  app.add([&](ScriptedViewer& v) {
    expectInside(v, "F");
    return true;
  });
  EXPECT_EQ(app.run({dir.File("net.sol")}), 0);

  ScriptedViewer started;
  ViewerOptions options;
  options.file = dir.File("net.sol");
  options.fit = true;
  started.SetOptions(options);
  started.add([&](ScriptedViewer& v) {
    expectInside(v, "--fit");
    return true;
  });
  EXPECT_EQ(started.run({dir.File("net.sol")}), 0);
}

// F and --fit fit the whole run, not the frame on screen: a node that leaves for x = 30 in the last frame stays
// in the window at every frame.
TEST_F(SpringApplicationTest, fitHoldsTheNetworkOfEveryFrame) {
  dir.Write("away.sol",
            "start_time 0\nend_time 2\nstep 1\nnode_count 2\norigin_node_count 2\n 0 1\nlink_count 1\n0 1\n"
            "\nframe 0\n0 0 0 0 0 0 0\n1 -1 0 0 0 0 0\n\nframe 1\n0 30 0 0 0 0 0\n1 -1 0 0 0 0 0");
  auto expectEveryFrameInside = [](ScriptedViewer& v, const char* how) {
    const auto model = v.getModel();
    for (size_t f = 0; f < model->getNumberOfFrames(); ++f) {
      model->setCurrentFrame(f);
      for (size_t i = 0; i < model->getNumberOfNodes(); ++i) {
        const glm::vec2 p = v.getCamera()->toScreen(glm::vec3(model->getNodePosition(i)));
        EXPECT_TRUE(p.x >= 0.0f && p.x <= kWidth && p.y >= 0.0f && p.y <= kHeight)
            << how << ": node " << i << " of frame " << f << " at " << p.x << ", " << p.y;
      }
    }
    model->setCurrentFrame(0);
  };
  app.add([](ScriptedViewer& v) {
    v.key(SDLK_f);
    return true;
  });
  app.add([&](ScriptedViewer& v) {
    expectEveryFrameInside(v, "F");
    return true;
  });
  EXPECT_EQ(app.run({dir.File("away.sol")}), 0);

  ScriptedViewer started;
  ViewerOptions options;
  options.file = dir.File("away.sol");
  options.fit = true;
  started.SetOptions(options);
  started.add([&](ScriptedViewer& v) {
    expectEveryFrameInside(v, "--fit");
    return true;
  });
  EXPECT_EQ(started.run({dir.File("away.sol")}), 0);
}

// With a periodic box beside the solution, F and --fit keep the box's outline in the window, not only the nodes.
TEST_F(SpringApplicationTest, fitHoldsTheBox) {
  dir.Write("boxed.sol", "end_time 1 step 1 node_count 2 link_count 1 0 1 frame 0 0 1 1 0 0 0 0 1 2 1 0 0 0 0");
  dir.Write("boxed.box", "box_size 20 10 0\nbox_tilt 5 0 0\nbox_periodic x y\n");
  auto expectBoxInside = [](ScriptedViewer& v, const char* how) {
    ASSERT_TRUE(v.getModel()->hasBox()) << how;
    for (const glm::vec3 corner :
         {glm::vec3(0, 0, 0), glm::vec3(20, 0, 0), glm::vec3(25, 10, 0), glm::vec3(5, 10, 0)}) {
      const glm::vec2 p = v.getCamera()->toScreen(corner);
      EXPECT_TRUE(p.x >= 10.0f && p.x <= kWidth - 10.0f && p.y >= 50.0f && p.y <= kHeight - 10.0f)
          << how << ": corner " << corner.x << ", " << corner.y << " at " << p.x << ", " << p.y;
    }
  };
  app.add([](ScriptedViewer& v) {
    v.key(SDLK_f);
    return true;
  });
  app.add([&](ScriptedViewer& v) {
    expectBoxInside(v, "F");
    return true;
  });
  EXPECT_EQ(app.run({dir.File("boxed.sol")}), 0);

  ScriptedViewer started;
  ViewerOptions options;
  options.file = dir.File("boxed.sol");
  options.fit = true;
  started.SetOptions(options);
  started.add([&](ScriptedViewer& v) {
    expectBoxInside(v, "--fit");
    return true;
  });
  EXPECT_EQ(started.run({dir.File("boxed.sol")}), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, FitCases, ::testing::ValuesIn(kFitCases),
                         [](const auto& i) { return std::string(i.param.name); });

// Five frames a quarter second apart over a run of 1.25.
const char* const kFiveFrames =
    "start_time 0\nend_time 1.25\nstep 0.25\nnode_count 1\norigin_node_count 1\n 0\nlink_count 0"
    "\n\nframe 0\n0 0 0 0 0 0 0\n\nframe 0.25\n0 0.1 0 0 0 0 0\n\nframe 0.5\n0 0.2 0 0 0 0 0"
    "\n\nframe 0.75\n0 0.3 0 0 0 0 0\n\nframe 1\n0 0.4 0 0 0 0 0";

// The read-out beside the slider follows seeks, frame steps, jumps and speed changes, and is drawn there.
TEST_F(SpringApplicationTest, readoutShowsTimeFrameAndSpeed) {
  dir.Write("five.sol", kFiveFrames);
  std::vector<std::string> seen;
  auto note = [&seen](ScriptedViewer& v) {
    seen.push_back(v.ReadoutText());
    return true;
  };
  app.add([&](ScriptedViewer& v) {
    note(v);
    EXPECT_TRUE(v.anyLit(20, 34, 120, 46)) << "the read-out is drawn above the slider";
    v.drag(SDL_BUTTON_LEFT, 576, kHeight - 12, {});  // the middle of the slider: t = 0.625 of 1.25
    return true;
  });
  auto then = [&](SDL_Keycode key) {
    app.add([&, key](ScriptedViewer& v) {
      note(v);
      v.key(key);
      return true;
    });
  };
  then(SDLK_RIGHT);
  then(SDLK_RIGHT);
  then(SDLK_LEFT);
  then(SDLK_END);
  then(SDLK_RIGHT);
  then(SDLK_HOME);
  then(SDLK_LEFT);
  then(SDLK_KP_PLUS);
  then(SDLK_MINUS);
  then(SDLK_MINUS);
  app.add(note);
  EXPECT_EQ(app.run({dir.File("five.sol")}), 0);
  // The read-out shows the physical time, each frame's label plus the step: the state at its step's end.
  const std::vector<std::string> expected = {
      "t = 0.25 / 1.25   frame 1 / 5",
      "t = 0.75 / 1.25   frame 3 / 5",  // the slider's middle shows the middle frame
      "t = 1 / 1.25   frame 4 / 5",
      "t = 1.25 / 1.25   frame 5 / 5",
      "t = 1 / 1.25   frame 4 / 5",
      "t = 1.25 / 1.25   frame 5 / 5",
      "t = 1.25 / 1.25   frame 5 / 5",  // no step past the last frame
      "t = 0.25 / 1.25   frame 1 / 5",
      "t = 0.25 / 1.25   frame 1 / 5",  // nor before the first
      "t = 0.25 / 1.25   frame 1 / 5   speed 2x",
      "t = 0.25 / 1.25   frame 1 / 5",
      "t = 0.25 / 1.25   frame 1 / 5   speed 0.5x",
  };
  EXPECT_EQ(seen, expected);
}

// Frame steps belong to a paused viewer: while it plays, Left and Right leave playback alone.
TEST_F(SpringApplicationTest, frameStepsOnlyWhilePaused) {
  dir.Write("five.sol", kFiveFrames);
  // A clock that moves only by the frame interval, so a slow frame on a busy machine is no jump either.
  Uint32 now = 5000;
  app.SetTickSource([&now] { return now; }, [&now](Uint32 ms) { now += ms; });
  app.add([](ScriptedViewer& v) {
    v.key(SDLK_SPACE);
    v.key(SDLK_RIGHT);
    v.key(SDLK_RIGHT);
    return true;
  });
  app.add([](ScriptedViewer& v) {
    EXPECT_FALSE(v.getController()->isPaused());
    EXPECT_GT(v.getController()->getTime(), 0.0) << "playing";
    EXPECT_LT(v.getController()->getTime(), 0.25) << "no jump of a frame or more";
    return true;
  });
  EXPECT_EQ(app.run({dir.File("five.sol")}), 0);
}

// Played at double speed, the run reaches its end; the speed stays.
TEST_F(SpringApplicationTest, plusDoublesThePlaybackSpeed) {
  dir.Write("five.sol", kFiveFrames);
  app.add([&](ScriptedViewer& v) {
    v.key(SDLK_PLUS);
    v.key(SDLK_SPACE);
    return true;
  });
  app.add([](ScriptedViewer& v) { return v.getController()->getTime() == 1.25; });
  EXPECT_EQ(app.run({dir.File("five.sol")}), 0);
  EXPECT_EQ(app.getController()->getSpeed(), 2.0);
}

// The pair's link doubles its length from frame 0 to frame 1: strain 1, the red end of the map; at frame 0 it
// is unstretched grey. A colour bar appears with the colouring and goes with it.
TEST_F(SpringApplicationTest, strainColouringShowsAStretchedLinkRed) {
  const int linkX = kCentreX - 38;  // world (-0.5, 0), on the link in both frames
  Rgb before{}, unstretched{}, stretched{}, barLeft{}, barRight{}, after{};
  app.add([&](ScriptedViewer& v) {
    before = v.pixel(linkX, kCentreY);
    v.key(SDLK_s);
    return true;
  });
  app.add([&](ScriptedViewer& v) {
    unstretched = v.pixel(linkX, kCentreY);
    EXPECT_EQ(v.getView()->getStrainRange(), 1.0);
    barLeft = v.pixel(kWidth - 240 + 2, kHeight - 31);
    barRight = v.pixel(kWidth - 80 - 2, kHeight - 31);
    v.key(SDLK_END);
    return true;
  });
  app.add([&](ScriptedViewer& v) {
    stretched = v.pixel(linkX, kCentreY);
    v.key(SDLK_s);
    return true;
  });
  app.add([&](ScriptedViewer& v) {
    after = v.pixel(kWidth - 240 + 2, kHeight - 31);
    return true;
  });
  EXPECT_EQ(app.run({dir.File("pair.sol")}), 0);
  EXPECT_TRUE(near(before, kLink)) << show(before);
  EXPECT_TRUE(near(unstretched, {140, 140, 140})) << show(unstretched);
  EXPECT_TRUE(stretched[0] > 200 && stretched[1] < 80 && stretched[2] < 80) << show(stretched);
  EXPECT_TRUE(barLeft[2] > 200 && barLeft[0] < 100) << "compressed end blue: " << show(barLeft);
  EXPECT_TRUE(barRight[0] > 200 && barRight[2] < 100) << "stretched end red: " << show(barRight);
  EXPECT_TRUE(near(after, kBlack)) << "the bar goes with the colouring: " << show(after);
}

// Any lit pixel of a saved picture in the frame-rate read-out's box (20..160 from the left, 22..44 from the top).
bool frameRateShownIn(const std::string& png) {
  SDL_Surface* picture = IMG_Load(png.c_str());
  if (!picture) return false;
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(picture, SDL_PIXELFORMAT_RGB24, 0);
  SDL_FreeSurface(picture);
  if (!rgb) return false;
  bool lit = false;
  for (int y = 22; y <= 44 && !lit; ++y)
    for (int x = 20; x <= 160 && !lit; ++x) {
      const auto* p = static_cast<const uint8_t*>(rgb->pixels) + y * rgb->pitch + 3 * x;
      lit = p[0] != 0 || p[1] != 0 || p[2] != 0;
    }
  SDL_FreeSurface(rgb);
  return lit;
}

// F12 saves the window beside the solution under a name not yet taken, and logs it; the picture leaves the
// frame-rate read-out out unless --fps asks for it.
TEST_F(SpringApplicationTest, f12SavesThePictureBesideTheSolution) {
  shelltest::LogCapture log;
  app.add([](ScriptedViewer& v) {
    v.key(SDLK_F12);
    return true;
  });
  app.add([](ScriptedViewer& v) {
    v.key(SDLK_F12);
    return true;
  });
  app.add([](ScriptedViewer&) { return true; });
  EXPECT_EQ(app.run({dir.File("pair.sol")}), 0);
  const std::string first = dir.File("pair_frame1.png");
  const std::string second = dir.File("pair_frame1_2.png");
  EXPECT_TRUE(log.Contains("wrote " + first));
  EXPECT_TRUE(log.Contains("wrote " + second));
  SDL_Surface* picture = IMG_Load(first.c_str());
  ASSERT_NE(picture, nullptr) << IMG_GetError();
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(picture, SDL_PIXELFORMAT_RGB24, 0);
  SDL_FreeSurface(picture);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb->w, kWidth);
  EXPECT_EQ(rgb->h, kHeight);
  // The origin node at the window centre, in the picture's top-down rows.
  const auto* p = static_cast<const uint8_t*>(rgb->pixels) + (kHeight - 1 - kCentreY) * rgb->pitch + 3 * kCentreX;
  EXPECT_TRUE(near({p[0], p[1], p[2]}, kOrigin)) << show({p[0], p[1], p[2]});
  SDL_FreeSurface(rgb);
  EXPECT_FALSE(frameRateShownIn(first));

  ScriptedViewer asked;
  ViewerOptions options;
  options.file = dir.File("pair.sol");
  options.fpsInPictures = true;
  asked.SetOptions(options);
  asked.add([](ScriptedViewer& v) {
    v.key(SDLK_F12);
    return true;
  });
  asked.add([](ScriptedViewer&) { return true; });
  EXPECT_EQ(asked.run({dir.File("pair.sol")}), 0);
  EXPECT_TRUE(frameRateShownIn(dir.File("pair_frame1_3.png"))) << "with --fps (needs fonts/ in the working directory)";
}

// An interrupted run (planned to 3, frames up to 0.75) spans what it holds and says it is partial: the
// slider's middle shows the middle of the frames read, not t = 1.5 of the plan.
TEST_F(SpringApplicationTest, partialFileSpansItsFramesAndSaysSo) {
  dir.Write("cut.sol",
            "start_time 0\nend_time 3\nstep 0.25\nnode_count 1\norigin_node_count 1\n 0\nlink_count 0"
            "\n\nframe 0\n0 0 0 0 0 0 0\n\nframe 0.25\n0 1 0 0 0 0 0\n\nframe 0.5\n0 2 0 0 0 0 0"
            "\n\nframe 0.75\n0 3 0 0 0 0 0\n\nframe 1\n0 4 0");
  std::string text;
  app.add([](ScriptedViewer& v) {
    EXPECT_EQ(v.getModel()->getNumberOfFrames(), 4u) << "the cut frame is left out";
    EXPECT_EQ(v.getController()->getEndTime(), 1.0);
    v.drag(SDL_BUTTON_LEFT, 576, kHeight - 12, {});
    return true;
  });
  app.add([&](ScriptedViewer& v) {
    text = v.ReadoutText();
    return true;
  });
  EXPECT_EQ(app.run({dir.File("cut.sol")}), 0);
  EXPECT_EQ(text, "t = 0.75 / 1   frame 3 / 4   partial");  // frame 3, labelled 0.5, ends at 0.75
}

// Choosing among directory entries, without a window.
TEST(SpringApplicationFileChoice, lastRegularSolFileInByteOrder) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    const char* chosen;
  };
  const Case cases[] = {
      {{"a.sol", "b.sol", "notes.txt"}, {}, "b.sol"},
      {{"a.sol", "b.sol", "a.SOL", "z.SOL"}, {"z.sol"}, "b.sol"},
      {{"chain.xml_2024.01.02_10-00-00.sol", "chain.xml_2024.01.02_09-59-59.sol"},
       {},
       "chain.xml_2024.01.02_10-00-00.sol"},
      {{"B.sol", "a.sol"}, {}, "a.sol"},  // bytes, not letters: 'B' < 'a'
      {{".sol", "sol", "x.sol.bak"}, {}, ".sol"},
  };
  for (const Case& c : cases) {
    shelltest::TempDir dir;
    for (const auto& f : c.files) dir.Write(f, "");
    for (const auto& d : c.dirs) dir.MakeDir(d);
    dir.Enter();
    EXPECT_EQ(SpringApplication::FindSolutionFile(), c.chosen);
  }
}

TEST(SpringApplicationFileChoice, noSolFileIsLogged) {
  shelltest::TempDir dir;
  dir.Write("notes.txt", "");
  dir.Write("a.SOL", "");
  dir.MakeDir("z.sol");
  dir.Enter();
  shelltest::LogCapture log;
  EXPECT_EQ(SpringApplication::FindSolutionFile(), "");
  EXPECT_EQ(log.Text(), "error: there is no .sol files in the local directory\n");
}

}  // namespace
