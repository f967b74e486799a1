// Framebuffer and mipmap entry points.
#include "Extensions.h"

// Keeps one set of static function pointers for framebuffer and mipmap calls, so callers use the
// same names whichever GL variant is bound. InitializeExtension copies GLEW's pointers into them
// and must run before the first call through any of them.
PFNGLBINDFRAMEBUFFERPROC FramebufferExt::BindFramebuffer = nullptr;
PFNGLGENFRAMEBUFFERSPROC FramebufferExt::GenFramebuffers = nullptr;
PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferExt::FramebufferTexture2D = nullptr;
PFNGLCHECKFRAMEBUFFERSTATUSPROC FramebufferExt::CheckFramebufferStatus = nullptr;
PFNGLDELETEFRAMEBUFFERSPROC FramebufferExt::DeleteFramebuffers = nullptr;
PFNGLGENERATEMIPMAPPROC FramebufferExt::GenerateMipmap = nullptr;

// Copies the values GLEW holds at this moment, so a call made before glewInit would store pointers
// that are not yet loaded.
void FramebufferExt::InitializeExtension(Type chooseType) {
  switch (chooseType) {
    case ChooseEXT:
      BindFramebuffer = glBindFramebufferEXT;
      GenFramebuffers = glGenFramebuffersEXT;
      FramebufferTexture2D = glFramebufferTexture2DEXT;
      CheckFramebufferStatus = glCheckFramebufferStatusEXT;
      DeleteFramebuffers = glDeleteFramebuffersEXT;
      GenerateMipmap = glGenerateMipmapEXT;
      break;
    case ChooseARB:
      BindFramebuffer = glBindFramebuffer;
      GenFramebuffers = glGenFramebuffers;
      FramebufferTexture2D = glFramebufferTexture2D;
      CheckFramebufferStatus = glCheckFramebufferStatus;
      DeleteFramebuffers = glDeleteFramebuffers;
      GenerateMipmap = glGenerateMipmap;
      break;
  }
}
