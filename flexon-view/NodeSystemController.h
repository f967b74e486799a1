// Playback of a loaded solution: keeps the playback time, clamps it to the solution's span and shows the frame
// for it. The frames are taken as evenly spaced from the start time to the end time; their own time stamps are
// not consulted. A solution whose end is not after its start shows its first frame; one without frames has
// nothing to play and keeps its time at the start. Playback runs at `speed` seconds of solution time per
// second of wall time (1 unless changed), and can step frame by frame.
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
  // Advances the playback time by dt seconds times the speed unless paused, and shows its frame.
  void updateFrame(double dt);
  // Shows frame `index` (clamped to the frames there are), with the playback time where that frame is shown.
  void seekFrame(size_t index);
  // Moves `count` frames forward (or back, when negative) from the one shown, within the frames there are.
  void stepFrames(long count);

  // Solution seconds per wall-clock second; kept within [kMinSpeed, kMaxSpeed].
  void setSpeed(double a_speed);
  double getSpeed() const { return speed; }
  static constexpr double kMinSpeed = 1.0 / 64.0;
  static constexpr double kMaxSpeed = 64.0;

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
  double speed = 1.0;
};
