// Bitmap font: draws single-byte text as textured quads in window pixels (origin bottom-left, y up).
//
// The glyph table comes from an XML .fnt description naming an image and, per character code, the glyph
// rectangle in that image and the spacing around it. Line feeds start a new line below; bytes without a
// glyph, and every byte from 128 up, are drawn as '?' when the font has one and skipped otherwise.
// No kerning, no multi-byte encodings, no scaling: one image pixel is one window pixel.
#pragma once

#include <array>
#include <glm/vec4.hpp>
#include <memory>
#include <string>

class Texture;

// One glyph of the table; `empty` marks a code the font does not define.
struct Letter {
  int x = 0;     // left edge in the image, pixels
  int y = 0;     // top edge in the image, pixels from the top row
  int w = 0;     // width, in the image and on screen
  int h = 0;     // height, in the image and on screen
  int pre = 0;   // pen advance before the glyph
  int post = 0;  // pen advance after the glyph, on top of w
  bool empty = true;
};

class FontRenderer {
 public:
  static constexpr int max_letters = 256;

  // Reads a .fnt file and its glyph image; an empty pointer when the file is unreadable or has no <font>.
  static std::shared_ptr<FontRenderer> LoadFont(const char* file);
  // Where the viewer's font `name` (a .fnt file) is: in fonts/ beside the running program (the build tree), in
  // share/flexon/fonts/ above it (an install moved as a whole), or under the install prefix; the first of
  // these when none holds it. The working directory plays no part, so the viewer draws its text wherever it
  // is started from.
  static std::string FindFont(const char* name);

  // Draws a NUL-terminated byte string with the pen starting at (xstart, ystart).
  void RenderText(float xstart, float ystart, const char* text);

  void SetColor(float r, float g, float b, float a);
  // Height of the tallest glyph, pixels.
  float GetHeight() const;
  // Distance between two baselines, pixels.
  float GetLineHeight() const;

 private:
  FontRenderer();

  void RenderLetter(float x, float y, Letter& letter);

  glm::vec4 m_color{1.0f, 1.0f, 1.0f, 1.0f};
  std::shared_ptr<Texture> m_texture;
  std::array<Letter, max_letters> m_letters{};
  float m_letterHeight = 0.0f;
  float lineHeight = 1.5f;
};
