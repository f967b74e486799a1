// Application shell: frame pacing, frame-rate count, activation, drag synthesis, dispatch, exit and start-up.
// A scripted application runs the real loop in a real window; events are injected with SDL_PushEvent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "Application.h"
#include "GraphicObjManager.h"
#include "ShellTestSupport.h"

namespace {

// Marks injected events, so that what the X server sends on its own cannot disturb a script.
const Uint32 kInjectedWindowId = 0x7e57;
const Uint32 kInjectedMouseId = 0x7e57;
// Upper bound on the frames of any script, so a broken loop ends instead of hanging (~30 s).
const int kFrameLimit = 3000;

void PushWindowEvent(Uint8 what, Sint32 data1 = 0, Sint32 data2 = 0) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.windowID = kInjectedWindowId;
  event.window.event = what;
  event.window.data1 = data1;
  event.window.data2 = data2;
  SDL_PushEvent(&event);
}

void PushButton(Uint32 type, Uint8 button, int x, int y) {
  SDL_Event event{};
  event.type = type;
  event.button.windowID = kInjectedWindowId;
  event.button.which = kInjectedMouseId;
  event.button.button = button;
  event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.button.x = x;
  event.button.y = y;
  SDL_PushEvent(&event);
}

void PushMotion(int x, int y, int xrel, int yrel, Uint32 state) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.windowID = kInjectedWindowId;
  event.motion.which = kInjectedMouseId;
  event.motion.state = state;
  event.motion.x = x;
  event.motion.y = y;
  event.motion.xrel = xrel;
  event.motion.yrel = yrel;
  SDL_PushEvent(&event);
}

void PushKey(Uint32 type, SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod) {
  SDL_Event event{};
  event.type = type;
  event.key.windowID = kInjectedWindowId;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.sym = sym;
  event.key.keysym.scancode = scancode;
  event.key.keysym.mod = mod;
  SDL_PushEvent(&event);
}

void PushWheel(int x, int y) {
  SDL_Event event{};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.windowID = kInjectedWindowId;
  event.wheel.which = kInjectedMouseId;
  event.wheel.x = x;
  event.wheel.y = y;
  SDL_PushEvent(&event);
}

// Records every hook it receives; OnFrame runs the test's script.
class ScriptedApp : public Application {
 public:
  std::function<void(ScriptedApp&, int frame)> script;
  bool createResult = true;
  std::vector<std::string> calls;
  int frames = 0;
  int renders = 0;
  bool overran = false;

  Uint32 FrameStart() const { return m_frameStart; }
  Uint32 FpsWindowStart() const { return m_fpsCounterStart; }

  void OnEvent(SDL_Event* event) override {
    if (!IsInjected(*event)) {
      return;
    }
    Application::OnEvent(event);
  }

  bool OnCreate() override {
    Record("Create");
    return createResult;
  }
  void OnDestroy() override { Record("Destroy"); }
  void OnFrame() override {
    ++frames;
    if (frames > kFrameLimit) {
      overran = true;
      SystemExit();
      return;
    }
    if (script) {
      script(*this, frames);
    }
  }
  void OnRender() override { ++renders; }
  void OnActivate(bool active) override {
    Record(active ? "Activate true" : "Activate false");
    if (onActivate) {
      onActivate(active);
    }
  }
  void OnMouseDrag(int dx, int dy, Uint8 button) override { Record("Drag", {dx, dy, button}); }
  void OnLButtonDown(int x, int y) override { Record("LDown", {x, y}); }
  void OnLButtonUp(int x, int y) override { Record("LUp", {x, y}); }
  void OnRButtonDown(int x, int y) override { Record("RDown", {x, y}); }
  void OnRButtonUp(int x, int y) override { Record("RUp", {x, y}); }
  void OnMButtonDown(int x, int y) override { Record("MDown", {x, y}); }
  void OnMButtonUp(int x, int y) override { Record("MUp", {x, y}); }
  void OnMouseMove(int x, int y, int relx, int rely, bool l, bool r, bool m) override {
    Record("Move", {x, y, relx, rely, l, r, m});
  }
  void OnMouseWheel(int dx, int dy) override { Record("Wheel", {dx, dy}); }
  void OnKeyDown(SDL_Keycode k, SDL_Scancode s, Uint16 mod) override { Record("KeyDown", {k, s, mod}); }
  void OnKeyUp(SDL_Keycode k, SDL_Scancode s, Uint16 mod) override { Record("KeyUp", {k, s, mod}); }
  void OnFocusGained() override { Record("FocusGained"); }
  void OnFocusLost() override { Record("FocusLost"); }
  void OnMouseEnter() override { Record("Enter"); }
  void OnMouseLeave() override { Record("Leave"); }
  void OnMinimize() override { Record("Minimize"); }
  void OnRestore() override { Record("Restore"); }
  void OnResize(int w, int h) override { Record("Resize", {w, h}); }
  void OnExpose() override { Record("Expose"); }
  void OnExit() override { Record("Exit"); }

  std::function<void(bool)> onActivate;

  int Run() {
    char program[] = "flexon_view_tests";
    char* argv[] = {program};
    return Run(1, argv);
  }

  // Runs the application on this test's own X server.
  int Run(int argc, char** argv) {
    shelltest::PrivateDisplay();
    return SystemExecute(argc, argv);
  }

  // Calls recorded from index `from` on.
  std::vector<std::string> CallsFrom(size_t from) const {
    return std::vector<std::string>(calls.begin() + static_cast<long>(std::min(from, calls.size())), calls.end());
  }

 private:
  static bool IsInjected(const SDL_Event& event) {
    switch (event.type) {
      case SDL_WINDOWEVENT:
        return event.window.windowID == kInjectedWindowId;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        return event.button.which == kInjectedMouseId;
      case SDL_MOUSEMOTION:
        return event.motion.which == kInjectedMouseId;
      case SDL_MOUSEWHEEL:
        return event.wheel.which == kInjectedMouseId;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        return event.key.windowID == kInjectedWindowId;
      default:
        return event.type == SDL_QUIT;
    }
  }

  void Record(const std::string& name, const std::vector<long> values = {}) {
    std::ostringstream line;
    line << name;
    for (long v : values) {
      line << ' ' << v;
    }
    calls.push_back(line.str());
  }
};

// The clock the loop paces by in these tests: a wait moves it on at once, so pacing is exact and no test
// waits on the real clock; `onWait` sees the clock after every wait.
struct FakeClock {
  Uint32 now = 5000;
  std::vector<Uint32> waits;
  std::function<void()> onWait;

  void Attach(Application& app) {
    app.SetTickSource([this] { return now; },
                      [this](Uint32 ms) {
                        waits.push_back(ms);
                        now += ms;
                        if (onWait) onWait();
                      });
  }
};

// A frame that takes w ms of work is followed by the next one max(10, w) ms after it started.
TEST(Application, everyFrameSeesAtLeastTheFrameInterval) {
  ScriptedApp app;
  FakeClock clock;
  clock.Attach(app);
  std::vector<Uint32> deltas;
  std::vector<Uint32> work;
  app.script = [&](ScriptedApp& a, int frame) {
    deltas.push_back(a.TimerGetDelta());
    work.push_back(static_cast<Uint32>(frame * 7 % 17));
    clock.now += work.back();
    if (frame == 30) {
      a.SystemExit();
    }
  };
  ASSERT_EQ(app.Run(), 0);
  ASSERT_EQ(deltas.size(), 30u);
  EXPECT_EQ(deltas[0], 10u);
  for (size_t i = 1; i < deltas.size(); ++i) {
    EXPECT_EQ(deltas[i], std::max<Uint32>(10u, work[i - 1])) << "frame " << i + 1;
  }
  EXPECT_EQ(app.renders, app.frames) << "each frame renders once";
}

// With an injected clock the pacing is exact: every frame 10 ms after the last, reached by one wait for the
// whole remainder (no spinning), and a read-out of exactly 100 frames per second.
TEST(Application, injectedClockPacesFramesExactly) {
  ScriptedApp app;
  FakeClock fake;
  fake.Attach(app);
  Uint32& clock = fake.now;
  const std::vector<Uint32>& waits = fake.waits;
  std::vector<Uint32> deltas;
  std::vector<size_t> waitsPerFrame;
  size_t waitsSoFar = 0;
  Uint32 fps = 0;
  app.script = [&](ScriptedApp& a, int frame) {
    deltas.push_back(a.TimerGetDelta());
    waitsPerFrame.push_back(waits.size() - waitsSoFar);
    waitsSoFar = waits.size();
    clock += 3;  // the frame's own work
    if (frame == 205) {
      fps = a.TimerGetFps();
      a.SystemExit();
    }
  };
  ASSERT_EQ(app.Run(), 0);
  ASSERT_EQ(deltas.size(), 205u);
  for (size_t i = 0; i < deltas.size(); ++i) {
    EXPECT_EQ(deltas[i], 10u) << "frame " << i + 1;
    EXPECT_EQ(waitsPerFrame[i], 1u) << "frame " << i + 1;
  }
  ASSERT_GE(waits.size(), 2u);
  EXPECT_EQ(waits[0], 10u) << "the first frame is due a whole interval after activation";
  EXPECT_EQ(waits[1], 7u) << "after 3 ms of work, the rest of the interval";
  EXPECT_EQ(fps, 100u);
}

// A window's count is the frames strictly between two closing frames (the first closing frame is the
// first one more than 1000 ms after activation); the read-out is 0 before that, and a move resets it.
TEST(Application, frameRateCountsFramesBetweenClosingFrames) {
  ScriptedApp app;
  FakeClock clock;
  clock.Attach(app);
  Uint32 windowStart = 0;
  int counted = 0;
  int nonZeroEarly = 0;
  std::vector<Uint32> published;
  std::vector<int> countedBefore;
  int movedAt = 0;
  Uint32 afterMove = 99;
  size_t callsBeforeMove = 0;
  app.onActivate = [&](bool active) {
    if (active && movedAt == 0) {
      windowStart = app.FpsWindowStart();
      counted = 0;
    }
  };
  app.script = [&](ScriptedApp& a, int frame) {
    if (movedAt != 0) {
      afterMove = a.TimerGetFps();
      a.SystemExit();
      return;
    }
    if (a.FrameStart() - windowStart <= 1000) {
      ++counted;
      if (published.empty()) {
        nonZeroEarly += a.TimerGetFps() != 0 ? 1 : 0;
      }
      return;
    }
    // This frame closes a window and starts the next one, in which it is not counted.
    published.push_back(a.TimerGetFps());
    countedBefore.push_back(counted);
    windowStart = a.FrameStart();
    counted = 0;
    if (published.size() == 2) {
      callsBeforeMove = a.calls.size();
      PushWindowEvent(SDL_WINDOWEVENT_MOVED, 10, 10);
      movedAt = frame;
    }
  };
  ASSERT_EQ(app.Run(), 0);
  ASSERT_FALSE(app.overran);
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(nonZeroEarly, 0) << "read-out was not 0 within the first second";
  EXPECT_EQ(static_cast<int>(published[0]), countedBefore[0]);
  EXPECT_EQ(static_cast<int>(published[1]), countedBefore[1]);
  // Frames 10 ms apart: those at 10 ... 1000 ms after the start of a window.
  EXPECT_EQ(published[0], 100u);
  EXPECT_EQ(published[1], 100u);
  EXPECT_EQ(afterMove, 0u) << "a move restarts the count";
  const std::vector<std::string> moveCalls = app.CallsFrom(callsBeforeMove);
  EXPECT_EQ(moveCalls, (std::vector<std::string>{"Activate false", "Activate true", "Exit", "Destroy"}));
}

TEST(Application, minimiseStopsFramesAndRestoreRestartsTheTimer) {
  const Uint32 kMinimisedFor = 100;
  ScriptedApp app;
  FakeClock clock;
  clock.Attach(app);
  Uint32 minimisedAt = 0;
  bool restorePushed = false;
  enum Phase { Running, Minimised, Restored, Done } phase = Running;
  Uint32 lastFrameBefore = 0;
  Uint32 restoreStart = 0;
  Uint32 firstDelta = 0;
  Uint32 firstFrameStart = 0;
  int framesWhileMinimised = 0;
  int rendersAtMinimise = 0;
  int rendersAtRestore = 0;
  app.onActivate = [&](bool active) {
    if (!active && phase == Running) {
      phase = Minimised;
      rendersAtMinimise = app.renders;
    } else if (active && phase == Minimised) {
      phase = Restored;
      restoreStart = app.FrameStart();
      rendersAtRestore = app.renders;
    }
  };
  app.script = [&](ScriptedApp& a, int frame) {
    if (phase == Minimised) {
      ++framesWhileMinimised;
    } else if (phase == Running && frame == 20) {
      lastFrameBefore = a.FrameStart();
      PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
      minimisedAt = clock.now;
      // A minimised loop only waits: the restore comes once the clock has moved on far enough.
      clock.onWait = [&] {
        if (!restorePushed && clock.now - minimisedAt >= kMinimisedFor) {
          restorePushed = true;
          PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
        }
      };
    } else if (phase == Restored) {
      firstDelta = a.TimerGetDelta();
      firstFrameStart = a.FrameStart();
      phase = Done;
      a.SystemExit();
    }
  };
  ASSERT_EQ(app.Run(), 0);
  ASSERT_FALSE(app.overran);
  ASSERT_EQ(phase, Done);
  EXPECT_EQ(framesWhileMinimised, 0);
  EXPECT_EQ(rendersAtRestore, rendersAtMinimise) << "rendered while minimised";
  EXPECT_GE(restoreStart - lastFrameBefore, kMinimisedFor);
  // Measured from the restore, not from the last frame before the minimise: one interval exactly.
  EXPECT_EQ(firstDelta, 10u);
  EXPECT_EQ(firstFrameStart - restoreStart, 10u);
  const std::vector<std::string> expected = {"Activate true", "Activate false", "Minimize", "Activate true",
                                             "Restore",       "Exit",           "Destroy"};
  EXPECT_EQ(app.CallsFrom(1), expected);
}

struct DispatchCase {
  const char* name;
  std::function<void()> push;
  std::vector<std::string> expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

const Uint32 kLeft = SDL_BUTTON_LMASK;

// Drag calls come before the plain handler of the same event; the drag keeps the button that started it.
const std::vector<DispatchCase> kDispatchCases = {
    {"dragBeforeMoveAndSecondButtonChangesNothing",
     [] {
       PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 100);
       PushMotion(110, 105, 10, 5, kLeft);
       PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 200, 200);
       PushMotion(120, 100, 10, -5, kLeft | SDL_BUTTON_RMASK);
       PushMotion(120, 100, 0, 0, kLeft | SDL_BUTTON_RMASK);
       PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 120, 100);
       PushMotion(130, 100, 10, 0, kLeft);
       PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 130, 100);
     },
     {"LDown 100 100", "Drag 10 5 1", "Move 110 105 10 5 1 0 0", "RDown 200 200", "Drag 10 -5 1",
      "Move 120 100 10 -5 1 1 0", "Move 120 100 0 0 1 1 0", "RUp 120 100", "Move 130 100 10 0 1 0 0", "LUp 130 100"}},
    {"otherButtonsDragWithoutButtonHandlers",
     [] {
       PushButton(SDL_MOUSEBUTTONDOWN, 4, 10, 20);
       PushMotion(7, 25, -3, 5, 0);
       PushButton(SDL_MOUSEBUTTONUP, 4, 7, 25);
       PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 7, 25);
       PushMotion(8, 25, 1, 0, SDL_BUTTON_MMASK);
       PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 8, 25);
     },
     {"Drag -3 5 4", "Move 7 25 -3 5 0 0 0", "MDown 7 25", "Drag 1 0 2", "Move 8 25 1 0 0 0 1", "MUp 8 25"}},
    {"keysWheelAndWindowEvents",
     [] {
       PushKey(SDL_KEYDOWN, SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_LSHIFT);
       PushKey(SDL_KEYUP, SDLK_F9, SDL_SCANCODE_F9, KMOD_NONE);
       PushWheel(-1, 2);
       PushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
       PushWindowEvent(SDL_WINDOWEVENT_RESIZED, 640, 480);
       PushWindowEvent(SDL_WINDOWEVENT_ENTER);
       PushWindowEvent(SDL_WINDOWEVENT_LEAVE);
       PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
       PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
       PushWindowEvent(SDL_WINDOWEVENT_SHOWN);
     },
     {"KeyDown " + std::to_string(SDLK_SPACE) + " " + std::to_string(SDL_SCANCODE_SPACE) + " " +
          std::to_string(KMOD_LSHIFT),
      "KeyUp " + std::to_string(SDLK_F9) + " " + std::to_string(SDL_SCANCODE_F9) + " 0", "Wheel -1 2", "Expose",
      "Resize 640 480", "Enter", "Leave", "FocusGained", "FocusLost"}},
};

class ApplicationDispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(ApplicationDispatch, callsHandlersInOrder) {
  const DispatchCase& c = GetParam();
  ScriptedApp app;
  size_t firstCall = 0;
  app.script = [&](ScriptedApp& a, int frame) {
    if (frame == 1) {
      firstCall = a.calls.size();
      c.push();
    } else if (frame == 2) {
      a.SystemExit();
    }
  };
  ASSERT_EQ(app.Run(), 0);
  std::vector<std::string> expected = c.expected;
  expected.insert(expected.end(), {"Exit", "Destroy"});
  EXPECT_EQ(app.CallsFrom(firstCall), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ApplicationDispatch, ::testing::ValuesIn(kDispatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Stays registered after the test, so it writes only while armed.
class ReleaseRecorder : public GraphicObject {
 public:
  explicit ReleaseRecorder(std::vector<std::string>* calls) : calls(calls) {}
  void Release() override {
    if (calls != nullptr) {
      calls->push_back("Release");
    }
  }
  std::vector<std::string>* calls;
};

// A drag belongs to its application: one left unfinished when a run ends does not carry over to the next.
TEST(Application, dragStateStaysWithItsApplication) {
  ScriptedApp first;
  first.script = [](ScriptedApp& a, int frame) {
    if (frame == 1) PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 100);
    if (frame == 2) a.SystemExit();
  };
  ASSERT_EQ(first.Run(), 0);
  ScriptedApp second;
  second.script = [](ScriptedApp& a, int frame) {
    if (frame == 1) PushMotion(150, 120, 50, 20, 0);
    if (frame == 2) a.SystemExit();
  };
  ASSERT_EQ(second.Run(), 0);
  EXPECT_EQ(second.CallsFrom(2), (std::vector<std::string>{"Move 150 120 50 20 0 0 0", "Exit", "Destroy"}));
}

// The quit event is handled in the pass that finds it: no frame and no deactivation follow it,
// and the registry releases GL objects after OnDestroy.
TEST(Application, systemExitEndsTheLoopWithoutAnotherFrame) {
  ScriptedApp app;
  int framesAtExit = 0;
  auto recorder = std::make_shared<ReleaseRecorder>(&app.calls);
  app.script = [&](ScriptedApp& a, int frame) {
    if (frame == 1) {
      GraphicObjManager::Instance()->RegisterObject(recorder);
    }
    if (frame == 3) {
      a.SystemExit();
      framesAtExit = a.frames;
      // Let the frame interval pass, so only the quit handling can keep the next frame from running.
      SDL_Delay(20);
    }
  };
  const int exitCode = app.Run();
  recorder->calls = nullptr;
  ASSERT_EQ(exitCode, 0);
  EXPECT_EQ(app.frames, framesAtExit);
  EXPECT_EQ(app.renders, framesAtExit);
  const std::vector<std::string> expected = {"Create", "Activate true", "Exit", "Destroy", "Release"};
  EXPECT_EQ(app.calls, expected);
}

TEST(Application, keepsCommandLineArguments) {
  ScriptedApp app;
  app.script = [](ScriptedApp& a, int) { a.SystemExit(); };
  char program[] = "flexon-view";
  char first[] = "run.sol";
  char second[] = "";
  char* argv[] = {program, first, second};
  ASSERT_EQ(app.Run(3, argv), 0);
  ASSERT_EQ(app.CommandLineArgCount(), 3u);
  EXPECT_EQ(app.CommandLineArg(0), "flexon-view");
  EXPECT_EQ(app.CommandLineArg(1), "run.sol");
  EXPECT_EQ(app.CommandLineArg(2), "");
}

struct StartupFailureCase {
  const char* name;
  const char* videoDriver;  // nullptr: the normal one
  bool createResult;
  const char* messagePrefix;  // nullptr: no message of the shell's own
  std::vector<std::string> expectedCalls;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const StartupFailureCase& c, std::ostream* os) { *os << c.name; }

const std::vector<StartupFailureCase> kStartupFailures = {
    {"onCreateReturnsFalse", nullptr, false, nullptr, {"Create"}},
    {"videoCannotStart", "no-such-video-driver", true, "SDL: ", {}},
};

class ApplicationStartupFailure : public ::testing::TestWithParam<StartupFailureCase> {};

TEST_P(ApplicationStartupFailure, returnsOneWithoutDestroy) {
  const StartupFailureCase& c = GetParam();
  const char* driverBefore = std::getenv("SDL_VIDEODRIVER");
  const std::string savedDriver = driverBefore != nullptr ? driverBefore : "";
  if (c.videoDriver != nullptr) {
    setenv("SDL_VIDEODRIVER", c.videoDriver, 1);
  }
  ScriptedApp app;
  app.createResult = c.createResult;
  int exitCode = 0;
  std::vector<std::string> log;
  {
    shelltest::LogCapture capture;
    exitCode = app.Run();
    log = capture.Lines();
  }
  if (driverBefore != nullptr) {
    setenv("SDL_VIDEODRIVER", savedDriver.c_str(), 1);
  } else {
    unsetenv("SDL_VIDEODRIVER");
  }
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u) << "a failed start-up shuts SDL down itself";
  EXPECT_EQ(app.calls, c.expectedCalls);
  EXPECT_EQ(app.frames, 0);
  if (c.messagePrefix != nullptr) {
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind(c.messagePrefix, 0), 0u) << log[0];
  } else {
    EXPECT_TRUE(log.empty() || log.back() == "GL_VERSION_2_0: supported") << log.back();
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ApplicationStartupFailure, ::testing::ValuesIn(kStartupFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Application, startupLogsVendorRendererAndVersionSupport) {
  ScriptedApp app;
  app.script = [](ScriptedApp& a, int) { a.SystemExit(); };
  shelltest::LogCapture log;
  ASSERT_EQ(app.Run(), 0);
  ASSERT_EQ(log.Lines().size(), 3u);
  EXPECT_EQ(log.Lines()[0], app.VendorName());
  // SDL drops the trailing line break of the renderer line.
  EXPECT_EQ(log.Lines()[1], app.RendererName());
  EXPECT_EQ(log.Lines()[2], "GL_VERSION_2_0: supported");
  EXPECT_FALSE(app.VendorName().empty());
}

}  // namespace
