// PNG pictures through SDL2_image, PNG sequences and ffmpeg movies.
#include "Recorder.h"

#include <SDL.h>
#include <SDL_image.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

bool SavePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb, std::string& error) {
  if (width <= 0 || height <= 0 || rgb.size() < static_cast<size_t>(width) * height * 3) {
    error = "no picture to save";
    return false;
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_RGB24);
  if (surface == nullptr) {
    error = SDL_GetError();
    return false;
  }
  // GL's rows run bottom-up, a picture's top-down.
  const size_t row = static_cast<size_t>(width) * 3;
  for (int y = 0; y < height; ++y) {
    std::memcpy(static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch,
                rgb.data() + static_cast<size_t>(height - 1 - y) * row, row);
  }
  const bool saved = IMG_SavePNG(surface, path.c_str()) == 0;
  if (!saved) error = SDL_GetError();
  SDL_FreeSurface(surface);
  return saved;
}

Recorder::~Recorder() {
  if (child > 0) finish();
}

namespace {
// Frame files are kFramePrefix, the frame's index in six digits, kFrameSuffix.
const char kFramePrefix[] = "frame_";
const char kFrameSuffix[] = ".png";
}  // namespace

std::string Recorder::frameName(size_t index) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%06zu", index);
  return kFramePrefix + std::string(digits) + kFrameSuffix;
}

bool Recorder::holdsFrames(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const size_t prefix = sizeof kFramePrefix - 1, suffix = sizeof kFrameSuffix - 1;
    if (name.size() > prefix + suffix && name.compare(0, prefix, kFramePrefix) == 0 &&
        name.compare(name.size() - suffix, suffix, kFrameSuffix) == 0) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

bool Recorder::open(const std::string& a_target, int a_width, int a_height, int framesPerSecond) {
  target = a_target;
  width = a_width;
  height = a_height;
  written = 0;
  movie = target.empty() || target.back() != '/';
  if (target.empty()) {
    fault = "no file to record to";
    return false;
  }
  if (!movie) {
    if (mkdir(target.c_str(), 0755) != 0 && errno != EEXIST) {
      fault = "cannot make the directory \"" + target + "\": " + std::strerror(errno);
      return false;
    }
    struct stat info {};
    if (stat(target.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      fault = "\"" + target + "\" is not a directory";
      return false;
    }
    // Frames of an earlier, longer recording would stay behind ours and play as part of this one.
    if (holdsFrames(target)) {
      fault = "\"" + target + "\" already holds recorded frames; record to an empty directory";
      return false;
    }
    return true;
  }

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    fault = std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
    return false;
  }
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string rate = std::to_string(framesPerSecond);
  // Raw frames come bottom-up: ffmpeg flips them. yuv420p plays everywhere. The "file:" prefix keeps a name
  // with a colon or a leading '-' a file name, not a protocol or an option.
  std::vector<std::string> args = {
      "ffmpeg",   "-hide_banner",  "-loglevel", "error",       "-nostdin", "-y",         "-f",
      "rawvideo", "-pixel_format", "rgb24",     "-video_size", size,       "-framerate", rate,
      "-i",       "pipe:0",        "-vf",       "vflip",       "-pix_fmt", "yuv420p",    "file:" + target};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  const int spawned = posix_spawnp(&child, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (spawned != 0) {
    close(fds[1]);
    child = -1;
    fault = spawned == ENOENT ? "ffmpeg was not found on PATH; install it (Debian package \"ffmpeg\") to record movies,"
                                " or record PNG frames with --record=DIR/"
                              : std::string("cannot start ffmpeg: ") + std::strerror(spawned);
    return false;
  }
  input = fds[1];
  // An encoder that stops early must fail the write, not end the viewer.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

bool Recorder::writeAll(const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(input, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool Recorder::addFrame(const std::vector<uint8_t>& rgb) {
  if (!fault.empty()) return false;
  if (!movie) {
    std::string why;
    const std::string path = target + frameName(written);
    if (!SavePng(path, width, height, rgb, why)) {
      fault = "cannot write \"" + path + "\": " + why;
      return false;
    }
    ++written;
    return true;
  }
  const size_t bytes = static_cast<size_t>(width) * height * 3;
  if (input < 0 || rgb.size() < bytes || !writeAll(rgb.data(), bytes)) {
    fault = "ffmpeg stopped taking frames while recording \"" + target + "\"";
    return false;
  }
  ++written;
  return true;
}

bool Recorder::finish() {
  if (input >= 0) close(input);
  input = -1;
  if (child > 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    child = -1;
    if (fault.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
      fault = "ffmpeg failed to encode \"" + target + "\"";
  }
  return fault.empty();
}
