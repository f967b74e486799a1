// Helpers for the viewer shell tests.
#include "ShellTestSupport.h"

#include <SDL_image.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "NodeSystemModel.h"

namespace shelltest {

namespace {

// Upper bound on the wait for the server to name its display.
constexpr int kServerStartMs = 30000;

// Process id of the server child, or -1 when there is none. StopServer signals it only when it is
// above 0, because kill with 0 or -1 would reach a whole group of processes.
pid_t xvfb = -1;

void StopServer() {
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  xvfb = -1;
}

// Starts Xvfb, which writes the display number it chose to the pipe once it accepts connections.
std::string StartServer(std::string& why) {
  int fds[2];
  if (pipe(fds) != 0) {
    why = "pipe failed";
    return "";
  }
  xvfb = fork();
  if (xvfb < 0) {
    why = "fork failed";
    return "";
  }
  if (xvfb == 0) {
    // Ends with this test process, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    const std::string fd = std::to_string(fds[1]);
    // -noreset: a server resets when its last client leaves and refuses connections meanwhile, which would
    // fail the next window a test opens.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent gives up its copy of the write end, so a server that dies before naming its display
  // shows up as end of file in the loop below instead of a wait for the full timeout.
  close(fds[1]);
  // Registered in the parent only; the child leaves through exec or _exit, neither of which runs
  // exit handlers.
  std::atexit(StopServer);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // The number can arrive in pieces, so reading goes on until the newline that marks it complete.
  // The time bound applies to each poll, not to the loop as a whole.
  while (number.find('\n') == std::string::npos && poll(&p, 1, kServerStartMs) > 0) {
    char buffer[16];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    why = "Xvfb gave no display number (is it installed?)";
    return "";
  }
  return ":" + number.substr(0, number.find('\n'));
}

}  // namespace

// The server is started once, by the initialiser of the static; later calls return the same name,
// and a failed start is remembered rather than retried. With an empty name, each call adds a test
// failure carrying the stored reason.
const std::string& PrivateDisplay() {
  static std::string why;
  static const std::string display = [] {
    const std::string name = StartServer(why);
    if (!name.empty()) {
      setenv("DISPLAY", name.c_str(), 1);
      setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
      // Left to choose, SDL now and then takes its offscreen driver, whose contexts GLEW cannot load;
      // a test that names a driver keeps it.
      setenv("SDL_VIDEODRIVER", "x11", 0);
    }
    return name;
  }();
  EXPECT_FALSE(display.empty()) << why;
  return display;
}

// The earlier output function is saved before this one is installed, and the destructor puts it
// back, so nested captures have to end in reverse order. SDL holds the address of this object
// until then.
LogCapture::LogCapture() {
  SDL_LogGetOutputFunction(&previousOutput, &previousData);
  SDL_LogSetOutputFunction(&LogCapture::Collect, this);
}

LogCapture::~LogCapture() { SDL_LogSetOutputFunction(previousOutput, previousData); }

// Matches a whole message, not a part of one: "frame 1" is not found in "frame 10".
bool LogCapture::Contains(const std::string& line) const {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string LogCapture::Text() const {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

void LogCapture::Collect(void* self, int, SDL_LogPriority, const char* message) {
  static_cast<LogCapture*>(self)->lines.emplace_back(message);
}

// Stops at the first step that fails and leaves the reason in error; the destructor then releases
// whatever had been created.
GlContext::GlContext(int width, int height) : width(width), height(height) {
  if (PrivateDisplay().empty()) {
    error = "no X server";
    return;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = std::string("SDL could not start video on ") + PrivateDisplay() + ": " + SDL_GetError();
    return;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  window = SDL_CreateWindow("shell test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                            SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (window == nullptr) {
    error = std::string("SDL_CreateWindow failed: ") + SDL_GetError();
    return;
  }
  context = SDL_GL_CreateContext(window);
  if (context == nullptr) {
    error = std::string("SDL_GL_CreateContext failed: ") + SDL_GetError();
    return;
  }
  // GLEW looks up its functions through the current context, which SDL_GL_CreateContext has just
  // set, so this has to come last.
  const GLenum code = glewInit();
  if (code != GLEW_OK) {
    error = std::string("glewInit failed: ") + reinterpret_cast<const char*>(glewGetErrorString(code)) +
            " (SDL video driver " + SDL_GetCurrentVideoDriver() + ")";
  }
}

GlContext::~GlContext() {
  if (context != nullptr) {
    SDL_GL_DeleteContext(context);
  }
  if (window != nullptr) {
    SDL_DestroyWindow(window);
  }
  SDL_Quit();
}

// One unit becomes one pixel with the origin at the bottom left, which matches window coordinates.
// Leaves the modelview matrix selected and reset to identity.
void GlContext::UsePixelProjection() const {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

TempDir::TempDir() {
  char pattern[] = "/tmp/flexon-shell-XXXXXX";
  const char* made = mkdtemp(pattern);
  path = made != nullptr ? made : "";
}

TempDir::~TempDir() {
  // Leaves the directory before deleting it. If there is no way back the process aborts, since
  // relative paths in later tests would resolve in the wrong place.
  if (!previous.empty() && chdir(previous.c_str()) != 0) std::abort();
  if (!path.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
}

void TempDir::Write(const std::string& name, const std::string& contents) const {
  std::ofstream out(File(name), std::ios::binary);
  out << contents;
}

void TempDir::MakeDir(const std::string& name) const { std::filesystem::create_directory(File(name)); }

void TempDir::Enter() {
  // Only the first call records where to return; a second one would otherwise record the scratch
  // directory itself, which the destructor is about to remove.
  if (previous.empty()) previous = std::filesystem::current_path().string();
  std::filesystem::current_path(path);
}

bool Near(const Rgb& a, const Rgb& b) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(a[c] - b[c]) > 2) return false;
  }
  return true;
}

std::string Show(const Rgb& c) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Returns the program's exit code, or 128 plus the signal that ended it. -1 means empty args, a
// failed fork or wait, or a timeout; 126 and 127 can also come from the child when its setup or
// the exec fails.
int RunProgram(const std::vector<std::string>& args, const std::string& workdir, const std::string& logFile,
               int timeoutMs) {
  if (args.empty()) return -1;
  std::vector<std::string> all = args;
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Opened before the change of directory, so a relative logFile is resolved against the
    // caller's directory, not workdir.
    const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log < 0 || chdir(workdir.c_str()) != 0) _exit(126);
    dup2(log, 1);
    dup2(log, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  constexpr int kPollMs = 10;
  int status = 0;
  // The child is checked before the time limit, so one that has just finished still reports its
  // own status. Only the sleeps are counted: with timeoutMs 25 the checks come at 0, 10, 20 and
  // 30, and the last one kills.
  for (int waited = 0;; waited += kPollMs) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) return -1;
    if (waited >= timeoutMs) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      return -1;
    }
    usleep(kPollMs * 1000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// For end 2 and 5 frames the step is 2 / 4 = 0.5 and the times are 0, 0.5, 1, 1.5 and 2. A single
// frame gets step 1 and time 0, which avoids dividing by zero.
std::string EvenFramesText(double end, int frames) {
  std::ostringstream text;
  text << "start_time 0\nend_time " << end << "\nstep " << (frames > 1 ? end / (frames - 1) : 1.0)
       << "\nnode_count 0\norigin_node_count 0\n\nlink_count 0";
  for (int k = 0; k < frames; ++k) text << "\n\nframe " << (frames > 1 ? end * k / (frames - 1) : 0.0);
  return text.str();
}

std::shared_ptr<NodeSystemModel> ModelFromText(const std::string& text) {
  std::istringstream in(text);
  return NodeSystemModel::createFromStream(in, text.size());
}

// Colour depends on position, so a shifted or flipped picture is noticeable. Texel (3, 2) with
// alpha is 12, 16, 30, 250. Red repeats after 64 columns and green after 32 rows, where the cast
// to a byte wraps.
void PatternTexel(int x, int y, bool hasAlpha, unsigned char rgba[4]) {
  rgba[0] = static_cast<unsigned char>(x * 4);
  rgba[1] = static_cast<unsigned char>(y * 8);
  rgba[2] = static_cast<unsigned char>((x + y) % 2 == 0 ? 200 : 30);
  rgba[3] = static_cast<unsigned char>(hasAlpha ? 255 - x - y : 255);
}

bool WritePatternPng(const std::string& file, int width, int height, bool hasAlpha) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, hasAlpha ? 32 : 24,
                                                        hasAlpha ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_RGB24);
  if (surface == nullptr) {
    return false;
  }
  const int bytesPerPixel = hasAlpha ? 4 : 3;
  for (int y = 0; y < height; ++y) {
    // Rows are found through the pitch, because SDL may pad each row beyond width times
    // bytesPerPixel.
    auto* row = static_cast<unsigned char*>(surface->pixels) + y * surface->pitch;
    for (int x = 0; x < width; ++x) {
      unsigned char rgba[4];
      PatternTexel(x, y, hasAlpha, rgba);
      std::copy(rgba, rgba + bytesPerPixel, row + x * bytesPerPixel);
    }
  }
  const bool saved = IMG_SavePNG(surface, file.c_str()) == 0;
  SDL_FreeSurface(surface);
  return saved;
}

namespace {

// Window x, y, z, then RGBA colour, then texture s, t, r, q.
const int kFeedbackVertexSize = 11;

struct FeedbackVertex {
  float x, y, s, t;
};

}  // namespace

// Runs draw in OpenGL feedback mode, which returns transformed vertices instead of producing
// pixels, then joins the polygons into quads in drawing order. Needs a current context. If the
// output overflows the buffer, glRenderMode returns a negative count and the result is empty.
std::vector<CapturedQuad> CaptureQuads(const std::function<void()>& draw) {
  std::vector<GLfloat> buffer(1 << 16);
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
  glRenderMode(GL_FEEDBACK);
  draw();
  const GLint used = glRenderMode(GL_RENDER);

  std::vector<std::vector<FeedbackVertex>> polygons;
  // Walks a stream of tokens, each followed by its own amount of data, so every kind must be
  // skipped by its exact length. A triangle takes 35 floats: the token, the vertex count and 3 x
  // 11 values.
  for (GLint i = 0; i < used;) {
    const auto token = static_cast<GLenum>(buffer[static_cast<size_t>(i++)]);
    int vertices = 0;
    if (token == GL_POLYGON_TOKEN) {
      vertices = static_cast<int>(buffer[static_cast<size_t>(i++)]);
      std::vector<FeedbackVertex> polygon;
      for (int v = 0; v < vertices; ++v) {
        const GLfloat* p = &buffer[static_cast<size_t>(i + v * kFeedbackVertexSize)];
        polygon.push_back({p[0], p[1], p[7], p[8]});
      }
      polygons.push_back(polygon);
    } else if (token == GL_PASS_THROUGH_TOKEN) {
      i += 1;
      continue;
    } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
      vertices = 2;
    } else {
      vertices = 1;
    }
    i += vertices * kFeedbackVertexSize;
  }

  std::vector<CapturedQuad> quads;
  std::vector<FeedbackVertex> corners;
  // Starts from the first vertex, so the polygon must not be empty.
  auto bounds = [](const std::vector<FeedbackVertex>& polygon) {
    CapturedQuad q{polygon[0].x, polygon[0].y, polygon[0].x, polygon[0].y, 0, 0, 0, 0};
    for (const FeedbackVertex& v : polygon) {
      q.left = std::min(q.left, v.x);
      q.right = std::max(q.right, v.x);
      q.bottom = std::min(q.bottom, v.y);
      q.top = std::max(q.top, v.y);
    }
    return q;
  };
  auto same = [](const CapturedQuad& a, const CapturedQuad& b) {
    const float eps = 1e-3f;
    return std::fabs(a.left - b.left) < eps && std::fabs(a.right - b.right) < eps &&
           std::fabs(a.bottom - b.bottom) < eps && std::fabs(a.top - b.top) < eps;
  };
  // Turns the collected corners into one quad and clears them for the next group; does nothing
  // when no polygon has been collected.
  auto finish = [&]() {
    if (corners.empty()) {
      return;
    }
    CapturedQuad q = bounds(corners);
    // The corner vertices nearest to bottom-left and top-right carry the corner texture coordinates.
    auto nearest = [&](float x, float y) {
      return *std::min_element(corners.begin(), corners.end(), [&](const FeedbackVertex& a, const FeedbackVertex& b) {
        return std::hypot(a.x - x, a.y - y) < std::hypot(b.x - x, b.y - y);
      });
    };
    const FeedbackVertex bottomLeft = nearest(q.left, q.bottom);
    const FeedbackVertex topRight = nearest(q.right, q.top);
    q.sBottomLeft = bottomLeft.s;
    q.tBottomLeft = bottomLeft.t;
    q.sTopRight = topRight.s;
    q.tTopRight = topRight.t;
    quads.push_back(q);
    corners.clear();
  };
  for (const auto& polygon : polygons) {
    // A quad split along its diagonal arrives as two triangles with equal bounds: (0,0) (10,0)
    // (10,10) and (0,0) (10,10) (0,10) both span 0 to 10. Neighbours in the stream with equal
    // bounds are therefore merged, which also joins two quads drawn in succession at the same
    // place.
    if (!corners.empty() && !same(bounds(corners), bounds(polygon))) {
      finish();
    }
    corners.insert(corners.end(), polygon.begin(), polygon.end());
  }
  // The last group has no following polygon to close it.
  finish();
  return quads;
}

}  // namespace shelltest
