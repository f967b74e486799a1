// Drawing a 20 000-node, 20 000-link solution: NodeSystemView against the per-vertex immediate-mode drawing
// it replaced (kept here as the baseline), each frame finished with glFinish; and the whole viewer's frame
// time and frame-rate read-out on the same solution. Needs an X server (Xvfb) and GL; under Mesa set
// LIBGL_ALWAYS_SOFTWARE=1 to time the software renderer.
//
//   viewRender                 both drawings, ms per frame (min of repetitions) and their ratio
//   viewRender --app[=s]       runs the viewer for s seconds (default 6) on the solution, playing, and prints
//                              its "FPS: " read-out and the time spent per frame; run where fonts/ is
//   viewRender --app --strain  the same with the links coloured by strain
//   FLEXON_BENCH_VIEW_FILE=x.sol viewRender --app   the same on a given solution file
#include <GL/glew.h>
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "Camera.h"
#include "NodeSystemModel.h"
#include "NodeSystemView.h"
#include "RatioReporter.h"
#include "SpringApplication.h"

namespace {

constexpr int kWidth = 1152;
constexpr int kHeight = 648;
constexpr float kChainWidth = 0.1f;

// A 200 x 100 grid of nodes filling the viewer's start-up view (14 m x 7 m around the origin), one link
// from every node to the next (the last to the first), every fifth node an origin node; `frames` frames,
// each node jittering around its place.
std::string gridSolution(int frames) {
  const int columns = 200, rows = 100, nodes = columns * rows;
  std::ostringstream text;
  text << "start_time 0\nend_time " << 0.015 * frames << "\nstep 0.015\nnode_count " << nodes << "\norigin_node_count "
       << nodes / 5 << "\n";
  for (int i = 0; i < nodes; i += 5) text << ' ' << i;
  text << "\nlink_count " << nodes;
  for (int i = 0; i < nodes; ++i) text << '\n' << i << ' ' << (i + 1) % nodes;
  std::mt19937 random(1);
  std::uniform_real_distribution<double> jitter(-0.02, 0.02);
  for (int k = 0; k < frames; ++k) {
    text << "\n\nframe " << 0.015 * k;
    for (int i = 0; i < nodes; ++i) {
      const double x = -7.0 + 0.07 * (i % columns) + jitter(random);
      const double y = -3.5 + 0.07 * (i / columns) + jitter(random);
      text << '\n' << i << ' ' << x << ' ' << y << " 0 0 0 0";
    }
  }
  return text.str();
}

std::shared_ptr<NodeSystemModel> gridModel() {
  static const std::string text = gridSolution(4);
  std::istringstream in(text);
  return NodeSystemModel::createFromStream(in, text.size());
}

// The viewer's camera at start-up: origin at the window centre, 76.8 pixels per metre.
std::shared_ptr<Camera> viewerCamera() {
  auto camera = std::make_shared<Camera>(glm::vec3(0.0f, 0.0f, 1.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f),
                                         static_cast<float>(kWidth), static_cast<float>(kHeight));
  camera->setAnchorNormalized(glm::vec2(0.5f, 0.5f));
  camera->setPixelsPerMetreRange(1.0f, 2048.0f);
  camera->zoom(2.4f);
  return camera;
}

// The drawing before vertex arrays: one glVertex2f and glColor4ub per vertex, runs of equal point size.
void renderImmediate(const NodeSystemModel& model, Camera& camera, float chainWidth) {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_LINE_SMOOTH);
  glEnable(GL_POINT_SMOOTH);
  if (model.getNumberOfFrames() == 0) return;
  glLineWidth(camera.toPixels(chainWidth));
  glBegin(GL_LINES);
  glColor4ub(0, 192, 227, 255);
  for (size_t i = 0; i < model.getNumberOfLinks(); ++i) {
    const auto link = model.getLink(i);
    const glm::vec2 a = camera.toScreen(glm::vec3(model.getNodePosition(link.first)));
    const glm::vec2 b = camera.toScreen(glm::vec3(model.getNodePosition(link.second)));
    glVertex2f(a.x, a.y);
    glVertex2f(b.x, b.y);
  }
  glEnd();
  const float nodeSize = camera.toPixels(chainWidth);
  const float originSize = camera.toPixels(static_cast<float>(static_cast<double>(chainWidth) * 1.2));
  bool inBatch = false;
  float batchSize = 0.0f;
  for (size_t i = 0; i < model.getNumberOfNodes(); ++i) {
    const bool origin = model.isNodeOrigin(i);
    const float size = origin ? originSize : nodeSize;
    if (!inBatch || size != batchSize) {
      if (inBatch) glEnd();
      glPointSize(size);
      glBegin(GL_POINTS);
      inBatch = true;
      batchSize = size;
    }
    if (origin) {
      glColor4ub(255, 186, 0, 255);
    } else {
      glColor4ub(0, 130, 155, 255);
    }
    const glm::vec2 p = camera.toScreen(glm::vec3(model.getNodePosition(i)));
    glVertex2f(p.x, p.y);
  }
  if (inBatch) glEnd();
}

// A window of the viewer's size with a current GL 2.0 context and the viewer's projection.
class GlWindow {
 public:
  GlWindow() {
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
      fail("SDL_Init");
      return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window = SDL_CreateWindow("viewRender", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight,
                              SDL_WINDOW_OPENGL);
    if (!window) {
      fail("SDL_CreateWindow");
      return;
    }
    context = SDL_GL_CreateContext(window);
    if (!context) {
      fail("SDL_GL_CreateContext");
      return;
    }
    if (glewInit() != GLEW_OK) {
      fail("glewInit");
      return;
    }
    std::cout << "GL renderer: " << glGetString(GL_RENDERER) << "\n";
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWidth, 0, kHeight, 1, -1);
    ready = true;
  }
  ~GlWindow() {
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
  }
  bool ready = false;

 private:
  void fail(const char* step) { std::cerr << step << " failed: " << SDL_GetError() << "\n"; }
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
};

GlWindow& glWindow() {
  static GlWindow window;
  return window;
}

template <class Draw>
void timeFrames(benchmark::State& state, Draw draw) {
  if (!glWindow().ready) {
    state.SkipWithError("no GL context");
    return;
  }
  auto model = gridModel();
  auto camera = viewerCamera();
  size_t frame = 0;
  for (auto _ : state) {
    model->setCurrentFrame(frame++ % model->getNumberOfFrames());
    glClear(GL_COLOR_BUFFER_BIT);
    draw(model, camera);
    glFinish();
  }
}

void BM_baseline_immediateMode(benchmark::State& state) {
  timeFrames(state, [](const std::shared_ptr<NodeSystemModel>& model, const std::shared_ptr<Camera>& camera) {
    renderImmediate(*model, *camera, kChainWidth);
  });
}

void BM_nodeSystemView(benchmark::State& state) {
  std::shared_ptr<NodeSystemView> view;
  timeFrames(state, [&](const std::shared_ptr<NodeSystemModel>& model, const std::shared_ptr<Camera>& camera) {
    if (!view) view = std::make_shared<NodeSystemView>(model, kChainWidth);
    view->render(camera);
  });
}

void BM_nodeSystemViewStrainColours(benchmark::State& state) {
  std::shared_ptr<NodeSystemView> view;
  timeFrames(state, [&](const std::shared_ptr<NodeSystemModel>& model, const std::shared_ptr<Camera>& camera) {
    if (!view) {
      view = std::make_shared<NodeSystemView>(model, kChainWidth);
      view->setStrainColouring(true);
    }
    view->render(camera);
  });
}

BENCHMARK(BM_baseline_immediateMode)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_nodeSystemView)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);
BENCHMARK(BM_nodeSystemViewStrainColours)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);

// The real viewer, playing, closed after a while; keeps the read-out and the time spent per frame.
class TimedViewer : public SpringApplication {
 public:
  TimedViewer(Uint32 a_runMs, bool a_strain) : runMs(a_runMs), strain(a_strain) {}

  bool OnCreate() override {
    if (!SpringApplication::OnCreate()) return false;
    OnKeyDown(SDLK_SPACE, SDL_SCANCODE_SPACE, 0);  // start playing
    if (strain) OnKeyDown(SDLK_s, SDL_SCANCODE_S, 0);
    startMs = SDL_GetTicks();
    return true;
  }
  void OnFrame() override {
    SpringApplication::OnFrame();
    const Uint32 now = SDL_GetTicks();
    // The first second fills the read-out; keep the lowest one seen after it.
    if (now - startMs > 1100 && TimerGetFps() > 0) lowestFps = std::min(lowestFps, TimerGetFps());
    if (now - startMs > runMs) SystemExit();
  }
  void OnRender() override {
    const auto begin = std::chrono::steady_clock::now();
    SpringApplication::OnRender();
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - begin;
    if (SDL_GetTicks() - startMs > 1100) {
      renderMs += spent.count();
      worstMs = std::max(worstMs, spent.count());
      ++frames;
    }
  }

  Uint32 runMs;
  bool strain;
  Uint32 startMs = 0;
  Uint32 lowestFps = 1000;
  double renderMs = 0.0;
  double worstMs = 0.0;
  long frames = 0;
};

int runViewer(double seconds, bool strain) {
  const char* given = std::getenv("FLEXON_BENCH_VIEW_FILE");
  const bool generated = !given || !*given;
  const std::string path = generated ? "/tmp/flexon-view-bench-" + std::to_string(getpid()) + ".sol" : given;
  if (generated) std::ofstream(path) << gridSolution(200);
  std::string program = "flexon-view";
  char* argv[] = {program.data(), const_cast<char*>(path.c_str()), nullptr};
  TimedViewer viewer(static_cast<Uint32>(seconds * 1000), strain);
  const int code = viewer.SystemExecute(2, argv);
  if (generated) std::remove(path.c_str());
  if (code != 0 || viewer.frames == 0) {
    std::cerr << "the viewer did not run (exit code " << code << ")\n";
    return 1;
  }
  std::cout << "GL renderer: " << viewer.RendererName() << (strain ? "\nlinks coloured by strain" : "") << "\n"
            << "frames drawn after the first second: " << viewer.frames << "\n"
            << "FPS read-out, lowest after the first second: " << viewer.lowestFps << "\n"
            << "OnRender (scene, slider, read-out, swap): " << viewer.renderMs / viewer.frames
            << " ms per frame on average, " << viewer.worstMs << " ms at most\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool strain = false;
  for (int i = 1; i < argc; ++i) strain = strain || std::strcmp(argv[i], "--strain") == 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--app", 5) == 0)
      return runViewer(argv[i][5] == '=' ? std::atof(argv[i] + 6) : 6.0, strain);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter("BM_baseline_immediateMode");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
