// 2D textures and their registry entries.
#include "Texture.h"

#include <SDL.h>
#include <SDL_image.h>

#include "Extensions.h"

// Creates GL texture names, fills them and keeps their bindings paired. Both surface loading and
// blank creation start in CreateBound, which registers the name and leaves it bound; they then set
// filters, wrapping and storage, and unbind before returning. Later updates bind through
// TextureBinder, so the earlier binding comes back when the scope ends.
TextureObject::TextureObject(GLuint h) : handle(h) {}

void TextureObject::Release() {
  glDeleteTextures(1, &handle);
  // GL ignores name 0, so a repeated Release does nothing. The Texture holds its own copy of the
  // name, which stays non-zero.
  handle = 0;
}

Texture::Texture() = default;

std::shared_ptr<Texture> Texture::CreateBound(GLenum filter) {
  std::shared_ptr<Texture> texture(new Texture);
  glGenTextures(1, &texture->handle);
  GraphicObjManager::Instance()->RegisterObject(std::make_shared<TextureObject>(texture->handle));
  texture->Bind();
  // Rows start on 4-byte boundaries: an RGB row 3 pixels wide takes 9 bytes and is padded to 12.
  // This is context state, so it also applies to later uploads.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
  return texture;
}

std::shared_ptr<Texture> Texture::LoadPicture(const SDL_Surface* surface, GLenum filter, bool generateMipmap) {
  std::shared_ptr<Texture> texture = CreateBound(filter);
  // A mipmap filter needs the smaller levels to exist, otherwise the texture is incomplete. With
  // GL_NEAREST, minification samples level 0 even when mipmaps are generated.
  const GLenum minFilter = generateMipmap && filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : filter;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  const GLenum format = surface->format->Amask != 0 ? GL_RGBA : GL_RGB;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, surface->w, surface->h, 0, format, GL_UNSIGNED_BYTE, surface->pixels);
  if (generateMipmap) {
    FramebufferExt::GenerateMipmap(GL_TEXTURE_2D);
  }
  texture->width = surface->w;
  texture->height = surface->h;
  texture->Unbind();
  return texture;
}

std::shared_ptr<Texture> Texture::LoadPicture(const char* file, GLenum filter, bool generateMipmap) {
  SDL_Surface* surface = IMG_Load(file);
  if (surface == nullptr) {
    SDL_Log("Image file \"%s\" not found or have unsupported format!", file);
    // The result is never null, so callers detect failure with IsHandleValid(). Nothing is
    // registered for it.
    return std::shared_ptr<Texture>(new Texture);
  }
  std::shared_ptr<Texture> texture = LoadPicture(surface, filter, generateMipmap);
  // glTexImage2D has already copied the pixels, so the surface can go.
  SDL_FreeSurface(surface);
  return texture;
}

std::shared_ptr<Texture> Texture::CreateBlank(GLuint width, GLuint height, GLenum filter, GLenum format,
                                              GLenum internalFormat) {
  std::shared_ptr<Texture> texture = CreateBound(filter);
  // Linear filtering expects the caller to fill the texture and generate its mipmaps.
  const GLenum minFilter = filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : filter;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), static_cast<GLsizei>(width),
               static_cast<GLsizei>(height), 0, format, GL_UNSIGNED_BYTE, nullptr);
  texture->width = static_cast<int>(width);
  texture->height = static_cast<int>(height);
  texture->Unbind();
  return texture;
}

void Texture::SetSubData(GLint xoffset, GLint yoffset, GLuint width, GLuint height, GLenum format, GLenum type,
                         GLvoid* pixels) {
  // Rows in `pixels` must match the unpack alignment in force, as it is not set here.
  TextureBinder binder(*this);
  glTexSubImage2D(GL_TEXTURE_2D, 0, xoffset, yoffset, static_cast<GLsizei>(width), static_cast<GLsizei>(height), format,
                  type, pixels);
}

void Texture::UpdatePixels(GLenum format, GLenum type, GLvoid* pixels) {
  SetSubData(0, 0, static_cast<GLuint>(width), static_cast<GLuint>(height), format, type, pixels);
}

void Texture::Bind() {
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  // A second Bind() before Unbind() would store this texture's own name here and lose the outer
  // binding. The query covers the active texture unit only, so the same unit must be active at
  // Unbind().
  previous = static_cast<GLuint>(bound);
  glBindTexture(GL_TEXTURE_2D, handle);
}

void Texture::Unbind() { glBindTexture(GL_TEXTURE_2D, previous); }

void Texture::GenerateMipmap() {
  TextureBinder binder(*this);
  FramebufferExt::GenerateMipmap(GL_TEXTURE_2D);
}

int Texture::Width() const { return width; }
int Texture::Height() const { return height; }
GLuint Texture::Handle() const { return handle; }
bool Texture::IsHandleValid() const { return handle != 0; }

TextureBinder::TextureBinder(Texture& texture) : texture(texture) { texture.Bind(); }

TextureBinder::~TextureBinder() { texture.Unbind(); }
