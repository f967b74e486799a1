// A .sol file opened for reading its frames by index, with memory flat in the number of frames.
//
// Opening reads the header with flexon-io's SolutionReader and finds where each frame starts: the lines that
// begin with the "frame" keyword, as the solver writes them. A frame is then read alone, its bytes with a
// header line of the node count in front, by the same reader, so every value is the reader's own. A last
// frame cut off where the file ends (a run still writing, or killed) is left out and told by lastCutOff();
// any other frame that cannot be read throws, naming the file, the frame and the line.
// Frames asked for in order (iterating) are read by one reader going on through the file, which spares each
// frame a reader of its own; it is used only where it reads the very records the frame-alone reading would:
// up to the first "frame" word that is not a keyword at a line's start, and never for a frame that reading
// refuses. Anything else, or any failure, falls back to reading the frame alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SolutionReader.h"
#include "TrajectoryFile.h"

class SolutionFile : public TrajectoryFile {
 public:
  explicit SolutionFile(const std::string& path);
  ~SolutionFile() override;
  SolutionFile(const SolutionFile&) = delete;
  SolutionFile& operator=(const SolutionFile&) = delete;

  const std::string& path() const override { return name; }
  const SolutionReader::Header& header() const override { return head; }
  size_t frameCount() const override { return starts.size(); }
  double label(size_t frame) const override { return labels[frame]; }
  double time(size_t frame) const override { return labels[frame] + head.step; }
  bool lastCutOff() const override { return cutOff; }
  const char* kind() const override { return "sol"; }
  double read(size_t frame, double* positions, double* velocities) const override;

  // Reads one frame into `record` (its buffers are reused); safe to call from several threads at once.
  void read(size_t frame, SolutionReader::Record& record) const;

  class Stream;

 private:
  // Finds where the frames start and their labels.
  void index();
  // Notes the "frame" at data[at], the block starting at byte `offset` of the file; false when it is no keyword.
  bool take(const char* data, size_t size, size_t at, uint64_t offset);
  // The line, from 1, of the byte at `position`.
  uint64_t lineAt(uint64_t position) const;
  // The header text a frame is read after: the file's times and node count, no links or origin list.
  std::string prefix() const;
  // Reads one frame; the message naming the file, frame and line when it cannot, with `cutAtEnd` set when the
  // frame is cut off by the end of the file.
  std::string readFrame(size_t frame, SolutionReader::Record& record, bool& cutAtEnd) const;
  // Reads frame `frame` with the reader going on through the file; false when it may not or could not.
  bool readStreamed(size_t frame, SolutionReader::Record& record) const;

  std::string name;
  int fd = -1;
  uint64_t fileSize = 0;
  SolutionReader::Header head;
  std::vector<uint64_t> starts;  // byte offset of each "frame" keyword
  std::vector<double> labels;
  bool cutOff = false;
  // The first "frame" that is not a keyword at a line's start: the reader going on would take it for one.
  uint64_t firstStray = std::numeric_limits<uint64_t>::max();

  mutable std::mutex streamLock;
  mutable std::unique_ptr<Stream> stream;
  mutable size_t lastRead = std::numeric_limits<size_t>::max();
};
