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
  theTime = adjustTimeStamp(theTime + dt);
  showFrameAt(theTime);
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
