// The viewer: loads one solution, plays it back paused at first, and draws the network, the time slider and a
// frame-rate read-out. The file is the first command-line argument, or else the last .sol name in byte order
// among the regular files of the working directory. Escape quits, F9 toggles the read-out, Space pauses and
// resumes; a left click on the slider seeks, a left drag pans and a right drag zooms.
#pragma once

#include <memory>
#include <string>

#include "Application.h"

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

  bool isDebugInfoShown() const { return drawDebugInfo; }
  std::shared_ptr<Camera> getCamera() const { return camera; }
  std::shared_ptr<NodeSystemModel> getModel() const { return model; }
  std::shared_ptr<NodeSystemController> getController() const { return controller; }
  std::shared_ptr<SliderControl> getSlider() const { return slider; }

 private:
  bool InitializeSystem();

  bool drawDebugInfo = true;
  std::shared_ptr<FontRenderer> systemFont;
  std::shared_ptr<Camera> camera;
  std::shared_ptr<NodeSystemModel> model;
  std::shared_ptr<NodeSystemView> view;
  std::shared_ptr<NodeSystemController> controller;
  std::shared_ptr<SliderControl> slider;
};
