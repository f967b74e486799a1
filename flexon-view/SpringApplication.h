// The viewer: loads one solution, plays it back paused at first, and draws the network, the time slider with
// the time and frame read-out, and a frame-rate read-out. The file is the first command-line argument, or
// else the last .sol name in byte order among the regular files of the working directory. Escape quits, F9
// toggles the frame-rate read-out, Space pauses and resumes; a left click on the slider seeks, a left drag
// pans and a right drag zooms. F fits the network into the window, S colours links by strain, Left and Right
// step a frame while paused, Home and End jump to the ends, + and - change the speed, F12 saves a PNG.
// With a recording target it renders every (or every K-th) frame into PNG files or an ffmpeg movie in a
// hidden window, without real-time pacing, and then ends.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Application.h"
#include "Recorder.h"

// What the command line asks for.
struct ViewerOptions {
  std::string file;     // empty: the newest .sol of the working directory
  bool fit = false;     // fit the network into the window at start-up
  bool strain = false;  // start with strain colouring on
  std::string record;   // a movie file, or a directory ending in '/' for PNG frames; empty: interactive
  size_t recordEvery = 1;
  bool overwrite = false;      // a recording may replace an existing movie or frame files
  bool fpsInPictures = false;  // pictures and recordings keep the frame-rate read-out
};

class Camera;
class FontRenderer;
class NodeSystemController;
class NodeSystemModel;
class NodeSystemView;
class SliderControl;

class SpringApplication : public Application {
 public:
  SpringApplication();
  ~SpringApplication() override;

  // Reads the command line into `options`. -1 to go on; otherwise the exit code, after printing the help,
  // the version or what is wrong.
  static int ParseCommandLine(int argc, char** argv, ViewerOptions& options);
  // Options from the command line; without them the first argument, if any, is the file.
  void SetOptions(const ViewerOptions& a_options);
  // A recording or screenshot step failed after start-up, or a recording was made of a file that dropped data.
  bool Failed() const { return failed; }
  // The signal that stopped a recording, 0 when none did.
  int StopSignal() const { return stoppedBy; }
  // The exit code after SystemExecute returned `result`: 1 for a failed start or step, 128 + the signal's
  // number for a recording a signal stopped, else 0.
  int ExitCode(int result) const;

  bool OnCreate() override;
  void OnDestroy() override;
  void OnFrame() override;
  void OnRender() override;
  void OnActivate(bool active) override;
  void OnKeyDown(SDL_Keycode keycode, SDL_Scancode scancode, Uint16 mod) override;
  void OnKeyUp(SDL_Keycode keycode, SDL_Scancode scancode, Uint16 mod) override;
  void OnMouseMove(int mx, int my, int relx, int rely, bool left, bool right, bool middle) override;
  void OnLButtonDown(int mx, int my) override;
  void OnLButtonUp(int mx, int my) override;
  void OnMouseWheel(int dx, int dy) override;
  void OnMouseDrag(int dx, int dy, Uint8 button) override;

  // The last name in byte order among the regular files of the working directory ending exactly in ".sol";
  // empty, with the reason logged, when the directory cannot be read or holds none.
  static std::string FindSolutionFile();

  // Fits the whole network of the current frame (or of every frame, as F and --fit do) into the window, with a margin,
  // above the slider and the read-out; the periodic box too, when there is one.
  void FitToNetwork(bool everyFrame = false);
  // "t = 3.45 / 15   frame 230 / 1000", with "   partial" and "   speed 2x" when they apply.
  std::string ReadoutText() const;
  // The name F12 saves the next picture under: beside the solution, after the shown frame, never taken.
  std::string ScreenshotName() const;

  bool isDebugInfoShown() const { return drawDebugInfo; }
  std::shared_ptr<NodeSystemView> getView() const { return view; }
  std::shared_ptr<Camera> getCamera() const { return camera; }
  std::shared_ptr<NodeSystemModel> getModel() const { return model; }
  std::shared_ptr<NodeSystemController> getController() const { return controller; }
  std::shared_ptr<SliderControl> getSlider() const { return slider; }

 private:
  bool InitializeSystem();
  // For a partial solution: says on the log where and why its frames stop (reading it once more, to the stop).
  void ReportPartial(const std::string& file);
  bool StartRecording();
  void RenderColourBar(int w, int h);
  // The picture just drawn, rows bottom-up.
  std::vector<uint8_t> CaptureWindow();
  void SaveScreenshot();
  void RecordFrame();

  bool drawDebugInfo = true;
  std::shared_ptr<FontRenderer> systemFont;
  std::shared_ptr<Camera> camera;
  std::shared_ptr<NodeSystemModel> model;
  std::shared_ptr<NodeSystemView> view;
  std::shared_ptr<NodeSystemController> controller;
  std::shared_ptr<SliderControl> slider;

  ViewerOptions options;
  bool optionsSet = false;
  bool failed = false;
  bool dataDropped = false;  // the solution's reading stopped before the end of its text
  int stoppedBy = 0;
  bool screenshotPending = false;
  Recorder recorder;
  size_t recordNext = 0;
  Uint32 virtualClock = 0;
};
