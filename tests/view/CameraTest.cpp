// World-to-screen mapping, pan and zoom of the camera.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "Camera.h"

namespace {

// The viewer's camera: looking down z, origin at the centre of the 1152 x 648 window, ppm 32 * 2.4.
Camera viewerCamera() {
  Camera camera(glm::vec3(0, 0, 1), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0), 1152.0f, 648.0f);
  // Half of the 1152 x 648 window puts the anchor at pixel (576, 324), the point where the
  // camera's centre lands on screen.
  camera.setAnchorNormalized(glm::vec2(0.5f, 0.5f));
  camera.setPixelsPerMetreRange(1.0f, 2048.0f);
  // The factor multiplies the starting 32 pixels per metre: 32 * 2.4 = 76.8, well inside the range
  // set above, so nothing is clamped.
  camera.zoom(2.4f);
  return camera;
}

// The tolerance is relative to the expected value but never below 1e-3: at 652.8 it allows about
// 0.65 of a pixel, at 0 it allows 0.001.
void expectPixel(const glm::vec2& actual, float x, float y, const char* label) {
  EXPECT_NEAR(actual.x, x, 1e-3f * std::fmax(1.0f, std::fabs(x))) << label;
  EXPECT_NEAR(actual.y, y, 1e-3f * std::fmax(1.0f, std::fabs(y))) << label;
}

TEST(Camera, startsAtThirtyTwoPixelsPerMetreWithAnEmptyRange) {
  const Camera camera(glm::vec3(0, 0, 1), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0), 1152.0f, 648.0f);
  EXPECT_EQ(camera.getPixelsPerMetre(), 32.0f);
  EXPECT_EQ(camera.getPixelsPerMetreRange(), glm::vec2(0.0f, 0.0f));
  EXPECT_EQ(camera.getAnchor(), glm::vec2(0.0f, 0.0f));
  expectPixel(camera.toScreen(glm::vec3(1, 2, 5)), 32.0f, 64.0f, "anchor at the corner, z ignored");
}

struct ScreenCase {
  const char* name;
  glm::vec3 world;
  float x, y;
};

// x = 576 + 76.8 (wx - cx), y = 324 + 76.8 (wy - cy); z is along the view and dropped.
const ScreenCase kScreenCases[] = {
    {"origin", {0, 0, 0}, 576.0f, 324.0f},       {"oneMetreRight", {1, 0, 0}, 652.8f, 324.0f},
    {"oneMetreUp", {0, 1, 0}, 576.0f, 400.8f},   {"depthIgnored", {0, 0, -7}, 576.0f, 324.0f},
    {"mixed", {-2.5f, 0.5f, 3}, 384.0f, 362.4f},
};

// Must stay in the namespace of ScreenCase, because GoogleTest finds it by argument-dependent
// lookup; otherwise a failing case is printed as raw bytes.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class ScreenCases : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenCases, viewerCameraMapsWorldToPixels) {
  const ScreenCase& c = GetParam();
  const Camera camera = viewerCamera();
  EXPECT_FLOAT_EQ(camera.getPixelsPerMetre(), 76.8f);
  // For "mixed", x = 576 + 76.8 * -2.5 = 384 and y = 324 + 76.8 * 0.5 = 362.4; its z of 3 changes
  // neither.
  expectPixel(camera.toScreen(c.world), c.x, c.y, c.name);
}

// The names become part of the test names, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, ScreenCases, ::testing::ValuesIn(kScreenCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Camera, zoomIsClampedToTheRange) {
  Camera camera(glm::vec3(0, 0, 1), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0), 1152.0f, 648.0f);
  camera.setPixelsPerMetreRange(1.0f, 2048.0f);
  camera.setPixelsPerMetre(1500.0f);
  // 1500 * 2 = 3000 stops at the upper bound; below, 32 * 0.0001 = 0.0032 stops at the lower one.
  camera.zoom(2.0f);
  EXPECT_EQ(camera.getPixelsPerMetre(), 2048.0f);
  camera.setPixelsPerMetre(32.0f);
  camera.zoom(0.0001f);
  EXPECT_EQ(camera.getPixelsPerMetre(), 1.0f);
}

TEST(Camera, invalidRangesAreIgnored) {
  Camera camera(glm::vec3(0, 0, 1), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0), 100.0f, 100.0f);
  // A valid range goes in first, so that an ignored call can be told from one that resets the
  // range to its initial (0, 0).
  camera.setPixelsPerMetreRange(1.0f, 2048.0f);
  // Equal bounds, a zero lower bound, reversed bounds and a negative lower bound.
  const float invalid[][2] = {{5, 5}, {0, 10}, {10, 5}, {-1, 10}};
  for (const auto& r : invalid) {
    camera.setPixelsPerMetreRange(r[0], r[1]);
    EXPECT_EQ(camera.getPixelsPerMetreRange(), glm::vec2(1.0f, 2048.0f)) << r[0] << " " << r[1];
  }
  camera.setPixelsPerMetreRange(40.0f, 50.0f);
  EXPECT_EQ(camera.getPixelsPerMetre(), 32.0f) << "not clamped until the next zoom";
  // A factor of 1 leaves the scale alone, so the step from 32 to 40 comes from the clamp only.
  camera.zoom(1.0f);
  EXPECT_EQ(camera.getPixelsPerMetre(), 40.0f);
}

TEST(Camera, moveShiftsPointsByMinusPpm) {
  Camera camera = viewerCamera();
  // The centre moves right, so drawn points move left: the world origin goes from x = 576 to
  // 499.2.
  camera.move(glm::vec3(1, 0, 0));
  expectPixel(camera.toScreen(glm::vec3(0, 0, 0)), 576.0f - 76.8f, 324.0f, "origin");
  expectPixel(camera.toScreen(glm::vec3(1, 0, 0)), 576.0f, 324.0f, "new centre");
  EXPECT_EQ(camera.getCenter(), glm::vec3(1, 0, 0));
}

TEST(Camera, inverseVerticalMirrorsAboutTheAnchorLine) {
  Camera camera = viewerCamera();
  camera.setInverseVertical(true);
  expectPixel(camera.toScreen(glm::vec3(1, 1, 0)), 652.8f, 324.0f - 76.8f, "flipped");
  // The flag sets the direction rather than toggling it, so false brings back the upright mapping.
  camera.setInverseVertical(false);
  expectPixel(camera.toScreen(glm::vec3(1, 1, 0)), 652.8f, 324.0f + 76.8f, "restored");
}

TEST(Camera, lengthsConvertWithPpm) {
  const Camera camera = viewerCamera();
  EXPECT_FLOAT_EQ(camera.toPixels(0.1f), 7.68f);
  EXPECT_FLOAT_EQ(camera.toMetres(76.8f), 1.0f);
}

TEST(Camera, basisFollowsEyeAndUp) {
  // Eye on +x looking at the origin with z up: f = x, s = up x f = z x x = y, u = f x s = z.
  Camera camera(glm::vec3(5, 0, 0), glm::vec3(0, 0, 0), glm::vec3(0, 0, 1), 100.0f, 100.0f);
  // This anchor is in pixels, the middle of the 100 x 100 window. The scale is still 32, so one
  // metre along an axis lands at 50 + 32 = 82.
  camera.setAnchor(glm::vec2(50.0f, 50.0f));
  expectPixel(camera.toScreen(glm::vec3(0, 1, 0)), 82.0f, 50.0f, "y is right");
  expectPixel(camera.toScreen(glm::vec3(0, 0, 1)), 50.0f, 82.0f, "z is up");
  expectPixel(camera.toScreen(glm::vec3(3, 0, 0)), 50.0f, 50.0f, "x is depth");
}

TEST(Camera, toWorldInvertsToScreenInThePlane) {
  Camera camera = viewerCamera();
  camera.move(glm::vec3(0.25f, -1.0f, 0.0f));
  camera.setInverseVertical(true);
  // z must be 0 here, since toScreen drops the depth and toWorld cannot recover it. With the moved
  // centre and the flip, the point maps to x = 576 + 76.8 * 1.25 = 672 and y = 324 - 76.8 * 3 =
  // 93.6, so the inverse has to undo both.
  const glm::vec3 world(1.5f, 2.0f, 0.0f);
  const glm::vec3 back = camera.toWorld(camera.toScreen(world));
  EXPECT_NEAR(back.x, world.x, 1e-4f);
  EXPECT_NEAR(back.y, world.y, 1e-4f);
  EXPECT_NEAR(back.z, 0.0f, 1e-6f);
}

}  // namespace
