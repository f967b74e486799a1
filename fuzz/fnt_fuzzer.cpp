// Fuzz target: any bytes as a .fnt font description, loaded as the viewer loads it, then every byte drawn.
// The texture is a double without GL, and with no GL context current the draw calls do nothing.
#include <SDL.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FontRenderer.h"

extern std::string g_lastPicturePath;

namespace {

void quiet(void* /*userdata*/, int /*category*/, SDL_LogPriority /*priority*/, const char* /*message*/) {}

std::string g_fontFile;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  SDL_LogSetOutputFunction(quiet, nullptr);
  // The reader takes a path: the input goes to a private file, and its image is looked up beside it.
  char pattern[] = "/tmp/flexon-fnt-fuzz-XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (!dir) std::abort();
  g_fontFile = std::string(dir) + "/font.fnt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(g_fontFile.c_str(), "wb");
  if (!file) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  g_lastPicturePath.clear();
  const std::shared_ptr<FontRenderer> font = FontRenderer::LoadFont(g_fontFile.c_str());
  if (!font) return 0;
  // An image named by the font is looked up in the font's own directory.
  const std::string dir = g_fontFile.substr(0, g_fontFile.rfind('/') + 1);
  if (!g_lastPicturePath.empty() && g_lastPicturePath.compare(0, dir.size(), dir) != 0) std::abort();
  if (!(font->GetHeight() >= 0.0f)) std::abort();

  std::string text;
  for (int c = 1; c < 256; ++c) text += static_cast<char>(c);
  font->RenderText(0.0f, 0.0f, text.c_str());
  return 0;
}
