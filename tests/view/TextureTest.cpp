// Textures, the GL object registry and the framebuffer entry points, against a real GL context.
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Extensions.h"
#include "GraphicObjManager.h"
#include "ShellTestSupport.h"
#include "Texture.h"

namespace {

// Returns the name bound to GL_TEXTURE_2D on the active unit, or 0 when none is bound. The result
// is a GLint because glGetIntegerv writes one, so the tests cast their GLuint names before
// comparing.
GLint BoundTexture() {
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  return bound;
}

// Parameter of the texture named `name`, read without disturbing the current binding.
GLint Parameter(GLuint name, GLenum parameter) {
  // Texture queries act on whatever is bound to the target, so the texture must be bound to be
  // read. Saving the old name first keeps the later checks against the sentinel meaningful.
  const GLint bound = BoundTexture();
  glBindTexture(GL_TEXTURE_2D, name);
  GLint value = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return value;
}

// Size and internal format belong to a mipmap level rather than to the texture object, so they
// need this separate query. It reads level 0, with the same save and restore of the binding as
// Parameter.
GLint LevelParameter(GLuint name, GLenum parameter) {
  const GLint bound = BoundTexture();
  glBindTexture(GL_TEXTURE_2D, name);
  GLint value = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, parameter, &value);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return value;
}

// Reads level 0 back as four bytes per texel, whatever the stored format. The width and height
// must be those of the level: glGetTexImage writes the whole level and knows nothing of the
// vector's size.
std::vector<unsigned char> TexelsRgba(GLuint name, int width, int height) {
  std::vector<unsigned char> texels(static_cast<size_t>(width * height) * 4);
  const GLint bound = BoundTexture();
  glBindTexture(GL_TEXTURE_2D, name);
  // Rows must follow each other without padding for the index (y * width + x) * 4 to hold. With an
  // alignment of 8, a row of 3 texels would take 16 bytes instead of 12.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  return texels;
}

// Gives each test its own GL context, a temporary directory and a bound sentinel texture. The
// context is a member, so it is constructed before SetUp makes its first GL call.
class TextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here ends SetUp and keeps the test body from running, so no test goes on
    // without a usable context.
    ASSERT_EQ(gl.Error(), "") << "viewer tests need a display with OpenGL 2.0";
    // A texture of the caller's, which every factory must leave bound.
    glGenTextures(1, &sentinel);
    // glGenTextures only reserves a name; the first bind creates the texture object. Without it
    // glIsTexture would be false for the sentinel.
    glBindTexture(GL_TEXTURE_2D, sentinel);
  }

  shelltest::GlContext gl{64, 64};
  shelltest::TempDir dir;
  GLuint sentinel = 0;
};

// The filter and generateMipmap fields are arguments for the load, hasAlpha shapes the PNG that is
// written, and the last two fields are the filters expected on the resulting texture.
struct PictureCase {
  const char* name;
  bool hasAlpha;
  GLenum filter;
  bool generateMipmap;
  GLint minFilter;
  GLint magFilter;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

// Mipmaps change only the minification filter, and only together with GL_LINEAR: the third row
// expects GL_LINEAR_MIPMAP_LINEAR, while the fourth asks for mipmaps with GL_NEAREST and still
// expects GL_NEAREST.
const std::vector<PictureCase> kPictureCases = {
    {"rgbaNearest", true, GL_NEAREST, false, GL_NEAREST, GL_NEAREST},
    {"rgbLinear", false, GL_LINEAR, false, GL_LINEAR, GL_LINEAR},
    {"rgbaLinearWithMipmaps", true, GL_LINEAR, true, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
    {"nearestIgnoresMipmapsForMinification", false, GL_NEAREST, true, GL_NEAREST, GL_NEAREST},
};

class TexturePictureCases : public TextureTest, public ::testing::WithParamInterface<PictureCase> {};

// A 64 x 32 PNG: stored as RGBA8, repeating, with the requested filters, texels as in the file.
TEST_P(TexturePictureCases, loadsPngAndRestoresBinding) {
  const PictureCase& c = GetParam();
  // The entry points are static and outlive a test, so the choice is made here instead of being
  // inherited from whichever test ran before.
  FramebufferExt::InitializeExtension(FramebufferExt::ChooseARB);
  const std::string file = dir.File("picture.png");
  ASSERT_TRUE(shelltest::WritePatternPng(file, 64, 32, c.hasAlpha)) << IMG_GetError();
  // Decodes the file independently of Texture to prove that the alpha mask matches the case.
  // Otherwise the cases without alpha could pass without covering that source format.
  SDL_Surface* check = IMG_Load(file.c_str());
  ASSERT_NE(check, nullptr);
  ASSERT_EQ(check->format->Amask != 0, c.hasAlpha) << "the test image must decide the source format";
  SDL_FreeSurface(check);

  std::shared_ptr<Texture> texture = Texture::LoadPicture(file.c_str(), c.filter, c.generateMipmap);
  ASSERT_TRUE(texture);
  EXPECT_EQ(BoundTexture(), static_cast<GLint>(sentinel));
  EXPECT_EQ(texture->Width(), 64);
  EXPECT_EQ(texture->Height(), 32);
  ASSERT_TRUE(texture->IsHandleValid());
  const GLuint name = texture->Handle();
  EXPECT_EQ(Parameter(name, GL_TEXTURE_WRAP_S), GL_REPEAT);
  EXPECT_EQ(Parameter(name, GL_TEXTURE_WRAP_T), GL_REPEAT);
  EXPECT_EQ(Parameter(name, GL_TEXTURE_MIN_FILTER), c.minFilter);
  EXPECT_EQ(Parameter(name, GL_TEXTURE_MAG_FILTER), c.magFilter);
  // The storage is RGBA8 even for the cases whose file has no alpha.
  EXPECT_EQ(LevelParameter(name, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);

  // Read as RGBA, an image uploaded as GL_RGB has opaque alpha; one uploaded as GL_RGBA keeps its own.
  const std::vector<unsigned char> texels = TexelsRgba(name, 64, 32);
  // Differences are counted and reported once, since a wrong image could otherwise print up to 64
  // * 32 * 4 = 8192 failures.
  int mismatches = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      unsigned char expected[4];
      shelltest::PatternTexel(x, y, c.hasAlpha, expected);
      for (int k = 0; k < 4; ++k) {
        // Example: the alpha byte (k = 3) of the texel at x = 1, y = 2 is at (2 * 64 + 1) * 4 + 3
        // = 519.
        mismatches += texels[static_cast<size_t>((y * 64 + x) * 4 + k)] != expected[k] ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << "texel bytes differ from the image (top row first)";
}

// The generator turns each row's name into the test's suffix, so names must be unique and usable
// as identifiers.
INSTANTIATE_TEST_SUITE_P(Table, TexturePictureCases, ::testing::ValuesIn(kPictureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed load still returns a non-null Texture, with zero size and handle 0, so callers must
// test IsHandleValid rather than the pointer.
TEST_F(TextureTest, missingFileLogsPathAndGivesEmptyTexture) {
  const std::string file = dir.File("absent.png");
  // The capture has to exist before the load, which is when the message is logged.
  shelltest::LogCapture log;
  std::shared_ptr<Texture> texture = Texture::LoadPicture(file.c_str(), GL_NEAREST, false);
  ASSERT_TRUE(texture);
  EXPECT_TRUE(log.Contains("Image file \"" + file + "\" not found or have unsupported format!"));
  EXPECT_EQ(texture->Width(), 0);
  EXPECT_EQ(texture->Height(), 0);
  EXPECT_EQ(texture->Handle(), 0u);
  EXPECT_FALSE(texture->IsHandleValid());
  EXPECT_EQ(BoundTexture(), static_cast<GLint>(sentinel));
  // Binding the empty texture binds no texture; unbinding brings the caller's back.
  texture->Bind();
  EXPECT_EQ(BoundTexture(), 0);
  texture->Unbind();
  EXPECT_EQ(BoundTexture(), static_cast<GLint>(sentinel));
}

// There is no field for magnification because the requested filter itself is expected there; only
// minification can differ from the request.
struct BlankCase {
  const char* name;
  GLenum filter;
  GLint minFilter;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BlankCase& c, std::ostream* os) { *os << c.name; }

const std::vector<BlankCase> kBlankCases = {
    {"linearExpectsMipmaps", GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR},
    {"nearest", GL_NEAREST, GL_NEAREST},
};

class TextureBlankCases : public TextureTest, public ::testing::WithParamInterface<BlankCase> {};

// A mipmapped minification filter can be checked on a texture without further levels because the
// test only queries state and never samples.
TEST_P(TextureBlankCases, clampsAndKeepsRequestedStorage) {
  const BlankCase& c = GetParam();
  std::shared_ptr<Texture> texture = Texture::CreateBlank(8, 4, c.filter, GL_RGB, GL_RGB8);
  EXPECT_EQ(BoundTexture(), static_cast<GLint>(sentinel));
  EXPECT_EQ(texture->Width(), 8);
  EXPECT_EQ(texture->Height(), 4);
  const GLuint name = texture->Handle();
  EXPECT_EQ(Parameter(name, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
  EXPECT_EQ(Parameter(name, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
  EXPECT_EQ(Parameter(name, GL_TEXTURE_MIN_FILTER), c.minFilter);
  EXPECT_EQ(Parameter(name, GL_TEXTURE_MAG_FILTER), static_cast<GLint>(c.filter));
  // Width and Height report what the object remembers; these queries confirm that GL allocated the
  // same size.
  EXPECT_EQ(LevelParameter(name, GL_TEXTURE_WIDTH), 8);
  EXPECT_EQ(LevelParameter(name, GL_TEXTURE_HEIGHT), 4);
  // The requested internal format is kept here, unlike in LoadPicture, where an image without
  // alpha becomes RGBA8.
  EXPECT_EQ(LevelParameter(name, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB8);
}

INSTANTIATE_TEST_SUITE_P(Table, TextureBlankCases, ::testing::ValuesIn(kBlankCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextureTest, subDataReplacesARectangleAndRestoresBinding) {
  std::shared_ptr<Texture> texture = Texture::CreateBlank(4, 2, GL_NEAREST, GL_RGBA, GL_RGBA8);
  // Fills all 4 * 2 * 4 = 32 bytes with 10, a known background against which the patch of 200
  // stands out.
  std::vector<unsigned char> whole(4 * 2 * 4, 10);
  texture->UpdatePixels(GL_RGBA, GL_UNSIGNED_BYTE, whole.data());
  EXPECT_EQ(BoundTexture(), static_cast<GLint>(sentinel));
  std::vector<unsigned char> patch(2 * 1 * 4, 200);
  texture->SetSubData(1, 1, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, patch.data());
  EXPECT_EQ(BoundTexture(), static_cast<GLint>(sentinel));

  const std::vector<unsigned char> texels = TexelsRgba(texture->Handle(), 4, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Offset (1, 1) with size 2 x 1 covers just the texels (1, 1) and (2, 1). The red byte of
      // the latter is at (1 * 4 + 2) * 4 = 24.
      const bool patched = y == 1 && (x == 1 || x == 2);
      EXPECT_EQ(texels[static_cast<size_t>((y * 4 + x) * 4)], patched ? 200 : 10) << x << ", " << y;
    }
  }
}

TEST_F(TextureTest, binderRestoresPreviousBinding) {
  std::shared_ptr<Texture> texture = Texture::CreateBlank(2, 2, GL_NEAREST, GL_RGB, GL_RGB8);
  {
    // The inner scope ends the binder's lifetime, so the check after it sees the binding that its
    // destructor restored.
    TextureBinder binder(*texture);
    EXPECT_EQ(BoundTexture(), static_cast<GLint>(texture->Handle()));
  }
  EXPECT_EQ(BoundTexture(), static_cast<GLint>(sentinel));
}

TEST_F(TextureTest, releaseGraphicsDeletesEveryTextureName) {
  const std::string file = dir.File("small.png");
  ASSERT_TRUE(shelltest::WritePatternPng(file, 4, 4, false));
  // Textures from both factories are used, and the test registers none itself, so the release
  // reaches them only if the factories did.
  std::vector<std::shared_ptr<Texture>> textures = {
      Texture::CreateBlank(4, 4, GL_NEAREST, GL_RGB, GL_RGB8),
      Texture::LoadPicture(file.c_str(), GL_NEAREST, false),
      Texture::CreateBlank(2, 2, GL_LINEAR, GL_RGBA, GL_RGBA8),
  };
  for (const auto& texture : textures) {
    ASSERT_TRUE(glIsTexture(texture->Handle())) << texture->Handle();
  }
  GraphicObjManager::Instance()->ReleaseGraphics();
  for (const auto& texture : textures) {
    EXPECT_FALSE(glIsTexture(texture->Handle())) << texture->Handle();
  }
  EXPECT_TRUE(glIsTexture(sentinel)) << "only registered names are deleted";
  // A second release deletes name 0 for each entry, which GL ignores.
  GraphicObjManager::Instance()->ReleaseGraphics();
  // GL keeps an error until it is read, so this also covers the calls made before the second
  // release.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Counts releases instead of freeing anything, which lets the registry be tested without the GL
// fixture.
class CountingObject : public GraphicObject {
 public:
  void Release() override { ++releases; }
  int releases = 0;
};

TEST(GraphicObjManager, oneInstanceHoldsEachObjectOnce) {
  EXPECT_EQ(GraphicObjManager::Instance(), GraphicObjManager::Instance());
  auto object = std::make_shared<CountingObject>();
  GraphicObjManager::Instance()->RegisterObject(object);
  // Registering the same pointer again must add no second entry; a duplicate would make the count
  // after one release 2 instead of 1.
  GraphicObjManager::Instance()->RegisterObject(object);
  GraphicObjManager::Instance()->ReleaseGraphics();
  EXPECT_EQ(object->releases, 1);
  // Released objects stay registered.
  GraphicObjManager::Instance()->ReleaseGraphics();
  EXPECT_EQ(object->releases, 2);
}

// EXT is chosen first so that the ARB checks prove the pointers are replaced on a later call, not
// just set once.
TEST_F(TextureTest, framebufferEntryPointsFollowTheChoice) {
  FramebufferExt::InitializeExtension(FramebufferExt::ChooseEXT);
  EXPECT_EQ(FramebufferExt::GenerateMipmap, glGenerateMipmapEXT);
  EXPECT_EQ(FramebufferExt::BindFramebuffer, glBindFramebufferEXT);
  EXPECT_EQ(FramebufferExt::DeleteFramebuffers, glDeleteFramebuffersEXT);
  FramebufferExt::InitializeExtension(FramebufferExt::ChooseARB);
  EXPECT_EQ(FramebufferExt::GenerateMipmap, glGenerateMipmap);
  EXPECT_EQ(FramebufferExt::GenFramebuffers, glGenFramebuffers);
  EXPECT_EQ(FramebufferExt::CheckFramebufferStatus, glCheckFramebufferStatus);
  EXPECT_EQ(FramebufferExt::FramebufferTexture2D, glFramebufferTexture2D);
  // The value 2 matches neither choice used above, so the ARB pointers from the previous call must
  // remain.
  FramebufferExt::InitializeExtension(static_cast<FramebufferExt::Type>(2));
  EXPECT_EQ(FramebufferExt::GenerateMipmap, glGenerateMipmap) << "an unknown choice changes nothing";
}

}  // namespace
