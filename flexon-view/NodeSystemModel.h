// A whole solution in memory: nodes with their origin flag, links, and every stored frame of node states.
//
// createFromFile reads the .sol text the solver writes through SolutionReader, which states the reading rules.
// A number that cannot be read ends reading silently and keeps the whole frames read before it; a last frame
// cut short is left out. Order errors and files naming nodes outside the node count (or changing it between
// frames, or declaring more nodes than the file could describe) are refused with a logged
// "parse solution error: ..." and an empty pointer. A file that stops before its header's end time (an
// interrupted run) is marked partial and spans the frames it holds. Nothing here draws or interpolates.
// createFromFile also reads the periodic box from X.box beside X.sol when there is one; a side file that is
// not a box is logged with a warning and the solution is shown without it.
// A name ending in ".gsd" is read as a GSD trajectory by GsdSolutionLoader, with the same outcomes.
// createFromStreamByExtraction reads by stream extraction and is the reference the fast reading is tested
// and measured against.
#pragma once

#include <cmath>
#include <cstddef>
#include <glm/vec3.hpp>
#include <istream>
#include <memory>
#include <utility>
#include <vector>

#include "BoxFile.h"
#include "SolutionReader.h"

using glm::dvec3;

// The state of every node at one stored time.
struct Frame {
  using NodeState = SolutionNodeState;

  explicit Frame(size_t numberOfNodes) : nodes(numberOfNodes) {}

  double time = 0.0;
  std::vector<NodeState> nodes;  // indexed by node id
};

class NodeSystemModel {
 public:
  struct Node {
    bool origin = false;  // listed after origin_node_count: a node of the scheme file
  };

  // Reads a solution file; an empty pointer when the file breaks an order rule or is refused as unsound.
  // A file that cannot be opened, or a directory, gives an empty solution and a logged reason.
  static std::shared_ptr<NodeSystemModel> createFromFile(const char* fileName);
  // Reads solution text of `sizeInBytes` bytes; the size bounds what the text may claim to hold.
  static std::shared_ptr<NodeSystemModel> createFromStream(std::istream& in, size_t sizeInBytes);
  // The same reading, one `in >> token` at a time: slow, kept as the reference for tests and benchmarks.
  static std::shared_ptr<NodeSystemModel> createFromStreamByExtraction(std::istream& in, size_t sizeInBytes);

  size_t getNumberOfNodes() const { return nodes.size(); }
  size_t getNumberOfOriginNodes() const { return numberOfOriginNodes; }
  bool isNodeOrigin(size_t id) const { return nodes[id].origin; }

  size_t getNumberOfLinks() const { return links.size(); }
  std::pair<size_t, size_t> getLink(size_t index) const { return links[index]; }

  // State of node `id` in the current frame; the caller keeps both in range.
  dvec3 getNodePosition(size_t id) const { return frames[currentFrame].nodes[id].pos; }
  dvec3 getNodeVelocity(size_t id) const { return frames[currentFrame].nodes[id].vel; }

  size_t getNumberOfFrames() const { return frames.size(); }
  // Stores the index unchecked; the caller keeps it below getNumberOfFrames().
  void setCurrentFrame(size_t index) { currentFrame = index; }
  size_t getCurrentFrame() const { return currentFrame; }
  // Time written after the "frame" keyword of frame `index`.
  double getFrameTime(size_t index) const { return frames[index].time; }
  // The physical time of frame `index`: a frame holds the state at its step's end, so its label plus the step.
  double getPhysicalTime(size_t index) const { return frames[index].time + (std::isfinite(step) ? step : 0.0); }
  // Room reserved for frames while reading.
  size_t getFrameCapacity() const { return frames.capacity(); }

  double getStartTime() const { return startTime; }
  // The header's end time, or for a partial file the end of the last frame read (its time plus a step).
  double getEndTime() const { return endTime; }
  double getHeaderEndTime() const { return headerEndTime; }
  // The frames stop short of the header's end time, or the last one was cut off.
  bool isPartial() const { return partial; }
  double getStep() const { return step; }

  // The periodic box of the run, when its side file was found.
  bool hasBox() const { return boxed; }
  const PeriodicBox& getBox() const { return box; }
  void setBox(const PeriodicBox& a_box) {
    box = a_box;
    boxed = true;
  }

 private:
  // Fills a model from a GSD trajectory as read() does from a .sol.
  friend class GsdSolutionLoader;
  static std::shared_ptr<NodeSystemModel> read(SolutionReader& reader);

  std::vector<Node> nodes;
  std::vector<std::pair<size_t, size_t>> links;
  size_t numberOfOriginNodes = 0;
  std::vector<Frame> frames;
  size_t currentFrame = 0;
  double startTime = 0.0;
  double endTime = 0.0;
  double step = 0.0;
  double headerEndTime = 0.0;
  bool partial = false;
  PeriodicBox box;
  bool boxed = false;
};
