// Drawing and hit-testing of the time slider.
#include "SliderControl.h"

#include <GL/glew.h>

#include <cmath>
#include <utility>

#include "NodeSystemController.h"

// Shows the controller's playback time as a slider and turns clicks back into seeks. Nothing about
// time is kept here: each draw asks the controller again, so the slider also follows seeks made
// elsewhere. The geometry builds up in one chain, track to fill to handle, and rendering draws
// from those same rectangles. Position and size must be set first, as both start at zero.
SliderControl::SliderControl(std::shared_ptr<NodeSystemController> a_controller)
    : controller(std::move(a_controller)) {}

float SliderControl::fraction() const {
  const float s = static_cast<float>(controller->getStartTime());
  const float e = static_cast<float>(controller->getEndTime());
  const float t = static_cast<float>(controller->getTime());
  // An empty (or reversed) span has no share to show: the slider stays at its start.
  if (!(e > s)) return 0.0f;
  const float f = (t - s) / (e - s);
  // NaN and infinity both give 0, so no non-finite coordinate reaches the fill or handle.
  if (!std::isfinite(f) || f < 0.0f) return 0.0f;
  return f > 1.0f ? 1.0f : f;
}

// An 800 x 25 control at the origin with padding 10 has a 780 x 5 track starting at (10, 10).
rectangle SliderControl::track() const {
  const glm::vec2 p1 = pos + glm::vec2(padding, padding);
  const glm::vec2 p2 = pos + size - glm::vec2(padding, padding);
  return rectangle(p1, p2 - p1);
}

rectangle SliderControl::fill() const {
  const rectangle t = track();
  // At half time on an 800 pixel control: 780 * 0.5 + 10 = 400, so the fill is 390 wide.
  const float p3x = pos.x + (size.x - 2.0f * padding) * fraction() + padding;
  return rectangle(t.pos, glm::vec2(p3x - t.pos.x, t.size.y));
}

rectangle SliderControl::handle() const {
  const float x = fill().pos.x + fill().size.x;
  const float halfWidth = 3.0f;
  return rectangle(x - halfWidth, pos.y + 2.0f, 2.0f * halfWidth, size.y - 4.0f);
}

void SliderControl::render() {
  const rectangle back = track();
  const rectangle front = fill();
  const glm::vec2 p1 = back.pos;
  const glm::vec2 p2 = back.pos + back.size;
  const glm::vec2 p3 = front.pos + front.size;

  glPushAttrib(GL_COLOR_BUFFER_BIT);
  glBegin(GL_QUADS);
  // Both quads counter-clockwise, so back-face culling keeps them.
  glColor4f(backColor.r, backColor.g, backColor.b, backColor.a);
  glVertex2f(p1.x, p1.y);
  glVertex2f(p2.x, p1.y);
  glVertex2f(p2.x, p2.y);
  glVertex2f(p1.x, p2.y);
  glColor4f(frontColor.r, frontColor.g, frontColor.b, frontColor.a);
  glVertex2f(p1.x, p1.y);
  glVertex2f(p3.x, p1.y);
  glVertex2f(p3.x, p3.y);
  glVertex2f(p1.x, p3.y);
  const rectangle h = handle();
  glColor4f(handleColor.r, handleColor.g, handleColor.b, handleColor.a);
  glVertex2f(h.pos.x, h.pos.y);
  glVertex2f(h.pos.x + h.size.x, h.pos.y);
  glVertex2f(h.pos.x + h.size.x, h.pos.y + h.size.y);
  glVertex2f(h.pos.x, h.pos.y + h.size.y);
  glEnd();
  glPopAttrib();
}

void SliderControl::onLeftButtonDown(float mx, float my) {
  // The zones span the control's full height, so clicks above or below the thin track count too.
  const rectangle left(pos.x, pos.y, padding, size.y);
  const rectangle centre(pos.x + padding, pos.y, size.x - 2.0f * padding, size.y);
  const rectangle right(pos.x + size.x - padding, pos.y, padding, size.y);
  const double s = controller->getStartTime();
  const double e = controller->getEndTime();

  // The zones share their edges; the left one is tested first, then the right one.
  if (left.contains(mx, my)) {
    controller->seek(s);
  } else if (right.contains(mx, my)) {
    controller->seek(e);
  } else if (centre.contains(mx, my)) {
    // With width 800 at x = 0, a click at 205 gives 195 / 780 = 0.25. A zero-width centre never
    // divides here, because the left zone takes its only x first.
    const float f = (mx - pos.x - padding) / centre.getSize().x;
    controller->seek(s + (e - s) * static_cast<double>(f));
  }
}
