// A GSD trajectory opened for reading its frames by index, as a .sol is: flexon-io's HoomdReader reads the
// index, the topology of frame 0 and every frame's time on opening, a frame's positions and velocities only
// when it is asked for. A frame's label is its physical time less the step (the first interval of the times).
#pragma once

#include <string>

#include "GsdReader.h"
#include "TrajectoryFile.h"

class GsdSolutionFile : public TrajectoryFile {
 public:
  // Throws SolutionOpenError for a file that cannot be opened, SolutionFormatError (naming the file and the frame
  // at fault) for one that is no sound hoomd-schema GSD file.
  explicit GsdSolutionFile(const std::string& path);

  // A name ending in ".gsd".
  static bool handles(const std::string& path);

  const std::string& path() const override { return reader.path(); }
  const SolutionReader::Header& header() const override { return reader.header(); }
  size_t frameCount() const override { return reader.frameCount(); }
  double label(size_t frame) const override { return reader.time(frame) - reader.header().step; }
  double time(size_t frame) const override { return reader.time(frame); }
  bool lastCutOff() const override { return false; }
  const char* kind() const override { return "gsd"; }
  double read(size_t frame, double* positions, double* velocities) const override;

 private:
  HoomdReader reader;
};
