// World-to-screen mapping, pan and zoom.
#include "Camera.h"

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

Camera::Camera(glm::vec3 eye, glm::vec3 a_center, glm::vec3 up, float sw, float sh) : scr(sw, sh), center(a_center) {
  // f points from the centre back to the eye; s = up x f is right, u = f x s is up.
  const glm::vec3 f = eye - a_center;
  const glm::vec3 s = glm::cross(up, f);
  const glm::vec3 u = glm::cross(f, s);
  A = glm::mat3x3(glm::normalize(s), glm::normalize(u), glm::normalize(f));
  setInverseVertical(false);
}

void Camera::setInverseVertical(bool inverse) {
  T = glm::mat2x2(glm::vec2(1.0f, 0.0f), glm::vec2(0.0f, inverse ? -1.0f : 1.0f));
}

void Camera::move(const glm::vec3& dv) { center += dv; }

void Camera::setAnchorNormalized(const glm::vec2& n) { anchor = scr * n; }

void Camera::zoom(float factor) { ppm = glm::min(glm::max(ppm * factor, ppm_range.x), ppm_range.y); }

void Camera::setPixelsPerMetreRange(float ppm_min, float ppm_max) {
  if (ppm_max > ppm_min && ppm_min > 0.0f) ppm_range = glm::vec2(ppm_min, ppm_max);
}

glm::vec2 Camera::toScreen(const glm::vec3& world) const {
  const glm::vec3 r = glm::transpose(A) * (world - center);  // offsets along s, u, f
  const glm::vec2 p = T * glm::vec2(r.x, r.y);
  return p * ppm + anchor;
}

glm::vec3 Camera::toWorld(const glm::vec2& pixels) const {
  // T is its own inverse.
  const glm::vec2 r = T * ((pixels - anchor) / ppm);
  return center + A * glm::vec3(r.x, r.y, 0.0f);
}
