// Playback of a loaded solution: keeps the playback time, clamps it to the solution's span and shows the frame
// for it. The frames are taken as evenly spaced from the start time to the end time; their own time stamps are
// not consulted. A solution whose end is not after its start shows its first frame; one without frames has
// nothing to play and keeps its time at the start.
#pragma once

#include <cstddef>
#include <memory>

class NodeSystemModel;

class NodeSystemController {
 public:
  // Starts paused at the model's start time.
  explicit NodeSystemController(std::shared_ptr<NodeSystemModel> a_model);

  void togglePause() { isControllerPaused = !isControllerPaused; }
  void play() { isControllerPaused = false; }
  void pause() { isControllerPaused = true; }
  bool isPaused() const { return isControllerPaused; }

  // Jumps to `time` (clamped) and shows its frame, paused or not.
  void seek(double time);
  // Advances the playback time by dt seconds unless paused, and shows its frame.
  void updateFrame(double dt);

  double getTime() const { return theTime; }
  double getStartTime() const;
  double getEndTime() const;

 private:
  double adjustTimeStamp(double time) const;
  size_t convertToFrameId(double time) const;
  void showFrameAt(double time);

  std::shared_ptr<NodeSystemModel> model;
  double theTime;
  bool isControllerPaused;
};
