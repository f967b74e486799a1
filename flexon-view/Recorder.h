// Pictures of the viewer's window: one PNG (SavePng), or a sequence of frames written either as numbered
// PNG files into a directory or as a movie encoded by ffmpeg, which runs as a child process (an argument
// list, no shell, in its own process group) and reads raw RGB frames on its standard input. Frames arrive as
// glReadPixels gives them: rows bottom-up, 3 bytes per pixel, no padding.
//
// Every file is written under a temporary name beside its target and renamed onto it once complete and checked
// (every write, ffmpeg's exit status), so a failed or stopped recording leaves no half file under the target's
// name and an earlier complete one stays. An existing file is never replaced unless `overwrite` is given. A
// symbolic link is written through; a character device or FIFO is written straight (resolveOutput).
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "OutputTarget.h"

namespace flexon {
class Process;
}

// Saves a width x height picture (rows bottom-up, RGB) as a PNG at `path`; an existing file there is kept
// (and the call fails) unless `overwrite`. False with `error` filled on failure.
bool SavePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb, std::string& error,
             bool overwrite = false);

class Recorder {
 public:
  Recorder();
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // A target ending in '/' is a directory for PNG frames (made when missing, refused when it already holds
  // frames unless `overwrite`); anything else is a movie file for ffmpeg, refused when it exists unless
  // `overwrite`. `stop`, when given, is a flag a signal handler sets: ffmpeg is then stopped at once. False with
  // error() when the target cannot be used.
  bool open(const std::string& target, int width, int height, int framesPerSecond = 25, bool overwrite = false,
            const volatile std::sig_atomic_t* stop = nullptr);
  bool addFrame(const std::vector<uint8_t>& rgb);
  // Ends the recording: closes ffmpeg's input, waits for it and puts the movie under its name; with PNG frames
  // under --overwrite, removes the earlier recording's frames past the last one written. False with error()
  // when anything failed; nothing is then put under the target's name.
  bool finish();
  // Ends a recording that is not complete: ffmpeg is stopped and its file removed, so the target keeps what it
  // held; PNG frames written so far stay.
  void abandon();

  const std::string& error() const { return fault; }
  size_t framesWritten() const { return written; }
  bool isMovie() const { return movie; }
  // Whether a file was at the movie's name before the recording.
  bool targetExisted() const { return place.exists; }

  // The name of PNG frame `index` in a directory target.
  static std::string frameName(size_t index);

 private:
  // True when the directory already holds a file named like one of our frames.
  static bool holdsFrames(const std::string& directory);
  // Removes the frame files from `first` on, as an earlier, longer recording left them.
  void removeFramesFrom(size_t first) const;
  bool openMovie(int framesPerSecond, const volatile std::sig_atomic_t* stop);
  void removeTemporary();

  std::string target;
  OutputTarget place;
  std::string temporary;  // the movie while ffmpeg writes it
  int width = 0;
  int height = 0;
  bool movie = false;
  bool overwrite = false;
  std::unique_ptr<flexon::Process> encoder;
  size_t written = 0;
  std::string fault;
};
