// Bitmap font: .fnt parsing, pen movement, fallbacks and drawing, observed through GL feedback and pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Application.h"
#include "FontRenderer.h"
#include "GraphicObjManager.h"
#include "ShellTestSupport.h"

using shelltest::CapturedQuad;

namespace {

// The pen starts well inside the 640 x 480 window, so expected positions can be given relative to
// it and a line feed can go down without leaving the window: an offset of -21 still lands at y =
// 279.
const float kPenX = 100.0f;
const float kPenY = 300.0f;
// Fonts without a bitmap get a 16 x 16 placeholder, so texture coordinates are in sixteenths.
const float kPlaceholderSize = 16.0f;

// Shared by the table-driven and the single tests. Load turns .fnt text into a real file and a
// font, and Draw turns that font and a text into the quads that reached GL. A test therefore
// checks parsing and pen movement only through what is drawn or logged, not through the font's
// internals.
class FontRendererTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no font is loaded without a
  // working context.
  void SetUp() override { ASSERT_EQ(gl.Error(), "") << "viewer tests need a display with OpenGL 2.0"; }

  // Returns whatever LoadFont returns, which is null for a file that can't be read as a font, so
  // callers assert the pointer before drawing. A bitmap named in the contents has to be written
  // into dir beforehand.
  std::shared_ptr<FontRenderer> Load(const std::string& contents, const std::string& name = "font.fnt") {
    dir.Write(name, contents);
    return FontRenderer::LoadFont(dir.File(name).c_str());
  }

  // The projection is set first so that captured coordinates are window pixels and compare
  // directly with kPenX and kPenY. The result holds one quad per drawn glyph, in text order;
  // skipped bytes leave no entry.
  std::vector<CapturedQuad> Draw(FontRenderer& font, const char* text) {
    gl.UsePixelProjection();
    return shelltest::CaptureQuads([&]() { font.RenderText(kPenX, kPenY, text); });
  }

  // Fonts are locals of the test bodies, so they are released before the fixture's members are
  // destroyed and the context still exists at that moment.
  shelltest::GlContext gl{640, 480};
  shelltest::TempDir dir;
};

// Both strings are pasted in unescaped. The attribute must bring its own leading space: "
// bitmap='g.png'" gives <font bitmap='g.png'>, while without the space the tag name itself would
// change.
std::string FontXml(const std::string& letters, const std::string& bitmapAttribute = "") {
  return "<?xml version=\"1.0\"?>\n<font" + bitmapAttribute + ">\n" + letters + "</font>\n";
}

// Glyph rectangle on screen, relative to the pen start.
struct Placed {
  // x and y give the lower left corner, with y growing upwards, so glyphs on a second line have a
  // negative y.
  float x, y, w, h;
};

struct LayoutCase {
  // Also becomes part of the GoogleTest test name, so it must be unique in the table and consist
  // of letters, digits and underscores.
  const char* name;
  const char* letters;
  const char* text;
  std::vector<Placed> expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// Pen arithmetic per glyph: x += pre; draw at x; x += w + post. Line feed: x = start, y -= 1.5 * tallest h.
const std::vector<LayoutCase> kLayoutCases = {
    {"hexWithAndWithoutXMeanTheSameCodeAndTheLaterWins",
     "<letter x='1' y='2' w='3' h='4'>41</letter><letter w='7' h='8' pre='1' post='2'>x41</letter>",
     "AA",
     {{1, 0, 7, 8}, {11, 0, 7, 8}}},
    {"lowerCaseHexDigits", "<letter w='6' h='2'>6a</letter>", "j", {{0, 0, 6, 2}}},
    {"lineFeedMovesDownOneAndAHalfTallestGlyphs",
     "<letter w='8' h='14'>41</letter><letter w='8' h='7'>42</letter>",
     "AB\nBA",
     {{0, 0, 8, 14}, {8, 0, 8, 7}, {0, -21, 8, 7}, {8, -21, 8, 14}}},
    {"leadingWhiteSpaceReadsAsCodeZero",
     "<letter w='2' h='2'>42</letter><letter h='10'> 42</letter>",
     "B\nB",
     {{0, 0, 2, 2}, {0, -15, 2, 2}}},
    {"textWithoutHexDigitsReadsAsCodeZero",
     "<letter w='2' h='2'>42</letter><letter h='12'>zz</letter>",
     "B\nB",
     {{0, 0, 2, 2}, {0, -18, 2, 2}}},
    {"emptyTextAndCodesAbove255AreSkipped",
     "<letter w='2' h='2'>42</letter><letter h='40'></letter><letter h='40'>100</letter>"
     "<letter h='40'>x7FFFFFFFFFFF</letter><letter h='40'>xFFFFFFFF</letter>",
     "B\nB",
     {{0, 0, 2, 2}, {0, -3, 2, 2}}},
    {"missingGlyphAndHighBytesDrawQuestionMark",
     "<letter w='3' h='2'>3F</letter><letter w='5' h='2'>41</letter><letter w='9' h='2'>xE9</letter>",
     "A\x01\xE9"
     "A",
     {{0, 0, 5, 2}, {5, 0, 3, 2}, {8, 0, 3, 2}, {11, 0, 5, 2}}},
    {"withoutQuestionMarkUnknownBytesAreSkipped",
     "<letter w='5' h='2' post='1'>41</letter>",
     "\x01"
     "A\xE9"
     "A",
     {{0, 0, 5, 2}, {6, 0, 5, 2}}},
    {"onlyUnknownBytesDrawNothing", "<letter w='5' h='2'>41</letter>", "\x01\x02\xFF", {}},
};

class FontLayoutCases : public FontRendererTest, public ::testing::WithParamInterface<LayoutCase> {};

// Example from the first row: the later letter wins with w = 7, pre = 1, post = 2. The first A is
// drawn at 0 + 1 = 1, the pen moves on to 1 + 7 + 2 = 10, and the second A is drawn at 11.
TEST_P(FontLayoutCases, placesGlyphsAtThePen) {
  const LayoutCase& c = GetParam();
  std::shared_ptr<FontRenderer> font = Load(FontXml(c.letters));
  ASSERT_TRUE(font);
  const std::vector<CapturedQuad> quads = Draw(*font, c.text);
  // Must be fatal, because the loop indexes c.expected by the number of captured quads.
  ASSERT_EQ(quads.size(), c.expected.size());
  for (size_t i = 0; i < quads.size(); ++i) {
    const Placed& e = c.expected[i];
    EXPECT_NEAR(quads[i].left, kPenX + e.x, 1e-3) << "glyph " << i;
    EXPECT_NEAR(quads[i].bottom, kPenY + e.y, 1e-3) << "glyph " << i;
    EXPECT_NEAR(quads[i].right - quads[i].left, e.w, 1e-3) << "glyph " << i;
    EXPECT_NEAR(quads[i].top - quads[i].bottom, e.h, 1e-3) << "glyph " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FontLayoutCases, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// s = x / tw at the left edge; the image's top row is t = 0, so the glyph's bottom has t = (y + h) / th.
TEST_F(FontRendererTest, glyphTextureCoordinatesComeFromItsImageRectangle) {
  // The four values are chosen so that every edge differs: left 5, right 5 + 7 = 12, top 6, bottom
  // 6 + 8 = 14. A mixed-up edge or axis can't pass by coincidence.
  std::shared_ptr<FontRenderer> font = Load(FontXml("<letter x='5' y='6' w='7' h='8'>41</letter>"));
  ASSERT_TRUE(font);
  const std::vector<CapturedQuad> quads = Draw(*font, "A");
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_NEAR(quads[0].sBottomLeft, 5 / kPlaceholderSize, 1e-5);
  EXPECT_NEAR(quads[0].tBottomLeft, 14 / kPlaceholderSize, 1e-5);
  EXPECT_NEAR(quads[0].sTopRight, 12 / kPlaceholderSize, 1e-5);
  EXPECT_NEAR(quads[0].tTopRight, 6 / kPlaceholderSize, 1e-5);
}

// The read-out "FPS: 60": the pen ends at the start plus the sum of pre + w + post over the seven glyphs.
TEST_F(FontRendererTest, penAdvanceOverFrameRateReadout) {
  std::shared_ptr<FontRenderer> font =
      Load(FontXml("<letter w='7' h='9' pre='1' post='1'>46</letter>"  // F: 9
                   "<letter w='6' h='9' post='2'>50</letter>"          // P: 8
                   "<letter w='5' h='9' pre='2'>53</letter>"           // S: 7
                   "<letter w='2' h='9' pre='1' post='1'>3A</letter>"  // ':': 4
                   "<letter w='4' h='1'>20</letter>"                   // ' ': 4
                   "<letter w='6' h='9' pre='1'>36</letter>"           // 6: 7
                   "<letter w='6' h='9' post='3'>30</letter>"          // 0: 9
                   "<letter w='1' h='1'>7C</letter>"));                // '|' marks where the pen ended
  ASSERT_TRUE(font);
  const std::vector<CapturedQuad> quads = Draw(*font, "FPS: 60|");
  // Seven read-out glyphs plus the marker: the space has a glyph of its own here and yields a quad
  // like the others.
  ASSERT_EQ(quads.size(), 8u);
  // 9 + 8 + 7 + 4 + 4 + 7 + 9 = 48. The marker has no pre, so its left edge is exactly where the
  // pen ended.
  EXPECT_NEAR(quads.back().left, kPenX + 48, 1e-3);
}

struct LoadFailureCase {
  const char* name;
  const char* contents;  // nullptr: no file at all
  // Only the start is compared, since what follows may be parser wording or a file path.
  const char* messagePrefix;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LoadFailureCase& c, std::ostream* os) { *os << c.name; }

const std::vector<LoadFailureCase> kLoadFailureCases = {
    {"missingFile", nullptr, "Font error: "},
    {"malformedXml", "<font bitmap='a.png'><letter>41</font>", "Font error: "},
    {"noFontRoot", "<fonts bitmap='a.png'><letter w='1' h='1'>41</letter></fonts>",
     "Font error: can't find root <font> tag in file "},
};

class FontLoadFailures : public FontRendererTest, public ::testing::WithParamInterface<LoadFailureCase> {};

TEST_P(FontLoadFailures, logAndReturnNoFont) {
  const LoadFailureCase& c = GetParam();
  const std::string file = dir.File("broken.fnt");
  if (c.contents != nullptr) {
    dir.Write("broken.fnt", c.contents);
  }
  // Capturing starts after the file is written, so the single expected line can only come from the
  // load.
  shelltest::LogCapture log;
  EXPECT_FALSE(FontRenderer::LoadFont(file.c_str()));
  ASSERT_EQ(log.Lines().size(), 1u);
  // rfind with position 0 can match only at the very start, which makes this a starts-with check.
  EXPECT_EQ(log.Lines()[0].rfind(c.messagePrefix, 0), 0u) << log.Lines()[0];
}

INSTANTIATE_TEST_SUITE_P(Table, FontLoadFailures, ::testing::ValuesIn(kLoadFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FontRendererTest, missingRootMessageNamesTheFile) {
  dir.Write("other.fnt", "<glyphs/>");
  const std::string file = dir.File("other.fnt");
  shelltest::LogCapture log;
  EXPECT_FALSE(FontRenderer::LoadFont(file.c_str()));
  EXPECT_TRUE(log.Contains("Font error: can't find root <font> tag in file " + file));
}

TEST_F(FontRendererTest, fontWithoutUsableLettersLoadsAndDrawsNothing) {
  // Installed before the load, so the check for an empty log covers both loading and drawing.
  shelltest::LogCapture log;
  // Code 123 is hexadecimal, 291 in decimal, and so above 255. The font is left without any glyph,
  // not even the question mark that would stand in for missing ones.
  std::shared_ptr<FontRenderer> font = Load(FontXml("<letter w='4' h='4'>123</letter>", " bitmap='g.png'"));
  ASSERT_TRUE(font);
  EXPECT_TRUE(Draw(*font, "A?\x23").empty());
  EXPECT_TRUE(log.Lines().empty()) << "the placeholder is used without looking for the image";
}

struct BitmapPathCase {
  const char* name;
  const char* fontName;  // inside the temporary directory
  bool relativeToWorkingDir;
  const char* expectedImage;  // as reported, after the directory prefix
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BitmapPathCase& c, std::ostream* os) { *os << c.name; }

// The image sits beside the font: everything before the last '/' or '\\', then "/", then the bitmap name.
const std::vector<BitmapPathCase> kBitmapPathCases = {
    {"slashSeparatedPath", "font.fnt", false, "/glyphs.png"},
    {"backslashSeparatorBecomesSlash", "sub\\font.fnt", false, "/sub/glyphs.png"},
    {"noSeparatorMeansWorkingDirectory", "font.fnt", true, "glyphs.png"},
};

class FontBitmapPaths : public FontRendererTest, public ::testing::WithParamInterface<BitmapPathCase> {};

TEST_P(FontBitmapPaths, imageIsLookedUpBesideTheFont) {
  const BitmapPathCase& c = GetParam();
  // glyphs.png is deliberately never written: the message about the missing image is what reveals
  // the path that was tried.
  dir.Write(c.fontName, FontXml("<letter w='1' h='1'>41</letter>", " bitmap='glyphs.png'"));
  const std::string previousDir = std::filesystem::current_path().string();
  std::string fontPath = dir.File(c.fontName);
  // For the backslash row the font path is the directory plus "/sub\font.fnt". Cutting at the last
  // separator leaves the directory plus "/sub", and the image is then expected at
  // "/sub/glyphs.png" below the directory.
  std::string expected = dir.Path() + c.expectedImage;
  if (c.relativeToWorkingDir) {
    std::filesystem::current_path(dir.Path());
    fontPath = c.fontName;
    expected = c.expectedImage;
  }
  shelltest::LogCapture log;
  std::shared_ptr<FontRenderer> font = FontRenderer::LoadFont(fontPath.c_str());
  // Restored before the first fatal assertion. Otherwise a failure would leave the whole process
  // in a temporary directory, and later tests that use relative paths would fail too.
  std::filesystem::current_path(previousDir);
  ASSERT_TRUE(font);
  EXPECT_TRUE(log.Contains("Image file \"" + expected + "\" not found or have unsupported format!"))
      << (log.Lines().empty() ? std::string("no message") : log.Lines()[0]);
  // Unlike a font that names no bitmap, which draws with the placeholder, a font whose named image
  // can't be loaded still loads but yields no quads.
  EXPECT_TRUE(Draw(*font, "A").empty()) << "a font without its image draws nothing";
}

INSTANTIATE_TEST_SUITE_P(Table, FontBitmapPaths, ::testing::ValuesIn(kBitmapPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FontRendererTest, loadedImageSizeScalesTextureCoordinates) {
  // Width and height differ, so dividing by the wrong one shows: s runs from 8 / 32 = 0.25 to 16 /
  // 32 = 0.5, and t from 4 / 16 = 0.25 at the top to (4 + 12) / 16 = 1 at the bottom.
  ASSERT_TRUE(shelltest::WritePatternPng(dir.File("glyphs.png"), 32, 16, true));
  std::shared_ptr<FontRenderer> font =
      Load(FontXml("<letter x='8' y='4' w='8' h='12'>41</letter>", " bitmap='glyphs.png'"));
  ASSERT_TRUE(font);
  const std::vector<CapturedQuad> quads = Draw(*font, "A");
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_NEAR(quads[0].sBottomLeft, 8 / 32.0, 1e-5);
  EXPECT_NEAR(quads[0].tBottomLeft, 16 / 16.0, 1e-5);
  EXPECT_NEAR(quads[0].sTopRight, 16 / 32.0, 1e-5);
  EXPECT_NEAR(quads[0].tTopRight, 4 / 16.0, 1e-5);
}

// Draws the read-out with the shipped font, as the viewer does, and reads the frame back.
class ReadoutApp : public Application {
 public:
  bool OnCreate() override {
    // Set before the font is loaded, so the test can tell a viewer that never got as far as
    // OnCreate from one that lacks the font file.
    created = true;
    font = FontRenderer::LoadFont("fonts/consolas14.fnt");
    return font != nullptr;
  }
  void OnRender() override {
    const int w = WindowWidth();
    const int h = WindowHeight();
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit per pixel with the origin at the bottom left, the same layout glReadPixels uses, so
    // text positions are also pixel indices.
    glOrtho(0.0, w, 0.0, h, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    GfxBeginScene();
    font->RenderText(20.0f, static_cast<float>(h - 40), "FPS: 60");
    pixels.assign(static_cast<size_t>(w * h) * 4, 0);
    // The frame is read before GfxEndScene, because the back buffer's contents are undefined once
    // buffers have been swapped.
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    width = w;
    height = h;
    GfxEndScene();
    // One frame is enough; ending here lets SystemExecute return to the test.
    SystemExit();
  }
  // Brightest red value inside [x0, x1) x [y0, y1), bottom-left origin.
  int Brightest(int x0, int y0, int x1, int y1) const {
    int best = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y) {
      for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) {
        // Rows lie bottom first without padding, four bytes per pixel, so this index is the red
        // byte of (x, y). A rectangle that is empty after clamping gives 0.
        best = std::max(best, static_cast<int>(pixels[static_cast<size_t>((y * width + x) * 4)]));
      }
    }
    return best;
  }

  bool created = false;
  std::shared_ptr<FontRenderer> font;
  std::vector<unsigned char> pixels;
  int width = 0;
  int height = 0;
};

TEST(FontRendererPixels, readoutAppearsAboveItsBaseline) {
  char program[] = "flexon_view_tests";
  char* argv[] = {program};
  ASSERT_FALSE(shelltest::PrivateDisplay().empty());
  ReadoutApp app;
  const int result = app.SystemExecute(1, argv);
  // Checked before the result, so a failure to start isn't reported as a missing font.
  ASSERT_TRUE(app.created);
  ASSERT_EQ(result, 0) << "needs fonts/consolas14.fnt in the working directory";
  ASSERT_GT(app.height, 40);
  const int baseline = app.height - 40;
  // Seven 8 px cells 14 px high, from x = 20 on the baseline up.
  EXPECT_GT(app.Brightest(20, baseline, 20 + 7 * 8, baseline + 14), 128) << "no text where it was drawn";
  // The upper bound is exclusive, which leaves row baseline - 1 unchecked as a margin. Expecting
  // exactly 0 relies on a background without red.
  EXPECT_EQ(app.Brightest(0, 0, app.width, baseline - 1), 0) << "text below the baseline";
  // The read-out ends at 20 + 56 = 76; checking starts at 77 to leave one column of margin.
  EXPECT_EQ(app.Brightest(20 + 7 * 8 + 1, 0, app.width, app.height), 0) << "text right of the read-out";
  // The space between ':' and '6' stays dark.
  EXPECT_EQ(app.Brightest(20 + 4 * 8, baseline, 20 + 4 * 8 + 8, baseline + 14), 0);
}

}  // namespace
