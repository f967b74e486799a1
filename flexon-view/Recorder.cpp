// PNG pictures through SDL2_image, PNG sequences and ffmpeg movies, each put under its name only when whole.
#include "Recorder.h"

#include <SDL.h>
#include <SDL_image.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "Process.h"

namespace {

// Frame files are kFramePrefix, the frame's index in six digits, kFrameSuffix.
const char kFramePrefix[] = "frame_";
const char kFrameSuffix[] = ".png";

// An SDL stream that appends what is written to a byte vector, so a picture is encoded in memory and every
// write to its file can then be checked (SDL_image ignores a failed close of its own file).
size_t SDLCALL appendBytes(SDL_RWops* rw, const void* data, size_t size, size_t count) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(rw->hidden.unknown.data1);
  const auto* from = static_cast<const uint8_t*>(data);
  bytes->insert(bytes->end(), from, from + size * count);
  return count;
}
size_t SDLCALL readNothing(SDL_RWops*, void*, size_t, size_t) { return 0; }
Sint64 SDLCALL bytesSize(SDL_RWops* rw) {
  return static_cast<Sint64>(static_cast<std::vector<uint8_t>*>(rw->hidden.unknown.data1)->size());
}
Sint64 SDLCALL seekEnd(SDL_RWops* rw, Sint64 offset, int whence) {
  // Only "where am I" is answered: the end, where every write goes.
  return offset == 0 && whence != RW_SEEK_SET ? bytesSize(rw) : -1;
}
int SDLCALL closeBytes(SDL_RWops* rw) {
  SDL_FreeRW(rw);
  return 0;
}

// Writes all of `bytes` to `fd` and closes it; false with `error` on any failed write or close.
bool writeAndClose(int fd, const std::vector<uint8_t>& bytes, std::string& error) {
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? std::strerror(errno) : "the write failed";
      close(fd);
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (close(fd) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

std::string lastLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const size_t at = text.rfind('\n');
  return at == std::string::npos ? text : text.substr(at + 1);
}

std::string extensionOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) ? path.substr(dot) : "";
}

// The pattern of temporaryBeside with its six X made unique enough for ffmpeg's "-n", which never replaces.
std::string uniqueName(std::string pattern) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  const size_t at = pattern.rfind("XXXXXX");
  for (size_t i = 0; i < 6; ++i) pattern[at + i] = kLetters[random() % (sizeof kLetters - 1)];
  return pattern;
}

std::string existsMessage(const std::string& target) {
  return "\"" + target + "\" exists already; give --overwrite to replace it";
}

}  // namespace

bool SavePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb, std::string& error,
             bool overwrite) {
  if (width <= 0 || height <= 0 || rgb.size() < static_cast<size_t>(width) * height * 3) {
    error = "no picture to save";
    return false;
  }
  OutputTarget place;
  if (!resolveOutput(path, place, error)) return false;
  if (place.kind == OutputTarget::Kind::File && place.exists && !overwrite) {
    error = existsMessage(path);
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
  std::vector<uint8_t> png;
  SDL_RWops* memory = SDL_AllocRW();
  bool encoded = memory != nullptr;
  if (encoded) {
    memory->size = bytesSize;
    memory->seek = seekEnd;
    memory->read = readNothing;
    memory->write = appendBytes;
    memory->close = closeBytes;
    memory->type = SDL_RWOPS_UNKNOWN;
    memory->hidden.unknown.data1 = &png;
    encoded = IMG_SavePNG_RW(surface, memory, 1) == 0 && !png.empty();
  }
  if (!encoded) error = std::string("cannot encode the picture: ") + SDL_GetError();
  SDL_FreeSurface(surface);
  if (!encoded) return false;

  std::string why;
  if (place.kind == OutputTarget::Kind::Stream) {
    const int fd = open(place.path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || !writeAndClose(fd, png, why)) {
      error = fd < 0 ? std::strerror(errno) : why;
      return false;
    }
    return true;
  }
  std::string temporary = temporaryBeside(place.path, kFrameSuffix);
  const int fd = mkstemps(temporary.data(), static_cast<int>(sizeof kFrameSuffix - 1));
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // mkstemps makes the file private; the picture gets the mode any new file would.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  if (!writeAndClose(fd, png, why)) {
    unlink(temporary.c_str());
    error = why;
    return false;
  }
  if (!putInPlace(temporary, place.path, overwrite, why)) {
    unlink(temporary.c_str());
    error = why.find("exists already") != std::string::npos ? existsMessage(path) : why;
    return false;
  }
  return true;
}

Recorder::Recorder() = default;

Recorder::~Recorder() {
  if (encoder) abandon();
}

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

void Recorder::removeFramesFrom(size_t first) const {
  // Numbered without gaps, as a recording writes them: the first missing number ends the earlier one.
  for (size_t index = first;; ++index) {
    if (unlink((target + frameName(index)).c_str()) != 0) break;
  }
}

bool Recorder::open(const std::string& a_target, int a_width, int a_height, int framesPerSecond, bool a_overwrite,
                    const volatile std::sig_atomic_t* stop) {
  target = a_target;
  width = a_width;
  height = a_height;
  overwrite = a_overwrite;
  written = 0;
  fault.clear();
  movie = target.empty() || target.back() != '/';
  if (target.empty()) {
    fault = "no file to record to";
    return false;
  }
  if (movie) return openMovie(framesPerSecond, stop);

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
  if (!overwrite && holdsFrames(target)) {
    fault = "\"" + target + "\" already holds recorded frames; record to an empty directory, or give --overwrite";
    return false;
  }
  return true;
}

bool Recorder::openMovie(int framesPerSecond, const volatile std::sig_atomic_t* stop) {
  if (!resolveOutput(target, place, fault)) return false;
  if (place.kind == OutputTarget::Kind::File && place.exists && !overwrite) {
    fault = existsMessage(target);
    return false;
  }
  // ffmpeg writes a temporary file beside the movie, with the extension of the name given (ffmpeg picks the format
  // by it), and never replaces one ("-n"); a device or FIFO it writes straight ("-y": nothing there is replaced).
  const bool stream = place.kind == OutputTarget::Kind::Stream;
  temporary = stream ? std::string() : uniqueName(temporaryBeside(place.path, extensionOf(target)));
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string rate = std::to_string(framesPerSecond);
  // Raw frames come bottom-up: ffmpeg flips them. yuv420p plays everywhere. The "file:" prefix keeps a name
  // with a colon or a leading '-' a file name, not a protocol or an option.
  const std::vector<std::string> args = {"ffmpeg",     "-hide_banner", "-loglevel",
                                         "error",      "-nostdin",     stream ? "-y" : "-n",
                                         "-f",         "rawvideo",     "-pixel_format",
                                         "rgb24",      "-video_size",  size,
                                         "-framerate", rate,           "-i",
                                         "pipe:0",     "-vf",          "vflip",
                                         "-pix_fmt",   "yuv420p",      "file:" + (stream ? place.path : temporary)};
  flexon::ProcessOptions options;
  options.input = flexon::ProcessOptions::Input::Pipe;
  options.output = flexon::ProcessOptions::Output::Discard;
  options.error = flexon::ProcessOptions::Output::Capture;
  options.stop = stop;
  encoder = std::make_unique<flexon::Process>();
  if (!encoder->start(args, options)) {
    const flexon::ProcessResult& r = encoder->result();
    fault = r.startErrno == ENOENT ? "ffmpeg was not found on PATH; install it (Debian package \"ffmpeg\") to record "
                                     "movies, or record PNG frames with --record=DIR/"
                                   : "cannot start ffmpeg: " + r.message;
    encoder.reset();
    return false;
  }
  return true;
}

void Recorder::removeTemporary() {
  if (!temporary.empty()) unlink(temporary.c_str());
  temporary.clear();
}

bool Recorder::addFrame(const std::vector<uint8_t>& rgb) {
  if (!fault.empty()) return false;
  if (!movie) {
    std::string why;
    const std::string path = target + frameName(written);
    if (!SavePng(path, width, height, rgb, why, overwrite)) {
      fault = "cannot write \"" + path + "\": " + why;
      return false;
    }
    ++written;
    return true;
  }
  const size_t bytes = static_cast<size_t>(width) * height * 3;
  if (!encoder || rgb.size() < bytes || !encoder->writeInput(rgb.data(), bytes)) {
    fault = "ffmpeg stopped taking frames while recording \"" + target + "\"";
    if (encoder) {
      encoder->closeInput();
      const std::string said = lastLine(encoder->wait().error);
      if (!said.empty()) fault += ": " + said;
      encoder.reset();
    }
    removeTemporary();
    return false;
  }
  ++written;
  return true;
}

bool Recorder::finish() {
  if (!movie) {
    if (fault.empty() && overwrite) removeFramesFrom(written);
    return fault.empty();
  }
  if (!encoder) return fault.empty();
  encoder->closeInput();
  const flexon::ProcessResult result = encoder->wait();
  encoder.reset();
  if (fault.empty() && !result.succeeded()) {
    fault = "ffmpeg failed to encode \"" + target + "\"";
    const std::string said = lastLine(result.error);
    if (!said.empty())
      fault += ": " + said;
    else if (result.signal != 0)
      fault += ": ffmpeg was ended by signal " + std::to_string(result.signal);
    else
      fault += ": ffmpeg exited with code " + std::to_string(result.exitCode);
  }
  if (fault.empty() && !temporary.empty()) {
    std::string why;
    if (putInPlace(temporary, place.path, overwrite, why)) {
      temporary.clear();
    } else {
      fault = why.find("exists already") != std::string::npos ? existsMessage(target) : why;
    }
  }
  removeTemporary();
  return fault.empty();
}

void Recorder::abandon() {
  if (encoder) {
    encoder->signalGroup(SIGTERM);
    encoder->closeInput();
    encoder->wait();
    encoder.reset();
  }
  removeTemporary();
}
