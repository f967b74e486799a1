// Maps world points (metres) to window pixels (origin bottom-left, y up) and carries the pan and zoom state.
// The world point `center` is drawn at the pixel `anchor`; the basis A (right, up, backward) projects world
// offsets onto the screen plane, where T may flip the vertical axis; ppm is the zoom, kept within ppm_range by
// zoom(). Orthographic only: the coordinate along the view direction is dropped.
#pragma once

#include <glm/mat2x2.hpp>
#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

class Camera {
 public:
  Camera(glm::vec3 eye, glm::vec3 center, glm::vec3 up, float sw, float sh);

  // Mirrors the picture about the anchor's horizontal line when `inverse`.
  void setInverseVertical(bool inverse);
  // Shifts the world point shown at the anchor by dv metres.
  void move(const glm::vec3& dv);
  void setCenter(const glm::vec3& c) { center = c; }
  glm::vec3 getCenter() const { return center; }
  // Anchor at screen size times n, per component: (0.5, 0.5) is the middle of the screen.
  void setAnchorNormalized(const glm::vec2& n);
  void setAnchor(const glm::vec2& a) { anchor = a; }
  glm::vec2 getAnchor() const { return anchor; }

  // Multiplies ppm by factor, clamped to the range.
  void zoom(float factor);
  // Accepts only 0 < ppm_min < ppm_max; the current ppm is clamped by the next zoom.
  void setPixelsPerMetreRange(float ppm_min, float ppm_max);
  void setPixelsPerMetre(float value) { ppm = value; }
  float getPixelsPerMetre() const { return ppm; }
  glm::vec2 getPixelsPerMetreRange() const { return ppm_range; }

  glm::vec2 toScreen(const glm::vec3& world) const;
  // Inverse of toScreen for points in the screen plane through `center`.
  glm::vec3 toWorld(const glm::vec2& pixels) const;
  float toPixels(float metres) const { return ppm * metres; }
  float toMetres(float pixels) const { return pixels / ppm; }

 private:
  float ppm = 32.0f;
  glm::vec2 ppm_range{0.0f, 0.0f};
  glm::vec2 scr;
  glm::vec2 anchor{0.0f, 0.0f};
  glm::vec3 center;
  glm::mat3x3 A;
  glm::mat2x2 T{1.0f};
};
