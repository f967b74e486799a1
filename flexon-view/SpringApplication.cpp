// Start-up, playback, drawing and input of the viewer.
#include "SpringApplication.h"

#include <GL/glew.h>
#include <dirent.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <limits>
#include <vector>

#include "Camera.h"
#include "CommandLine.h"
#include "FlexonVersion.h"
#include "FontRenderer.h"
#include "NodeSystemController.h"
#include "NodeSystemModel.h"
#include "NodeSystemView.h"
#include "SliderControl.h"
#include "SolutionReader.h"

namespace {

constexpr float kChainWidth = 0.1f;     // metres: link thickness and ordinary node diameter
constexpr float kSliderHeight = 25.0f;  // pixels, along the bottom edge
// Zoom range, pixels per metre: wide enough to fit a kilometre-long chain or a micrometre-sized mesh.
constexpr float kMinPixelsPerMetre = 1e-4f;
constexpr float kMaxPixelsPerMetre = 1e7f;
// Fitting keeps this many pixels free at the sides and top, and the slider and read-out free below.
constexpr float kFitMargin = 30.0f;
constexpr float kFitBottom = kSliderHeight + 45.0f;
// The time read-out's baseline, above the slider; the colour bar's place below the top-right corner.
constexpr float kReadoutX = 20.0f;
constexpr float kReadoutY = kSliderHeight + 8.0f;
constexpr float kBarWidth = 160.0f;
constexpr float kBarHeight = 10.0f;
constexpr int kBarSteps = 32;

std::string formatNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

bool endsWithSol(const std::string& name) {
  static const std::string suffix = ".sol";
  return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Set by a stop signal during a recording: the frame loop sees it and ends the recording as partial.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void onStopSignal(int signal) { stopSignal = signal; }

// Installed before SDL starts, which then leaves these signals to us instead of turning them into a quit. Past a
// file-size limit a write then fails and is reported, instead of the signal ending the viewer mid-file.
void catchRecordingSignals() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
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

int SpringApplication::ParseCommandLine(int argc, char** argv, ViewerOptions& out) {
  CLI::App app(
      "flexon-view: plays back a solution (.sol) written by flexon-model.\n"
      "Keys: Space play/pause, Left/Right step a frame (paused), Home/End jump to the ends, +/- speed,\n"
      "F fit to the network, S strain colouring, F9 frame rate, F12 save a PNG, Escape quit.\n"
      "Mouse: left drag pans, right drag zooms, a click on the slider seeks.",
      "flexon-view");
  ViewerOptions options;
  app.add_option("file", options.file,
                 "solution file (default: the last .sol name in byte order in the working directory)");
  app.add_flag("--fit", options.fit, "fit the network of every frame into the window at start-up");
  app.add_flag("--strain", options.strain, "start with the links coloured by strain");
  app.add_flag("--fps", options.fpsInPictures,
               "keep the frame-rate read-out in F12 pictures and recordings (left out by default)");
  app.add_option("--record", options.record,
                 "render every frame without pacing into a movie through ffmpeg (e.g. out.mp4), or into PNG "
                 "frames in a directory given with a trailing '/' (e.g. frames/), then exit");
  app.add_option("--record-every", options.recordEvery, "record every K-th frame only")
      ->check(CLI::Validator(
          [](std::string& value) {
            return value.find_first_not_of("0123456789") == std::string::npos &&
                           value.find_first_not_of('0') != std::string::npos
                       ? std::string()
                       : "must be a whole number of at least 1";
          },
          "K>=1"))
      ->default_val(1);
  app.add_flag("--overwrite", options.overwrite,
               "let --record replace an existing movie or frame files (by default they are kept and the recording "
               "is refused)");
  app.set_version_flag("--version", std::string("flexon-view ") + FLEXON_VERSION);
  flexon::useUsageConvention(app, "flexon-view");
  // Further arguments after the file are ignored, as they always were.
  app.allow_extras();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return flexon::usageExit(app, e);
  }
  for (const std::string& extra : app.remaining()) {
    if (extra.size() > 1 && extra[0] == '-') {
      const std::string nearest = flexon::nearestOption(&app, extra);
      std::fprintf(stderr, "flexon-view: unknown option %s%s\nRun with --help for more information.\n",
                   extra.substr(0, extra.find('=')).c_str(),
                   nearest.empty() ? "" : (" (did you mean " + nearest + "?)").c_str());
      return flexon::kUsageExit;
    }
  }
  out = options;
  return -1;
}

void SpringApplication::SetOptions(const ViewerOptions& a_options) {
  options = a_options;
  optionsSet = true;
  SetWindowHidden(!options.record.empty());
  if (!options.record.empty()) catchRecordingSignals();
}

int SpringApplication::ExitCode(int result) const {
  if (result != 0 || failed) return 1;
  return stoppedBy != 0 ? 128 + stoppedBy : 0;
}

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
  if (!optionsSet && CommandLineArgCount() > 1) options.file = CommandLineArg(1);
  if (options.file.empty()) options.file = FindSolutionFile();
  const std::string file = options.file;
  if (file.empty()) return false;
  model = NodeSystemModel::createFromFile(file.c_str());
  if (!model) return false;
  if (model->isPartial()) ReportPartial(file);
  view = std::make_shared<NodeSystemView>(model, kChainWidth);
  controller = std::make_shared<NodeSystemController>(model);
  return true;
}

void SpringApplication::ReportPartial(const std::string& file) {
  SolutionReader reader;
  reader.open(file, SolutionReader::Format::Solution);
  SolutionReader::Record record;
  while (reader.next(record)) {
  }
  const size_t frames = reader.recordsRead();
  if (!reader.truncated()) {
    SDL_Log(
        "warning: %s ends at t = %g, before its end time %g: the run was cut short; showing the %zu frames it "
        "holds",
        file.c_str(), reader.lastTime(), reader.header().endTime, frames);
  } else if (reader.stoppedAtEnd()) {
    SDL_Log("warning: %s: frame %zu is cut off where the file ends (line %zu); showing the %zu whole frames before it",
            file.c_str(), frames, reader.stopLine(), frames);
  } else {
    // Text that is no number where one belongs: everything after it is lost to this reading.
    dataDropped = true;
    SDL_Log(
        "warning: %s: frame %zu is unreadable at line %zu; showing the %zu frames before it, the rest of the "
        "file is left out",
        file.c_str(), frames, reader.stopLine(), frames);
  }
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
  systemFont = FontRenderer::LoadFont(FontRenderer::FindFont("consolas14.fnt").c_str());

  if (!InitializeSystem()) return false;

  camera = std::make_shared<Camera>(glm::vec3(0.0f, 0.0f, 1.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f),
                                    static_cast<float>(w), static_cast<float>(h));
  camera->setAnchorNormalized(glm::vec2(0.5f, 0.5f));
  camera->setPixelsPerMetreRange(kMinPixelsPerMetre, kMaxPixelsPerMetre);
  camera->zoom(2.4f);

  slider = std::make_shared<SliderControl>(controller);
  slider->setSize(static_cast<float>(w), kSliderHeight);
  slider->setPosition(0.0f, 0.0f);

  // The whole motion stays in the picture: the network of every frame is fitted, not only the first one.
  if (options.fit) FitToNetwork(true);
  if (options.strain) view->setStrainColouring(true);
  if (!options.record.empty()) return StartRecording();
  return true;
}

bool SpringApplication::StartRecording() {
  if (model->getNumberOfFrames() == 0) {
    SDL_Log("error: cannot record \"%s\": the solution has no frames", options.record.c_str());
    return false;
  }
  if (!recorder.open(options.record, WindowWidth(), WindowHeight(), 25, options.overwrite, &stopSignal)) {
    SDL_Log("error: cannot record: %s", recorder.error().c_str());
    return false;
  }
  const size_t every = std::max<size_t>(options.recordEvery, 1);
  // Frames 1, 1 + K, ...: counted without adding K, which may be as large as the type holds.
  SDL_Log("recording %zu frames to %s", (model->getNumberOfFrames() - 1) / every + 1, options.record.c_str());
  // Frames are drawn as fast as they can be: a clock that jumps to the next frame instead of waiting.
  virtualClock = SDL_GetTicks();
  SetTickSource([this] { return virtualClock; }, [this](Uint32 ms) { virtualClock += ms; });
  // The frame rate of a recording says nothing of the motion: left out unless asked for.
  if (!options.fpsInPictures) drawDebugInfo = false;
  recordNext = 0;
  controller->seekFrame(0);
  return true;
}

void SpringApplication::FitToNetwork(bool everyFrame) {
  if (!model || model->getNumberOfFrames() == 0) return;
  double lo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  double hi[2] = {-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
  bool any = false;
  const size_t shown = model->getCurrentFrame();
  const size_t first = everyFrame ? 0 : shown;
  const size_t last = everyFrame ? model->getNumberOfFrames() - 1 : shown;
  for (size_t k = first; k <= last; ++k) {
    model->setCurrentFrame(k);
    for (size_t i = 0; i < model->getNumberOfNodes(); ++i) {
      const dvec3 p = model->getNodePosition(i);
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      any = true;
      lo[0] = std::min(lo[0], p.x);
      lo[1] = std::min(lo[1], p.y);
      hi[0] = std::max(hi[0], p.x);
      hi[1] = std::max(hi[1], p.y);
    }
  }
  model->setCurrentFrame(shown);
  // The periodic box stays in the picture with the network.
  if (model->hasBox()) {
    for (const dvec3& p : NodeSystemView::boxOutline(model->getBox())) {
      any = true;
      lo[0] = std::min(lo[0], p.x);
      lo[1] = std::min(lo[1], p.y);
      hi[0] = std::max(hi[0], p.x);
      hi[1] = std::max(hi[1], p.y);
    }
  }
  if (!any) return;
  const double w = WindowWidth();
  const double h = WindowHeight();
  // The free box: ppm is what fits the network's extent into it along the tighter direction.
  const double boxWidth = w - 2.0 * kFitMargin;
  const double boxHeight = h - kFitMargin - kFitBottom;
  const double dx = hi[0] - lo[0];
  const double dy = hi[1] - lo[1];
  double ppm = camera->getPixelsPerMetre();
  if (dx > 0.0 || dy > 0.0) {
    ppm = std::min(dx > 0.0 ? boxWidth / dx : HUGE_VAL, dy > 0.0 ? boxHeight / dy : HUGE_VAL);
  }
  camera->setPixelsPerMetre(static_cast<float>(ppm));
  camera->zoom(1.0f);  // into the range
  ppm = camera->getPixelsPerMetre();
  // The box's centre shows the network's centre; the camera shows its centre at the window's.
  const double boxCentreY = 0.5 * (kFitBottom + h - kFitMargin);
  const glm::vec2 anchor = camera->getAnchor();
  const double cx = 0.5 * (lo[0] + hi[0]) - (0.5 * w - anchor.x) / ppm;
  const double cy = 0.5 * (lo[1] + hi[1]) - (boxCentreY - anchor.y) / ppm;
  camera->setCenter(glm::vec3(static_cast<float>(cx), static_cast<float>(cy), camera->getCenter().z));
}

std::string SpringApplication::ReadoutText() const {
  const size_t frames = model ? model->getNumberOfFrames() : 0;
  const size_t shown = frames > 0 ? model->getCurrentFrame() + 1 : 0;
  const double time = frames > 0 ? model->getPhysicalTime(model->getCurrentFrame()) : 0.0;
  const double end = model ? model->getEndTime() : 0.0;
  std::string text = "t = " + formatNumber(time) + " / " + formatNumber(end) + "   frame " + std::to_string(shown) +
                     " / " + std::to_string(frames);
  if (model && model->isPartial()) text += "   partial";
  if (controller && controller->getSpeed() != 1.0) text += "   speed " + formatNumber(controller->getSpeed()) + "x";
  return text;
}

std::string SpringApplication::ScreenshotName() const {
  std::string base = options.file;
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".sol") == 0) base.resize(base.size() - 4);
  const size_t shown = model && model->getNumberOfFrames() > 0 ? model->getCurrentFrame() + 1 : 0;
  base += "_frame" + std::to_string(shown);
  std::string name = base + ".png";
  for (int n = 2; access(name.c_str(), F_OK) == 0; ++n) name = base + "_" + std::to_string(n) + ".png";
  return name;
}

std::vector<uint8_t> SpringApplication::CaptureWindow() {
  const int w = WindowWidth();
  const int h = WindowHeight();
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  glPopClientAttrib();
  return rgb;
}

void SpringApplication::SaveScreenshot() {
  const std::string name = ScreenshotName();
  std::string why;
  if (SavePng(name, WindowWidth(), WindowHeight(), CaptureWindow(), why)) {
    SDL_Log("wrote %s", name.c_str());
  } else {
    SDL_Log("error: cannot save %s: %s", name.c_str(), why.c_str());
  }
}

void SpringApplication::RecordFrame() {
  const size_t every = std::max<size_t>(options.recordEvery, 1);
  // A frame or an ending that fails because the stop signal ended ffmpeg counts as stopped, not as failed.
  const bool added = stopSignal == 0 && recorder.addFrame(CaptureWindow());
  recordNext += every;
  const bool last = recordNext >= model->getNumberOfFrames();
  const bool finished = added && last && recorder.finish();
  if (stopSignal != 0 && !finished) {
    // Stopped from outside: what was recorded is not the whole, so it does not take the target's name.
    stoppedBy = stopSignal;
    recorder.abandon();
    const char* what = !recorder.isMovie()        ? "holds the frames written so far"
                       : recorder.targetExisted() ? "keeps the file it held before"
                                                  : "was not written";
    SDL_Log("error: recording stopped by signal %d after %zu of %zu frames: the recording is partial, and %s %s",
            static_cast<int>(stoppedBy), recorder.framesWritten(), (model->getNumberOfFrames() - 1) / every + 1,
            options.record.c_str(), what);
  } else if (!added || (last && !finished)) {
    SDL_Log("error: %s", recorder.error().c_str());
    recorder.abandon();
    failed = true;
  } else if (!last) {
    controller->seekFrame(recordNext);
    return;
  } else {
    SDL_Log("recorded %zu frames to %s", recorder.framesWritten(), options.record.c_str());
    SDL_Log("wrote %s", options.record.c_str());
    if (dataDropped) {
      SDL_Log(
          "error: %s was read only in part (see the warning above): the recording holds the frames before the "
          "unreadable one",
          options.file.c_str());
      failed = true;
    }
  }
  SystemExit();
}

void SpringApplication::RenderColourBar(int w, int h) {
  const float x0 = static_cast<float>(w) - kBarWidth - 80.0f;
  const float y0 = static_cast<float>(h) - 36.0f;
  glBegin(GL_QUADS);
  for (int i = 0; i < kBarSteps; ++i) {
    uint8_t rgba[4];
    NodeSystemView::strainColour(-1.0 + (2.0 * i + 1.0) / kBarSteps, rgba);
    glColor4ub(rgba[0], rgba[1], rgba[2], 255);
    const float a = x0 + kBarWidth * i / kBarSteps;
    const float b = x0 + kBarWidth * (i + 1) / kBarSteps;
    glVertex2f(a, y0);
    glVertex2f(b, y0);
    glVertex2f(b, y0 + kBarHeight);
    glVertex2f(a, y0 + kBarHeight);
  }
  glEnd();
  if (!systemFont) return;
  const double range = view->getStrainRange();
  const std::string low = formatNumber(-range);
  const std::string high = "+" + formatNumber(range);
  // The font's cells are 8 pixels wide.
  // The reference is the first frame, the state at the end of the first step.
  const double reference = model->getNumberOfFrames() > 0 ? model->getPhysicalTime(0) : model->getStartTime();
  const std::string caption = "strain against t = " + formatNumber(reference);
  systemFont->RenderText(x0 + kBarWidth - 8.0f * caption.size(), y0 + kBarHeight + 6.0f, caption.c_str());
  systemFont->RenderText(x0 - 4.0f * low.size(), y0 - 18.0f, low.c_str());
  systemFont->RenderText(x0 + kBarWidth - 4.0f * high.size(), y0 - 18.0f, high.c_str());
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
  if (view->isStrainColouring()) RenderColourBar(w, h);
  if (systemFont) {
    setPixelProjection(w, h);
    systemFont->RenderText(kReadoutX, kReadoutY, ReadoutText().c_str());
  }
  // A picture (F12) leaves the frame rate out unless asked for.
  if (drawDebugInfo && systemFont && (!screenshotPending || options.fpsInPictures)) {
    setPixelProjection(w, h);
    const std::string text = "FPS: " + std::to_string(TimerGetFps());
    systemFont->RenderText(20.0f, static_cast<float>(h - 40), text.c_str());
  }
  // The picture is read before the swap, while the back buffer holds it.
  if (screenshotPending) {
    screenshotPending = false;
    SaveScreenshot();
  }
  if (!options.record.empty()) RecordFrame();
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
    case SDLK_f:
      FitToNetwork(true);
      break;
    case SDLK_s:
      view->setStrainColouring(!view->isStrainColouring());
      break;
    case SDLK_F12:
      screenshotPending = true;
      break;
    case SDLK_LEFT:
      if (controller->isPaused()) controller->stepFrames(-1);
      break;
    case SDLK_RIGHT:
      if (controller->isPaused()) controller->stepFrames(1);
      break;
    case SDLK_HOME:
      controller->seekFrame(0);
      break;
    case SDLK_END:
      controller->seekFrame(model->getNumberOfFrames());
      break;
    case SDLK_PLUS:
    case SDLK_EQUALS:  // '+' without shift on most layouts
    case SDLK_KP_PLUS:
      controller->setSpeed(controller->getSpeed() * 2.0);
      break;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
      controller->setSpeed(controller->getSpeed() / 2.0);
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
