// Bitmap font: .fnt reader and text drawing.
#include "FontRenderer.h"

#include <GL/glew.h>
#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "Texture.h"

#ifndef FLEXON_FONT_DIR
#error "FLEXON_FONT_DIR names the installed fonts folder"
#endif

namespace {

const unsigned char kLineFeed = 10;
const int kFallbackCode = '?';

// Character code of a <letter> text: hexadecimal digits, optionally after an "x".
// A leading "0" makes "x41" read as "0x41"; text that is no number at all reads as 0.
// Returns false when the value does not fit an int.
bool ParseLetterCode(const char* text, int& code) {
  const std::string digits = std::string("0") + text;
  errno = 0;
  const long long value = std::strtoll(digits.c_str(), nullptr, 16);
  if (errno == ERANGE || value > INT_MAX || value < INT_MIN) {
    return false;
  }
  code = static_cast<int>(value);
  return true;
}

// Two glyph metrics added without overflow: a font file may carry any int in each.
long long Sum(int a, int b) { return static_cast<long long>(a) + b; }

// The image named by the font, relative to the font file's directory.
std::string BitmapPath(const std::string& fontFile, const std::string& bitmap) {
  const std::string::size_type separator = fontFile.find_last_of("/\\");
  if (separator == std::string::npos) {
    return bitmap;
  }
  return fontFile.substr(0, separator) + "/" + bitmap;
}

}  // namespace

FontRenderer::FontRenderer() = default;

std::string FontRenderer::FindFont(const char* name) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::vector<fs::path> candidates;
  // The program's own file, whatever the working directory or the name it was started by.
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    candidates.push_back(program.parent_path() / "fonts" / name);
    candidates.push_back(program.parent_path() / ".." / "share" / "flexon" / "fonts" / name);
  }
  candidates.push_back(fs::path(FLEXON_FONT_DIR) / name);
  for (const fs::path& candidate : candidates)
    if (fs::is_regular_file(candidate, error)) return candidate.lexically_normal().string();
  return candidates.front().string();
}

std::shared_ptr<FontRenderer> FontRenderer::LoadFont(const char* file) {
  std::shared_ptr<FontRenderer> font(new FontRenderer);

  pugi::xml_document document;
  const pugi::xml_parse_result result = document.load_file(file);
  if (!result) {
    SDL_Log("Font error: %s", result.description());
    return nullptr;
  }
  const pugi::xml_node root = document.child("font");
  if (!root) {
    SDL_Log("Font error: can't find root <font> tag in file %s", file);
    return nullptr;
  }

  font->m_letterHeight = 0.0f;
  int lettersCount = 0;
  for (const pugi::xml_node element : root.children("letter")) {
    const char* text = element.text().get();
    if (text[0] == '\0') {
      continue;
    }
    int code = 0;
    if (!ParseLetterCode(text, code) || code < 0 || code >= max_letters) {
      continue;
    }
    Letter& letter = font->m_letters[static_cast<size_t>(code)];
    letter.x = element.attribute("x").as_int();
    letter.y = element.attribute("y").as_int();
    letter.w = element.attribute("w").as_int();
    letter.h = element.attribute("h").as_int();
    letter.pre = element.attribute("pre").as_int();
    letter.post = element.attribute("post").as_int();
    letter.empty = false;
    font->m_letterHeight = std::max(static_cast<float>(letter.h), font->m_letterHeight);
    ++lettersCount;
  }

  const char* bitmap = root.attribute("bitmap").value();
  if (lettersCount == 0 || bitmap[0] == '\0') {
    // A placeholder keeps the font usable; it has no glyphs to draw.
    font->m_texture = Texture::CreateBlank(16, 16, GL_NEAREST, GL_RGB, GL_RGB8);
    return font;
  }
  font->m_texture = Texture::LoadPicture(BitmapPath(file, bitmap).c_str(), GL_NEAREST, false);
  return font;
}

void FontRenderer::RenderText(float xstart, float ystart, const char* text) {
  // An image that failed to load has no size to take texture coordinates from: draw nothing.
  if (m_texture->Width() == 0 || m_texture->Height() == 0) {
    return;
  }

  glPushAttrib(GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  m_texture->Bind();
  glColor4f(m_color.r, m_color.g, m_color.b, m_color.a);
  glBegin(GL_QUADS);

  float x = xstart;
  float y = ystart;
  for (const char* p = text; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) == kLineFeed) {
      // The next line is drawn below.
      x = xstart;
      y -= m_letterHeight * lineHeight;
      continue;
    }
    // Bytes from 128 up read as negative codes and fall back to '?'.
    int code = static_cast<signed char>(*p);
    if (code < 0 || code >= max_letters || m_letters[static_cast<size_t>(code)].empty) {
      code = kFallbackCode;
    }
    Letter& letter = m_letters[static_cast<size_t>(code)];
    if (letter.empty) {
      continue;
    }
    x += static_cast<float>(letter.pre);
    RenderLetter(x, y, letter);
    x += static_cast<float>(Sum(letter.w, letter.post));
  }

  glEnd();
  m_texture->Unbind();
  glPopAttrib();
}

void FontRenderer::RenderLetter(float x, float y, Letter& letter) {
  const float tw = static_cast<float>(m_texture->Width());
  const float th = static_cast<float>(m_texture->Height());
  const float w = static_cast<float>(letter.w);
  const float h = static_cast<float>(letter.h);
  // The image's top row is t = 0, while the glyph's top is at y + h on screen.
  const float sLeft = static_cast<float>(letter.x) / tw;
  const float sRight = static_cast<float>(Sum(letter.x, letter.w)) / tw;
  const float tTop = static_cast<float>(letter.y) / th;
  const float tBottom = static_cast<float>(Sum(letter.y, letter.h)) / th;

  glTexCoord2f(sLeft, tBottom);
  glVertex2f(x, y);
  glTexCoord2f(sRight, tBottom);
  glVertex2f(x + w, y);
  glTexCoord2f(sRight, tTop);
  glVertex2f(x + w, y + h);
  glTexCoord2f(sLeft, tTop);
  glVertex2f(x, y + h);
}

void FontRenderer::SetColor(float r, float g, float b, float a) { m_color = glm::vec4(r, g, b, a); }

float FontRenderer::GetHeight() const { return m_letterHeight; }

float FontRenderer::GetLineHeight() const { return m_letterHeight * lineHeight; }
