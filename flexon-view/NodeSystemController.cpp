// Playback time and the frame it selects.
#include "NodeSystemController.h"

#include <cmath>
#include <utility>

#include "NodeSystemModel.h"

NodeSystemController::NodeSystemController(std::shared_ptr<NodeSystemModel> a_model)
    : model(std::move(a_model)), theTime(model->getStartTime()), isControllerPaused(true) {}

void NodeSystemController::seek(double time) {
  // A solution without frames has nothing to play: the time stays at the start.
  if (model->getNumberOfFrames() == 0) return;
  theTime = adjustTimeStamp(time);
  showFrameAt(theTime);
}

void NodeSystemController::updateFrame(double dt) {
  if (isControllerPaused || model->getNumberOfFrames() == 0) return;
  theTime = adjustTimeStamp(theTime + dt * speed);
  showFrameAt(theTime);
}

void NodeSystemController::seekFrame(size_t index) {
  const size_t frames = model->getNumberOfFrames();
  if (frames == 0) return;
  const size_t last = frames - 1;
  if (index > last) index = last;
  const double start = model->getStartTime();
  const double end = model->getEndTime();
  // The inverse of the frame choice below: frame k of n is shown from s + k / (n - 1) (e - s).
  theTime = last == 0 || !(end > start) ? start : start + (end - start) * static_cast<double>(index) / last;
  model->setCurrentFrame(index);
}

void NodeSystemController::stepFrames(long count) {
  if (model->getNumberOfFrames() == 0) return;
  const long current = static_cast<long>(model->getCurrentFrame());
  const long target = current + count;
  seekFrame(target < 0 ? 0 : static_cast<size_t>(target));
}

void NodeSystemController::setSpeed(double a_speed) {
  if (!(a_speed >= kMinSpeed)) a_speed = kMinSpeed;
  if (a_speed > kMaxSpeed) a_speed = kMaxSpeed;
  speed = a_speed;
}

double NodeSystemController::getStartTime() const { return model->getStartTime(); }

double NodeSystemController::getEndTime() const { return model->getEndTime(); }

double NodeSystemController::adjustTimeStamp(double time) const {
  const double start = model->getStartTime();
  const double end = model->getEndTime();
  if (start > time) return start;
  if (time > end) return end;
  return time;
}

size_t NodeSystemController::convertToFrameId(double time) const {
  const double start = model->getStartTime();
  const double end = model->getEndTime();
  const size_t last = model->getNumberOfFrames() - 1;  // only called with at least one frame
  if (time <= start) return 0;
  if (time >= end) return last;
  // id = (t - s) / (e - s) * (n - 1), halves away from zero
  const double id = std::round((time - start) / (end - start) * static_cast<double>(last));
  return id < static_cast<double>(last) ? static_cast<size_t>(id) : last;
}

void NodeSystemController::showFrameAt(double time) { model->setCurrentFrame(convertToFrameId(time)); }
