// A .sol file opened for reading its frames by index, with memory flat in the number of frames.
//
// Opening reads the header with flexon-io's SolutionReader and finds where each frame starts: the lines that
// begin with the "frame" keyword, as the solver writes them. A frame is then read alone, its bytes with a
// header line of the node count in front, by the same reader, so every value is the reader's own. A last
// frame cut off where the file ends (a run still writing, or killed) is left out and told by lastCutOff();
// any other frame that cannot be read throws, naming the file, the frame and the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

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

class SolutionFile {
 public:
  explicit SolutionFile(const std::string& path);
  ~SolutionFile();
  SolutionFile(const SolutionFile&) = delete;
  SolutionFile& operator=(const SolutionFile&) = delete;

  const std::string& path() const { return name; }
  const SolutionReader::Header& header() const { return head; }
  size_t frameCount() const { return starts.size(); }
  // The time written after "frame": the time its step began. NaN where it is not a number.
  double label(size_t frame) const { return labels[frame]; }
  // A last frame cut off by the end of the file was left out.
  bool lastCutOff() const { return cutOff; }

  // Reads one frame into `record` (its buffers are reused); safe to call from several threads at once.
  void read(size_t frame, SolutionReader::Record& record) const;

 private:
  // Finds where the frames start and their labels.
  void index();
  // Notes the frame whose keyword is at data[at], the block starting at byte `offset` of the file.
  void take(const char* data, size_t size, size_t at, uint64_t offset);
  // The line, from 1, of the byte at `position`.
  uint64_t lineAt(uint64_t position) const;
  // Reads one frame; the message naming the file, frame and line when it cannot, with `cutAtEnd` set when the
  // frame is cut off by the end of the file.
  std::string readFrame(size_t frame, SolutionReader::Record& record, bool& cutAtEnd) const;

  std::string name;
  int fd = -1;
  uint64_t fileSize = 0;
  SolutionReader::Header head;
  std::vector<uint64_t> starts;  // byte offset of each "frame" keyword
  std::vector<double> labels;
  bool cutOff = false;
};
