// Pictures of the viewer's window: one PNG (SavePng), or a sequence of frames written either as numbered
// PNG files into a directory or as a movie encoded by ffmpeg, which runs as a child process (an argument
// list, no shell) and reads raw RGB frames on its standard input. Frames arrive as glReadPixels gives them:
// rows bottom-up, 3 bytes per pixel, no padding.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Saves a width x height picture (rows bottom-up, RGB) as a PNG; false with `error` filled on failure.
bool SavePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb, std::string& error);

class Recorder {
 public:
  Recorder() = default;
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // A target ending in '/' is a directory for PNG frames (made when missing, refused when it already holds
  // frames); anything else is a movie file
  // for ffmpeg, overwritten when it exists. False with error() when the target cannot be used.
  bool open(const std::string& target, int width, int height, int framesPerSecond = 25);
  bool addFrame(const std::vector<uint8_t>& rgb);
  // Ends the recording: closes ffmpeg's input and waits for it. False with error() when anything failed.
  bool finish();

  const std::string& error() const { return fault; }
  size_t framesWritten() const { return written; }
  bool isMovie() const { return movie; }

  // The name of PNG frame `index` in a directory target.
  static std::string frameName(size_t index);

 private:
  // True when the directory already holds a file named like one of our frames.
  static bool holdsFrames(const std::string& directory);
  bool writeAll(const uint8_t* data, size_t size);

  std::string target;
  int width = 0;
  int height = 0;
  bool movie = false;
  pid_t child = -1;
  int input = -1;  // ffmpeg's standard input
  size_t written = 0;
  std::string fault;
};
