// Application shell: start-up, the paced main loop, event dispatch and shutdown.
#include "Application.h"

#include <GL/glew.h>
#include <SDL.h>

#include <utility>

#include "GraphicObjManager.h"

namespace {

// Runs an SDL window with an OpenGL 2.0 context and the loop that drives it. SystemExecute starts
// everything, then alternates between draining the event queue and trying one paced frame until a
// quit event arrives, and finally tears down. Events first update quit, activation and drag state
// in Application::OnEvent, then reach the matching hook through the base class's switch. m_active
// decides whether frames run, and m_frameStart carries the timing from one frame to the next. GL
// calls are valid only between the creation of the context and its deletion, which fixes the order
// of start-up and shutdown.
const int kWindowWidth = 1152;
const int kWindowHeight = 648;
// Minimum frame interval, milliseconds: at most 100 frames per second.
const Uint32 kFrameInterval = 10;
// Length of one frame-rate measuring window, milliseconds.
const Uint32 kFpsWindow = 1000;

// glGetString returns null on an error, and building a std::string from null is undefined, so an
// empty text stands in.
const char* GlString(GLenum name) {
  const GLubyte* text = glGetString(name);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

void CheckSDLError() {
  SDL_Log("SDL: %s\n", SDL_GetError());
  SDL_ClearError();
}

EventHandler::~EventHandler() = default;

// Unpacks the SDL union according to the event type and calls one hook at most. Event types,
// window events and mouse buttons without a case, such as a mouse's side buttons, are dropped
// silently.
void EventHandler::OnEvent(SDL_Event* event) {
  switch (event->type) {
    case SDL_QUIT:
      OnExit();
      break;
    case SDL_WINDOWEVENT:
      switch (event->window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
          OnExpose();
          break;
        case SDL_WINDOWEVENT_RESIZED:
          OnResize(event->window.data1, event->window.data2);
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          OnMinimize();
          break;
        case SDL_WINDOWEVENT_RESTORED:
          OnRestore();
          break;
        case SDL_WINDOWEVENT_ENTER:
          OnMouseEnter();
          break;
        case SDL_WINDOWEVENT_LEAVE:
          OnMouseLeave();
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          OnFocusGained();
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          OnFocusLost();
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
      OnKeyDown(event->key.keysym.sym, event->key.keysym.scancode, event->key.keysym.mod);
      break;
    case SDL_KEYUP:
      OnKeyUp(event->key.keysym.sym, event->key.keysym.scancode, event->key.keysym.mod);
      break;
    case SDL_MOUSEBUTTONDOWN:
      switch (event->button.button) {
        case SDL_BUTTON_LEFT:
          OnLButtonDown(event->button.x, event->button.y);
          break;
        case SDL_BUTTON_RIGHT:
          OnRButtonDown(event->button.x, event->button.y);
          break;
        case SDL_BUTTON_MIDDLE:
          OnMButtonDown(event->button.x, event->button.y);
          break;
        default:
          break;
      }
      break;
    case SDL_MOUSEBUTTONUP:
      switch (event->button.button) {
        case SDL_BUTTON_LEFT:
          OnLButtonUp(event->button.x, event->button.y);
          break;
        case SDL_BUTTON_RIGHT:
          OnRButtonUp(event->button.x, event->button.y);
          break;
        case SDL_BUTTON_MIDDLE:
          OnMButtonUp(event->button.x, event->button.y);
          break;
        default:
          break;
      }
      break;
    case SDL_MOUSEMOTION: {
      // A bit mask of the buttons held during the motion, so several of the flags passed on can be
      // true at once.
      const Uint32 state = event->motion.state;
      OnMouseMove(event->motion.x, event->motion.y, event->motion.xrel, event->motion.yrel,
                  (state & SDL_BUTTON_LMASK) != 0, (state & SDL_BUTTON_RMASK) != 0, (state & SDL_BUTTON_MMASK) != 0);
      break;
    }
    case SDL_MOUSEWHEEL:
      OnMouseWheel(event->wheel.x, event->wheel.y);
      break;
    default:
      break;
  }
}

void EventHandler::OnKeyDown(SDL_Keycode, SDL_Scancode, Uint16) {}
void EventHandler::OnKeyUp(SDL_Keycode, SDL_Scancode, Uint16) {}
void EventHandler::OnLButtonDown(int, int) {}
void EventHandler::OnLButtonUp(int, int) {}
void EventHandler::OnRButtonDown(int, int) {}
void EventHandler::OnRButtonUp(int, int) {}
void EventHandler::OnMButtonDown(int, int) {}
void EventHandler::OnMButtonUp(int, int) {}
void EventHandler::OnMouseMove(int, int, int, int, bool, bool, bool) {}
void EventHandler::OnMouseWheel(int, int) {}
void EventHandler::OnFocusGained() {}
void EventHandler::OnFocusLost() {}
void EventHandler::OnMouseEnter() {}
void EventHandler::OnMouseLeave() {}
void EventHandler::OnMinimize() {}
void EventHandler::OnRestore() {}
void EventHandler::OnResize(int, int) {}
void EventHandler::OnExpose() {}
void EventHandler::OnExit() {}

// The default must be true: SystemCreate returns this value, and false would end start-up.
bool Application::OnCreate() { return true; }
void Application::OnDestroy() {}
void Application::OnFrame() {}
void Application::OnRender() {}
void Application::OnActivate(bool) {}
void Application::OnMouseDrag(int, int, Uint8) {}

int Application::SystemExecute(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    cmdArgs.emplace_back(argv[i]);
  }
  // Start-up may stop halfway, with a window but no context; SystemShutdown checks each one before
  // releasing it. OnDestroy is not called on this path, even when it was OnCreate that returned
  // false.
  if (!SystemCreate()) {
    SystemShutdown();
    return 1;
  }

  // Starts the frame clock only now, so the time spent in start-up does not count towards the
  // first delta.
  SystemActivate(true);
  while (!m_quit) {
    SDL_Event event;
    // Empties the whole queue before the frame, so the frame works with the latest input.
    while (SDL_PollEvent(&event)) {
      OnEvent(&event);
    }
    if (m_active) {
      SystemFrame();
    } else {
      // Minimised: nothing to draw until an event restores the window.
      Wait(kFrameInterval);
    }
  }
  SystemCleanup();
  return 0;
}

// Each step relies on the one before it. A failure returns at once and leaves what was already
// made to SystemShutdown.
bool Application::SystemCreate() {
  if (SDL_Init(SDL_INIT_VIDEO) < 0) {
    CheckSDLError();
    return false;
  }
  // SDL reads these attributes when it creates the window and the context, so they must be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);

  // Fixed size: the window is not resizable.
  m_window = SDL_CreateWindow("SDL Window", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWindowWidth,
                              kWindowHeight, SDL_WINDOW_OPENGL | (m_hiddenWindow ? SDL_WINDOW_HIDDEN : 0));
  if (m_window == nullptr) {
    CheckSDLError();
    return false;
  }
  m_context = SDL_GL_CreateContext(m_window);
  if (m_context == nullptr) {
    CheckSDLError();
    return false;
  }
  if (SDL_GL_MakeCurrent(m_window, m_context) != 0) {
    CheckSDLError();
    return false;
  }

  // GLEW loads the GL entry points through the current context, so this has to follow
  // SDL_GL_MakeCurrent. Zero is its success code.
  const GLenum code = glewInit();
  if (code != 0) {
    SDL_Log("Failed to init GLEW: %s", reinterpret_cast<const char*>(glewGetErrorString(code)));
    return false;
  }

  vendorName = GlString(GL_VENDOR);
  rendererName = GlString(GL_RENDERER);
  SDL_Log("%s", vendorName.c_str());
  SDL_Log("%s\n", rendererName.c_str());

  if (!glewIsSupported("GL_VERSION_2_0")) {
    SDL_Log("Application requies OpenGL version 2.0");
    return false;
  }
  SDL_Log("GL_VERSION_2_0: supported");

  // Runs last, so a derived class can already create GL objects here.
  return OnCreate();
}

// OnDestroy comes first, while the registered GL objects and the context still exist for the
// derived class to use.
void Application::SystemCleanup() {
  OnDestroy();
  // GL names can only be deleted while their context is still current.
  GraphicObjManager::Instance()->ReleaseGraphics();
  SystemShutdown();
}

// The context goes before the window it was made for. Clearing both pointers makes a repeated call
// skip the deletions, and SDL_Quit may be called even after a failed SDL_Init.
void Application::SystemShutdown() {
  if (m_context != nullptr) SDL_GL_DeleteContext(m_context);
  if (m_window != nullptr) SDL_DestroyWindow(m_window);
  m_context = nullptr;
  m_window = nullptr;
  SDL_Quit();
}

// An empty function leaves SDL's clock or sleep in use for that half. Changing the clock while the
// loop runs would make the next delta a difference between two unrelated clocks.
void Application::SetTickSource(std::function<Uint32()> now, std::function<void(Uint32 ms)> wait) {
  m_now = std::move(now);
  m_wait = std::move(wait);
}

void Application::Wait(Uint32 ms) {
  if (m_wait) {
    m_wait(ms);
  } else {
    // A plain sleep, not SDL_WaitEventTimeout: SDL 2.26's X11 wakes a waiting loop with a message to the
    // window over a second connection, and one still in flight when the window is destroyed at quit makes
    // Xlib end the program with exit code 1. Events wait at most one frame interval for the next poll.
    SDL_Delay(ms);
  }
}

void Application::SystemFrame() {
  const Uint32 now = Now();
  // Unsigned subtraction stays right when the tick counter wraps: from 4294967290 to 10 it gives
  // 16.
  m_dt = now - m_frameStart;
  // A frame never sees a zero delta, nor one below the frame interval: sleep until the next one is due.
  if (m_dt == 0 || m_dt < m_fixedDelta) {
    // With an interval of 10 and 4 ms elapsed this waits 6 ms. It returns instead of looping so
    // that events are polled again, and m_frameStart stays put, so the elapsed time keeps growing
    // until a frame is due.
    Wait(m_dt < m_fixedDelta ? m_fixedDelta - m_dt : 1);
    return;
  }
  m_frameStart = now;
  // The frame that closes a measuring window counts in neither window.
  if (now - m_fpsCounterStart > kFpsWindow) {
    // With frames exactly 10 ms apart from time 0, those at 10 to 1000 are counted; the one at
    // 1010 publishes 100 and starts the next window.
    m_lastCalculatedFps = m_fpsCounter;
    m_fpsCounter = 0;
    m_fpsCounterStart = now;
  } else {
    m_fpsCounter += 1;
  }
  OnFrame();
  OnRender();
}

// Acts only on a change of state, so a repeated call neither resets the timers nor calls
// OnActivate again. Restarting m_frameStart keeps an inactive spell out of the delta: after 5 s
// minimised, the next frame does not see 5000 ms.
void Application::SystemActivate(bool active) {
  if (!m_active && active) {
    m_fpsCounter = 0;
    m_lastCalculatedFps = 0;
    m_frameStart = m_fpsCounterStart = Now();
    m_fixedDelta = kFrameInterval;
    OnActivate(true);
  } else if (m_active && !active) {
    OnActivate(false);
  }
  m_active = active;
}

// The shell's own state is updated before the hooks run. An override must call this version,
// because m_quit is set here and nowhere else in the class.
void Application::OnEvent(SDL_Event* event) {
  if (event->type == SDL_QUIT) {
    m_quit = true;
    m_active = false;
  }
  if (event->type == SDL_WINDOWEVENT) {
    switch (event->window.event) {
      case SDL_WINDOWEVENT_MINIMIZED:
        SystemActivate(false);
        break;
      case SDL_WINDOWEVENT_RESTORED:
        SystemActivate(true);
        break;
      case SDL_WINDOWEVENT_MOVED:
        // Restart the frame timer and the read-out after a move.
        SystemActivate(false);
        // Going off and on is needed because activating an already active window does nothing.
        // OnActivate sees both calls.
        SystemActivate(true);
        break;
      default:
        break;
    }
  }
  switch (event->type) {
    case SDL_MOUSEBUTTONDOWN:
      // The first button pressed owns the drag; further presses are ignored while it lasts. The
      // grab confines the pointer to the window meanwhile.
      if (!m_dragEnabled) {
        SDL_SetWindowGrab(m_window, SDL_TRUE);
        m_dragButton = event->button.button;
        m_lastMouseX = event->button.x;
        m_lastMouseY = event->button.y;
        m_dragEnabled = true;
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (m_dragEnabled) {
        m_dragEnabled = false;
        SDL_SetWindowGrab(m_window, SDL_FALSE);
      }
      break;
    case SDL_MOUSEMOTION:
      // Deltas run from the last position seen: a press at (100, 50) and a motion to (103, 48)
      // report (3, -2). A motion event that leaves the position unchanged reports no drag.
      if (m_dragEnabled && (event->motion.x != m_lastMouseX || event->motion.y != m_lastMouseY)) {
        OnMouseDrag(event->motion.x - m_lastMouseX, event->motion.y - m_lastMouseY, m_dragButton);
        m_lastMouseX = event->motion.x;
        m_lastMouseY = event->motion.y;
      }
      break;
    default:
      break;
  }
  EventHandler::OnEvent(event);
}

// Queues an event instead of setting m_quit, so a close from code takes the same path as one by
// the user, OnExit included. SDL copies the event, so a local is enough.
void Application::SystemExit() {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

void Application::GfxBeginScene() { glClear(GL_COLOR_BUFFER_BIT); }

void Application::GfxEndScene() {
  glFlush();
  SDL_GL_SwapWindow(m_window);
}

Uint32 Application::TimerGetDelta() { return m_dt; }
Uint32 Application::TimerGetFps() { return m_lastCalculatedFps; }

int Application::WindowWidth() {
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(m_window, &width, &height);
  return width;
}

int Application::WindowHeight() {
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(m_window, &width, &height);
  return height;
}

std::string Application::VendorName() { return vendorName; }
std::string Application::RendererName() { return rendererName; }
size_t Application::CommandLineArgCount() { return cmdArgs.size(); }
std::string Application::CommandLineArg(size_t i) { return cmdArgs[i]; }
