// 2D textures made from an image file, an SDL surface or blank storage, bound with the previous binding kept.
//
// Every texture name created here is entered into the GraphicObjManager registry, which deletes it at
// shutdown; a Texture never deletes its name itself. Surfaces are uploaded as they are: 8-bit R, G, B (A)
// bytes, rows aligned to 4 bytes. GL errors are not queried.
#pragma once

#include <GL/glew.h>

#include <memory>

#include "GraphicObjManager.h"

struct SDL_Surface;

// Registry entry for one texture name.
class TextureObject : public GraphicObject {
 public:
  explicit TextureObject(GLuint h);
  // Deletes the texture name and forgets it.
  void Release() override;

  GLuint handle;
};

class Texture {
 public:
  // Uploads the surface's pixels (GL_RGBA when it has an alpha mask, else GL_RGB) as GL_RGBA8, wrapping.
  static std::shared_ptr<Texture> LoadPicture(const SDL_Surface* surface, GLenum filter, bool generateMipmap);
  // Loads any image SDL_image reads; a missing or unreadable file gives name 0 and size 0 x 0.
  static std::shared_ptr<Texture> LoadPicture(const char* file, GLenum filter, bool generateMipmap);
  // Storage with undefined contents, clamped to the edge.
  static std::shared_ptr<Texture> CreateBlank(GLuint width, GLuint height, GLenum filter, GLenum format,
                                              GLenum internalFormat);

  // Replaces a rectangle of level 0.
  void SetSubData(GLint xoffset, GLint yoffset, GLuint width, GLuint height, GLenum format, GLenum type,
                  GLvoid* pixels);
  // Replaces the whole of level 0.
  void UpdatePixels(GLenum format, GLenum type, GLvoid* pixels);

  // Binds this texture, remembering one previous binding; Bind/Unbind pairs must not nest.
  void Bind();
  // Binds again what was bound before Bind().
  void Unbind();
  void GenerateMipmap();

  int Width() const;
  int Height() const;
  GLuint Handle() const;
  bool IsHandleValid() const;

 private:
  Texture();
  Texture(const Texture&);
  Texture& operator=(const Texture&);

  // Generates and registers a name, binds it and sets the magnification filter; the caller unbinds.
  static std::shared_ptr<Texture> CreateBound(GLenum filter);

  GLuint handle = 0;
  GLuint previous = 0;
  int width = 0;
  int height = 0;
};

// Binds a texture for the lifetime of the scope.
class TextureBinder {
 public:
  explicit TextureBinder(Texture& texture);
  ~TextureBinder();
  TextureBinder(const TextureBinder&) = delete;
  TextureBinder& operator=(const TextureBinder&) = delete;

 private:
  Texture& texture;
};
