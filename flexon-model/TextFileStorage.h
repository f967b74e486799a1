// The animation run's storage: one frame of the solution file per integration step; and the layout dump.
#pragma once

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FrameWriter.h"
#include "INodeSystem.h"
#include "ISolutionStorage.h"
#include "OrderedFormatter.h"
#include "TextBuffer.h"

class WorkerPool;

class TextFileStorage : public ISolutionStorage {
 public:
  // Creates (truncates) the solution file, or with `append` opens a restarted run's own to go on with it;
  // good() tells whether that worked.
  TextFileStorage(std::shared_ptr<INodeSystem> a_system, const std::string& a_fileName, bool logon,
                  bool append = false);
  ~TextFileStorage() override;
  TextFileStorage(const TextFileStorage&) = delete;
  TextFileStorage& operator=(const TextFileStorage&) = delete;

  void writeHeader(double startTime, double endTime, double delta);
  // Large frames are formatted in chunks on this many threads while the writer waits; call before the first
  // frame. The bytes do not depend on it.
  void setFormatThreads(unsigned threads) { formatThreads = threads; }
  // Takes one frame from the nodes' own state, to be formatted and written while the integration goes on;
  // false once the file can no longer be written.
  bool storePoint(double time, const gsl::vector& coords) override;
  void useWorkers(WorkerPool* pool) override { workers = pool; }
  void copyNodes(size_t begin, size_t end) override;
  void storeProgress(double percentage) override;
  bool sync() override;

  // The file was created and every write so far went through.
  bool good() const { return opened && !failed.load(); }
  // Writes what is left, flushes and closes the file; false when anything written was lost.
  bool finish();

 private:
  // The integration's threads copy a large frame, each the nodes it has just integrated.
  WorkerPool* workers = nullptr;
  // One frame's node states, copied so that the nodes can move on while it is written.
  struct Frame {
    double time = 0.0;
    std::vector<size_t> ids;
    std::vector<double> states;  // x y z vx vy vz per node
  };
  // Sizes the frame for every node of the system.
  void sizeFrame(Frame& frame) const;
  void copyInto(Frame& frame, size_t begin, size_t end) const;
  void format(const Frame& frame);
  // Writes one frame, on the writer thread.
  void writeOne(Frame& frame);

  std::shared_ptr<INodeSystem> system;
  std::ofstream output;
  // Whether the file was created, kept apart from the stream, which the writer thread uses.
  bool opened;
  bool elog;
  std::atomic<bool> failed{false};
  // Frames are formatted here and handed to the file in large blocks.
  TextBuffer pending;

  // The frame the integration fills.
  Frame next;
  // Whether the integration has copied every node into `next` for this step.
  std::atomic<bool> nextCopied{false};

  // Large frames are cut into chunks of consecutive records, formatted on several threads and written in order.
  struct Chunk {
    const Frame* frame = nullptr;
    size_t begin = 0;
    size_t end = 0;
  };
  unsigned formatThreads = 1;
  std::unique_ptr<OrderedFormatter<Chunk>> formatters;
  // A second thread writes each frame; one frame waits while it works on another. Last, so that it stops first.
  FrameWriter<Frame> frames{[this](Frame& frame) { writeOne(frame); }};
};

// Writes the links and the node coordinates (rounded to one decimal) of the system; false when the file
// could not be created or written. Without dumpExtra only the scheme's nodes and links are written.
bool dumpNodecoords(std::shared_ptr<INodeSystem> system, const std::string& outputFileName, bool dumpExtra);
// The layout dump base + "_" + which + ".layout" ("start" or "finish") of both run modes; prints the failure.
bool dumpLayout(std::shared_ptr<INodeSystem> system, const std::string& base, const char* which, bool dumpExtra);
