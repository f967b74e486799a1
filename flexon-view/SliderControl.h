// Time slider: a grey track along the bottom of the window with an orange fill up to the playback time.
// Clicking seeks: the end zones (one padding wide) jump to the start or the end, the track in between seeks
// in proportion. A light handle marks the playback time across the whole height of the control. Coordinates
// are window pixels with the origin bottom-left and y up. It draws no labels and does not drag.
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <memory>

class NodeSystemController;

// Axis-aligned box for hit tests; every edge is inside.
struct rectangle {
  rectangle() = default;
  rectangle(float x, float y, float w, float h) : pos(x, y), size(w, h) {}
  rectangle(const glm::vec2& a_pos, const glm::vec2& a_size) : pos(a_pos), size(a_size) {}

  bool contains(float x, float y) const {
    return pos.x <= x && x <= pos.x + size.x && pos.y <= y && y <= pos.y + size.y;
  }
  bool contains(const glm::vec2& p) const { return contains(p.x, p.y); }

  glm::vec2 getPos() const { return pos; }
  glm::vec2 getSize() const { return size; }
  void setPos(const glm::vec2& p) { pos = p; }
  void setSize(const glm::vec2& s) { size = s; }

  glm::vec2 pos{0.0f};   // lower-left corner
  glm::vec2 size{0.0f};  // width, height
};

class SliderControl {
 public:
  explicit SliderControl(std::shared_ptr<NodeSystemController> a_controller);

  void setPosition(float x, float y) { pos = glm::vec2(x, y); }
  void setSize(float width, float height) { size = glm::vec2(width, height); }

  // Draws the track and the fill; needs a current GL context and a one-unit-per-pixel projection.
  void render();
  // Seeks when (mx, my), bottom-left-origin pixels, falls on the control.
  void onLeftButtonDown(float mx, float my);

  // Share of the time span played so far, in [0, 1]; 0 when the span is empty.
  float fraction() const;
  // The drawn track and its filled part.
  rectangle track() const;
  rectangle fill() const;
  // The handle at the end of the fill.
  rectangle handle() const;

  glm::vec4 getFrontColor() const { return frontColor; }
  glm::vec4 getBackColor() const { return backColor; }
  glm::vec4 getHandleColor() const { return handleColor; }

 private:
  std::shared_ptr<NodeSystemController> controller;
  glm::vec4 frontColor{1.0f, 150.0f / 255.0f, 0.0f, 1.0f};
  glm::vec4 backColor{0.3f, 0.3f, 0.3f, 1.0f};
  glm::vec4 handleColor{0.9f, 0.9f, 0.9f, 1.0f};
  glm::vec2 pos{0.0f};
  glm::vec2 size{0.0f};
  float padding = 10.0f;
};
