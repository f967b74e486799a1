// Helpers for the viewer tests: a private X server, a GL context, captured SDL log lines, temporary files,
// small solution texts, GL feedback.
#pragma once

#include <GL/glew.h>
#include <SDL.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class NodeSystemModel;

namespace shelltest {

// The display of an X server of this test process alone: started on first use (Xvfb on a display number
// it picks itself), set as DISPLAY for this process and its children, and ended with the process. A server
// nobody else connects to never refuses a connection, so no test has to try twice. Fails the test that
// asks when the server cannot start.
const std::string& PrivateDisplay();

// Collects every SDL_Log message while alive; the previous log output is restored afterwards.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<std::string>& Lines() const { return lines; }
  bool Contains(const std::string& line) const;
  // Every line so far, each ended by '\n'.
  std::string Text() const;
  bool TextContains(const std::string& part) const { return Text().find(part) != std::string::npos; }

 private:
  static void Collect(void* self, int category, SDL_LogPriority priority, const char* message);

  std::vector<std::string> lines;
  SDL_LogOutputFunction previousOutput = nullptr;
  void* previousData = nullptr;
};

// A hidden window with a current GL 2.0 context and GLEW loaded; reports why when that fails.
class GlContext {
 public:
  GlContext(int width, int height);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Empty when the context is ready, otherwise what failed.
  const std::string& Error() const { return error; }
  // Pixel-exact orthographic projection over the viewport: one unit is one pixel, origin bottom-left.
  void UsePixelProjection() const;

 private:
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  int width;
  int height;
  std::string error;
};

// An RGB colour read back from a picture, and whether two agree within the rounding of blending (2 levels).
using Rgb = std::array<int, 3>;
bool Near(const Rgb& a, const Rgb& b);
std::string Show(const Rgb& c);

// The whole contents of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Runs the program args[0] (found through PATH) with the rest as its arguments in `workdir`, standard output
// and error both into `logFile`; the exit code, 128 + the signal that ended it, or -1 when it was still running
// after `timeoutMs` and was killed.
int RunProgram(const std::vector<std::string>& args, const std::string& workdir, const std::string& logFile,
               int timeoutMs);

// A fresh directory under /tmp, removed with everything in it at the end of the scope. Entered, it is the
// working directory until then, and the previous one comes back.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path; }
  std::string File(const std::string& name) const { return path + "/" + name; }
  void Write(const std::string& name, const std::string& contents) const;
  void MakeDir(const std::string& name) const;
  void Enter();

 private:
  std::string path;
  std::string previous;  // the working directory before Enter
};

// start_time 0, end_time `end`, `frames` frames of no nodes, evenly spaced.
std::string EvenFramesText(double end, int frames);
// The model read from solution text, as the viewer reads a file of that text.
std::shared_ptr<NodeSystemModel> ModelFromText(const std::string& text);

// Writes a width x height PNG whose texel (x, y) is PatternTexel(x, y); with alpha when hasAlpha.
bool WritePatternPng(const std::string& file, int width, int height, bool hasAlpha);
// R, G, B, A of the test pattern; alpha is 255 when the image has none.
void PatternTexel(int x, int y, bool hasAlpha, unsigned char rgba[4]);

// One filled quad as captured through GL feedback, in window pixels.
struct CapturedQuad {
  float left, bottom, right, top;
  // Texture coordinates at the bottom-left and top-right corners.
  float sBottomLeft, tBottomLeft, sTopRight, tTopRight;
};

// Runs draw in GL feedback mode and returns the quads it produced, in drawing order.
// Triangles that a quad was split into are merged back by their common bounding box.
std::vector<CapturedQuad> CaptureQuads(const std::function<void()>& draw);

}  // namespace shelltest
