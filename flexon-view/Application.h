// Application shell: owns the SDL window and GL context, runs the paced main loop and dispatches events.
//
// A concrete application derives from Application and overrides the On* hooks it needs. The shell turns
// SDL events into handler calls, synthesises mouse drags (OnMouseDrag before the plain handler), renders
// at most one frame per 10 ms (sleeping, not spinning, until the next one is due), publishes a
// frames-per-second count and releases every registered GL object at shutdown. It does not call
// GfxBeginScene/GfxEndScene itself: OnRender brackets its own drawing.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Logs SDL's pending error text and clears it.
void CheckSDLError();

// Receives SDL events as virtual calls; every default does nothing.
class EventHandler {
 public:
  virtual ~EventHandler();

  // Dispatches one event to the handler below that matches it.
  virtual void OnEvent(SDL_Event* event);
  virtual void OnKeyDown(SDL_Keycode keycode, SDL_Scancode scancode, Uint16 mod);
  virtual void OnKeyUp(SDL_Keycode keycode, SDL_Scancode scancode, Uint16 mod);
  // Button handlers get window pixels, origin top-left, y down.
  virtual void OnLButtonDown(int mx, int my);
  virtual void OnLButtonUp(int mx, int my);
  virtual void OnRButtonDown(int mx, int my);
  virtual void OnRButtonUp(int mx, int my);
  virtual void OnMButtonDown(int mx, int my);
  virtual void OnMButtonUp(int mx, int my);
  virtual void OnMouseMove(int mx, int my, int relx, int rely, bool left, bool right, bool middle);
  virtual void OnMouseWheel(int dx, int dy);
  virtual void OnFocusGained();
  virtual void OnFocusLost();
  virtual void OnMouseEnter();
  virtual void OnMouseLeave();
  virtual void OnMinimize();
  virtual void OnRestore();
  virtual void OnResize(int width, int height);
  virtual void OnExpose();
  virtual void OnExit();
};

class Application : public EventHandler {
 public:
  // Runs start-up, the main loop and shutdown; returns 0 after a normal close, 1 when start-up failed.
  int SystemExecute(int argc, char** argv);
  // Queues a quit event; the loop ends once it is processed, with no further frame.
  void SystemExit();

  // Clears the colour buffer.
  void GfxBeginScene();
  // Flushes and swaps the window's buffers.
  void GfxEndScene();

  // Milliseconds since the previous frame started.
  Uint32 TimerGetDelta();
  // Frames counted in the last completed measuring window of just over a second; 0 until one closed.
  Uint32 TimerGetFps();

  // Current client size, queried on every call.
  int WindowWidth();
  int WindowHeight();

  std::string VendorName();
  std::string RendererName();

  // Number of command-line arguments, the program path included.
  size_t CommandLineArgCount();
  // Copy of argument i; i must be below CommandLineArgCount().
  std::string CommandLineArg(size_t i);

  // Creates the window hidden (for recording); takes effect when called before SystemExecute.
  void SetWindowHidden(bool hidden) { m_hiddenWindow = hidden; }

  // Replaces the clock the loop paces frames by (milliseconds) and the way it waits for `ms` of them.
  // By default SDL's ticks, and a wait that ends early when an event arrives.
  void SetTickSource(std::function<Uint32()> now, std::function<void(Uint32 ms)> wait);

  // Handles quit, activation on window changes and drag synthesis, then the base dispatch.
  void OnEvent(SDL_Event* event) override;

  // Called once the window and GL context exist; false aborts start-up with exit code 1.
  virtual bool OnCreate();
  // Called before the GL objects and the context are released.
  virtual void OnDestroy();
  virtual void OnFrame();
  virtual void OnRender();
  virtual void OnActivate(bool active);
  // Mouse moved by (dx, dy) window pixels while `button` (SDL button number) was held.
  virtual void OnMouseDrag(int dx, int dy, Uint8 button);

 protected:
  bool m_quit = false;
  bool m_active = false;
  SDL_Window* m_window = nullptr;
  SDL_GLContext m_context = nullptr;
  Uint32 m_lastCalculatedFps = 0;
  Uint32 m_fpsCounter = 0;
  Uint32 m_frameStart = 0;
  Uint32 m_fpsCounterStart = 0;
  Uint32 m_dt = 0;
  Uint32 m_fixedDelta = 0;
  std::string vendorName;
  std::string rendererName;
  std::vector<std::string> cmdArgs;

 private:
  bool SystemCreate();
  void SystemCleanup();
  // Releases whatever start-up made, in reverse order, and shuts SDL down.
  void SystemShutdown();
  void SystemFrame();
  void SystemActivate(bool active);
  Uint32 Now() { return m_now ? m_now() : SDL_GetTicks(); }
  void Wait(Uint32 ms);

  bool m_hiddenWindow = false;
  std::function<Uint32()> m_now;
  std::function<void(Uint32)> m_wait;
  // A mouse drag: the button held since it went down, and the last position seen.
  bool m_dragEnabled = false;
  Uint8 m_dragButton = 0;
  int m_lastMouseX = 0;
  int m_lastMouseY = 0;
};
