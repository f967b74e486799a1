// Framebuffer and mipmap entry points, bound either to the EXT extension or to the core functions.
#pragma once

#include <GL/glew.h>

struct FramebufferExt {
  enum Type { ChooseEXT = 0, ChooseARB = 1 };

  // Binds the pointers below; needs an initialised GLEW. Any other choice changes nothing.
  static void InitializeExtension(Type chooseType);

  // Null until InitializeExtension has run.
  static PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
  static PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
  static PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D;
  static PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus;
  static PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers;
  static PFNGLGENERATEMIPMAPPROC GenerateMipmap;
};
