// What flexon.Solution reads its frames from: a .sol (SolutionFile) or a GSD trajectory (GsdSolutionFile), opened
// lazily, with the same header, frame times and frames.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "SolutionReader.h"

// A file that cannot be opened at all (missing, a directory, unreadable).
class SolutionOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A file whose header or a frame is refused, cut off or unreadable.
class SolutionFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TrajectoryFile {
 public:
  virtual ~TrajectoryFile() = default;

  virtual const std::string& path() const = 0;
  // Node count, origin nodes, links, start and end time and the step.
  virtual const SolutionReader::Header& header() const = 0;
  virtual size_t frameCount() const = 0;
  // The time the frame's step began: a .sol's label. NaN where it is not a number.
  virtual double label(size_t frame) const = 0;
  // The physical time of the frame's state.
  virtual double time(size_t frame) const = 0;
  // A last frame cut off by the end of the file was left out.
  virtual bool lastCutOff() const = 0;
  // "sol" or "gsd".
  virtual const char* kind() const = 0;

  // Decodes one frame into `positions` and `velocities`, 3 x nodeCount doubles each, x y z per node; its label.
  // Throws SolutionFormatError naming the file and the frame when it cannot. Safe from several threads at once.
  virtual double read(size_t frame, double* positions, double* velocities) const = 0;
};
