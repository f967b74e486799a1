// A texture without GL for the font fuzz target: the reader's code runs as in the viewer, nothing is uploaded.
#include <string>

#include "Texture.h"

// The image path the font asked for last, for the target to check.
std::string g_lastPicturePath;

Texture::Texture() = default;

std::shared_ptr<Texture> Texture::LoadPicture(const char* file, GLenum /*filter*/, bool /*generateMipmap*/) {
  g_lastPicturePath = file;
  std::shared_ptr<Texture> texture(new Texture());
  // A size of its own, so that drawing text takes its whole path through the glyph table.
  texture->width = 64;
  texture->height = 64;
  return texture;
}

std::shared_ptr<Texture> Texture::CreateBlank(GLuint width, GLuint height, GLenum /*filter*/, GLenum /*format*/,
                                              GLenum /*internalFormat*/) {
  std::shared_ptr<Texture> texture(new Texture());
  texture->width = static_cast<int>(width);
  texture->height = static_cast<int>(height);
  return texture;
}

void Texture::Bind() {}

void Texture::Unbind() {}

int Texture::Width() const { return width; }

int Texture::Height() const { return height; }
