// Start-up, playback, drawing and input of the viewer.
#include "SpringApplication.h"

#include <GL/glew.h>
#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Camera.h"
#include "FontRenderer.h"
#include "NodeSystemController.h"
#include "NodeSystemModel.h"
#include "NodeSystemView.h"
#include "SliderControl.h"

namespace {

constexpr float kChainWidth = 0.1f;     // metres: link thickness and ordinary node diameter
constexpr float kSliderHeight = 25.0f;  // pixels, along the bottom edge

bool endsWithSol(const std::string& name) {
  static const std::string suffix = ".sol";
  return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// One unit per pixel, origin bottom-left, y up.
void setPixelProjection(int w, int h) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glViewport(0, 0, w, h);
  glOrtho(0, w, 0, h, 1, -1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

}  // namespace

SpringApplication::SpringApplication() = default;

SpringApplication::~SpringApplication() = default;

std::string SpringApplication::FindSolutionFile() {
  DIR* dir = opendir(".");
  if (!dir) {
    SDL_Log("error: unable to open .sol file - could not open directory");
    return std::string();
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (entry->d_type == DT_REG && endsWithSol(name)) names.push_back(name);
  }
  closedir(dir);
  if (names.empty()) {
    SDL_Log("error: there is no .sol files in the local directory");
    return std::string();
  }
  // The solver stamps names with the UTC time, so the last one is the newest run of a scheme.
  return *std::max_element(names.begin(), names.end());
}

bool SpringApplication::InitializeSystem() {
  const std::string file = CommandLineArgCount() > 1 ? CommandLineArg(1) : FindSolutionFile();
  if (file.empty()) return false;
  model = NodeSystemModel::createFromFile(file.c_str());
  if (!model) return false;
  view = std::make_shared<NodeSystemView>(model, kChainWidth);
  controller = std::make_shared<NodeSystemController>(model);
  return true;
}

bool SpringApplication::OnCreate() {
  const int w = WindowWidth();
  const int h = WindowHeight();

  // Escape must end the loop in the pass that handles it: without the poll sentinel, the quit event that
  // SystemExit queues while events are being polled is still seen in that same pass, before another frame.
  SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");

  glEnable(GL_TEXTURE_2D);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  glViewport(0, 0, w, h);

  // Without the font the viewer runs on, without its read-out.
  systemFont = FontRenderer::LoadFont("fonts/consolas14.fnt");

  if (!InitializeSystem()) return false;

  camera = std::make_shared<Camera>(glm::vec3(0.0f, 0.0f, 1.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f),
                                    static_cast<float>(w), static_cast<float>(h));
  camera->setAnchorNormalized(glm::vec2(0.5f, 0.5f));
  camera->setPixelsPerMetreRange(1.0f, 2048.0f);
  camera->zoom(2.4f);

  slider = std::make_shared<SliderControl>(controller);
  slider->setSize(static_cast<float>(w), kSliderHeight);
  slider->setPosition(0.0f, 0.0f);
  return true;
}

void SpringApplication::OnDestroy() {}

void SpringApplication::OnFrame() { controller->updateFrame(TimerGetDelta() / 1000.0); }

void SpringApplication::OnRender() {
  GfxBeginScene();
  const int w = WindowWidth();
  const int h = WindowHeight();
  setPixelProjection(w, h);
  view->render(camera);
  slider->render();
  if (drawDebugInfo && systemFont) {
    setPixelProjection(w, h);
    const std::string text = "FPS: " + std::to_string(TimerGetFps());
    systemFont->RenderText(20.0f, static_cast<float>(h - 40), text.c_str());
  }
  GfxEndScene();
}

void SpringApplication::OnActivate(bool) {}

void SpringApplication::OnKeyDown(SDL_Keycode keycode, SDL_Scancode, Uint16) {
  switch (keycode) {
    case SDLK_ESCAPE:
      SystemExit();
      break;
    case SDLK_F9:
      drawDebugInfo = !drawDebugInfo;
      break;
    case SDLK_SPACE:
      controller->togglePause();
      break;
    default:
      break;
  }
}

void SpringApplication::OnKeyUp(SDL_Keycode, SDL_Scancode, Uint16) {}

void SpringApplication::OnMouseMove(int, int, int, int, bool, bool, bool) {}

void SpringApplication::OnLButtonDown(int mx, int my) {
  // The slider works in bottom-left-origin pixels.
  slider->onLeftButtonDown(static_cast<float>(mx), static_cast<float>(WindowHeight() - my));
}

void SpringApplication::OnLButtonUp(int, int) {}

void SpringApplication::OnMouseWheel(int, int) {}

void SpringApplication::OnMouseDrag(int dx, int dy, Uint8 button) {
  if (button == SDL_BUTTON_LEFT) {
    // The scene follows the mouse: the centre moves the other way; SDL's y grows downwards.
    const glm::vec3 v(camera->toMetres(static_cast<float>(dx)), camera->toMetres(static_cast<float>(-dy)), 0.0f);
    camera->move(-v);
  } else if (button == SDL_BUTTON_RIGHT) {
    // Dragging up zooms in: factor 1.1^(-dy / ppm).
    const double power = camera->toMetres(static_cast<float>(-dy));
    camera->zoom(static_cast<float>(std::pow(1.1, power)));
  }
}
