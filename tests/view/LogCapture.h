// Collects what SDL_Log writes while it lives, one line per message.
#pragma once

#include <SDL.h>

#include <string>

// Redirects SDL's log output into a string for as long as the object lives. The constructor saves
// the current output function and its data before installing collect, and the destructor puts them
// back, so nested captures must end in reverse order.
class LogCapture {
 public:
  LogCapture() {
    SDL_LogGetOutputFunction(&previous, &previousData);
    SDL_LogSetOutputFunction(&LogCapture::collect, this);
  }
  ~LogCapture() { SDL_LogSetOutputFunction(previous, previousData); }
  // SDL keeps this object's address as callback data, so a copy would restore the old function a
  // second time.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::string& text() const { return lines; }
  bool contains(const std::string& part) const { return lines.find(part) != std::string::npos; }

 private:
  static void collect(void* self, int, SDL_LogPriority, const char* message) {
    static_cast<LogCapture*>(self)->lines += std::string(message) + "\n";
  }

  SDL_LogOutputFunction previous = nullptr;
  void* previousData = nullptr;
  std::string lines;
};
