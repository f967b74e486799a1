// Hostile solution and font files read from disk as the viewer reads them: refused with one logged line, or
// read as far as they make sense, never outside the tables; and the real viewer refusing a solution file.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "FontRenderer.h"
#include "NodeSystemModel.h"
#include "ShellTestSupport.h"

namespace {

const std::string kHeader = "start_time 0\nend_time 1\nstep 0.5\nnode_count 2\n";
const std::string kFrame0 = "\nframe 0\n0 0 0 0 0 0 0\n1 1 0 0 0 0 0\n";

struct SolutionCase {
  std::string name;
  std::string text;
  std::string message;  // the one logged line of a refusal; empty for a file that is read
  size_t nodes, links, frames;
  double lastNodeX;  // x of the last node in the last frame, for a file with frames
};

void PrintTo(const SolutionCase& c, std::ostream* os) { *os << c.name; }

const std::string kMax = "18446744073709551615";

// 500 nodes in a file of about 1500 bytes, every one named in the origin list.
std::string craftedNodeCount() {
  std::string text = "end_time 1 step 1 node_count 500 origin_node_count 500";
  for (int id = 0; id < 500; ++id) text += " " + std::to_string(id);
  return text + " frame 0 0 0 0 0 0 0 0";
}

std::vector<SolutionCase> SolutionCases() {
  return {
      // Huge counts: a node count larger than the file is refused, other counts end with the file.
      {"hugeNodeCount", "end_time 1 step 1 node_count " + kMax + " frame 0",
       "parse solution error: node_count " + kMax + " is more than a file of 57 bytes can describe", 0, 0, 0, 0},
      // Counts no file of this size could hold, or more origin nodes than nodes: a corrupt header, refused
      // instead of opening an empty scene.
      {"hugeLinkCount", kHeader + "link_count " + kMax + "\n0 1\n1 0\n",
       "parse solution error: link_count " + kMax + " (line 5) is more than a file of 86 bytes can hold", 0, 0, 0, 0},
      {"linkCountTenToTheTwelve", kHeader + "link_count 1000000000000\n0 1\n" + kFrame0,
       "parse solution error: link_count 1000000000000 (line 5) is more than a file of 112 bytes can hold", 0, 0, 0, 0},
      {"hugeOriginCount", kHeader + "origin_node_count " + kMax + "\n0 1\n" + kFrame0,
       "parse solution error: origin_node_count " + kMax + " (line 5) is more than node_count 2", 0, 0, 0, 0},
      {"originCountAboveNodeCount", kHeader + "origin_node_count 3\n 0 1 1\n" + kFrame0,
       "parse solution error: origin_node_count 3 (line 5) is more than node_count 2", 0, 0, 0, 0},
      // A frame naming a node twice leaves another without a record.
      {"frameNamesANodeTwice", kHeader + "\nframe 0\n0 0 0 0 0 0 0\n0 1 0 0 0 0 0\n",
       "parse solution error: frame 0 (line 8) names node 0 twice", 0, 0, 0, 0},
      // An endless line (of NULs, of digits) is refused at its first kilobyte instead of filling memory.
      {"endlessLineOfNuls", kHeader + std::string(5000, '\0'),
       "parse solution error: line 5 holds a word of more than 1024 bytes: not a solution file", 0, 0, 0, 0},
      {"endlessNumber", kHeader + kFrame0 + "\nframe 0.5\n0 " + std::string(3000, '1'),
       "parse solution error: line 11 holds a word of more than 1024 bytes: not a solution file", 0, 0, 0, 0},
      {"hugeFrameCountInTheHeader", "start_time 0\nend_time 1e300\nstep 1e-300\nnode_count 2\n" + kFrame0, "", 2, 0, 1,
       1},
      // Ids at and far past the node count.
      {"originIdPastTheCount", kHeader + "origin_node_count 1\n" + kMax + "\n",
       "parse solution error: origin node " + kMax + " is not below node_count 2", 0, 0, 0, 0},
      {"linkIdPastTheCount", kHeader + "link_count 1\n0 2\n" + kFrame0,
       "parse solution error: link 0 names node 2, not below node_count 2", 0, 0, 0, 0},
      {"frameIdPastTheCount", kHeader + "\nframe 0\n0 0 0 0 0 0 0\n99 1 0 0 0 0 0\n",
       "parse solution error: frame 0 names node 99, not below node_count 2", 0, 0, 0, 0},
      // A cut-off last frame is left out: its nodes without a record would be drawn at the origin.
      {"cutInsideARecord", kHeader + kFrame0 + "\nframe 0.5\n0 0 0 0 0 0 0\n1 7 0", "", 2, 0, 1, 1},
      {"cutAfterAFrameKeyword", kHeader + kFrame0 + "\nframe", "", 2, 0, 1, 1},
      {"cutAfterTheId", kHeader + kFrame0 + "\nframe 0.5\n1", "", 2, 0, 1, 1},
      // Words where numbers belong end the reading there.
      {"wordAsFrameTime", kHeader + kFrame0 + "\nframe later\n0 0 0 0 0 0 0\n", "", 2, 0, 1, 1},
      {"wordAsCoordinate", kHeader + "\nframe 0\n0 0 0 0 0 0 0\n1 one 0 0 0 0 0\n", "", 2, 0, 0, 0},
      {"wordAsNodeCount", "end_time 1\nstep 0.5\nnode_count two\n" + kFrame0, "", 0, 0, 0, 0},
      // The solver never writes inf or nan into a readable file: such texts end the reading like words.
      {"infCoordinate", kHeader + kFrame0 + "\nframe 0.5\n0 0 0 0 0 0 0\n1 inf 0 0 0 0 0\n", "", 2, 0, 1, 1},
      {"nanVelocity", kHeader + kFrame0 + "\nframe 0.5\n0 0 0 0 0 0 0\n1 3 0 0 nan 0 0\n", "", 2, 0, 1, 1},
      {"nanStep", "start_time 0\nend_time 1\nstep nan\nnode_count 2\n" + kFrame0, "", 0, 0, 0, 0},
      // A node count the file's size allows, but no frame of the file could hold: refused before the model
      // grows to dozens of times the file.
      {"nodeCountNoFrameCouldHold", craftedNodeCount(),
       "parse solution error: a frame of 500 nodes needs at least 7000 bytes, more than the file's " +
           std::to_string(craftedNodeCount().size()),
       0, 0, 0, 0},
  };
}

class HostileSolutionFiles : public ::testing::TestWithParam<SolutionCase> {};

}  // namespace

TEST_P(HostileSolutionFiles, areRefusedOrReadAsFarAsTheyGo) {
  const SolutionCase& c = GetParam();
  shelltest::TempDir dir;
  dir.Write("s.sol", c.text);
  shelltest::LogCapture log;
  const std::shared_ptr<NodeSystemModel> model = NodeSystemModel::createFromFile(dir.File("s.sol").c_str());
  if (!c.message.empty()) {
    EXPECT_FALSE(model);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{c.message});
    return;
  }
  ASSERT_TRUE(model);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(model->getNumberOfNodes(), c.nodes);
  EXPECT_EQ(model->getNumberOfLinks(), c.links);
  ASSERT_EQ(model->getNumberOfFrames(), c.frames);
  if (c.frames > 0) {
    model->setCurrentFrame(c.frames - 1);
    EXPECT_EQ(model->getNodePosition(c.nodes - 1).x, c.lastNodeX);
  }
  for (size_t i = 0; i < model->getNumberOfLinks(); ++i) {
    EXPECT_LT(model->getLink(i).first, model->getNumberOfNodes());
    EXPECT_LT(model->getLink(i).second, model->getNumberOfNodes());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileSolutionFiles, ::testing::ValuesIn(SolutionCases()),
                         [](const auto& i) { return i.param.name; });

namespace {

struct FontCase {
  std::string name;
  std::string xml;
  float height;                 // the tallest glyph that was kept
  std::optional<size_t> quads;  // drawn for the text "A?\x80"; unchecked where glyphs land far off the window
};

void PrintTo(const FontCase& c, std::ostream* os) { *os << c.name; }

std::vector<FontCase> FontCases() {
  const std::string open = "<font bitmap=\"glyphs.png\">";
  return {
      // Codes past 255, past 32 bits, and text that is no code at all (code 0) define nothing drawable.
      {"codesOutOfRange",
       open + "<letter w=\"4\" h=\"90\">100</letter><letter w=\"4\" h=\"91\">x1FF</letter>"
              "<letter w=\"4\" h=\"92\">FFFFFFFFFFFFFFFFFFFF</letter><letter w=\"4\" h=\"93\">-41</letter>"
              "<letter w=\"4\" h=\"8\">41</letter></font>",
       93.0f, 1},
      {"missingBitmapImage", "<font bitmap=\"nowhere.png\"><letter w=\"4\" h=\"8\">41</letter></font>", 8.0f, 0},
      {"emptyLetters", open + "<letter w=\"4\" h=\"8\"></letter><letter/><letter>   </letter></font>", 0.0f, 0},
      // Any int in every metric: the pen and the texture coordinates are summed without overflow.
      {"extremeMetrics",
       open + "<letter x=\"2147483647\" y=\"2147483647\" w=\"2147483647\" h=\"2147483647\" pre=\"2147483647\" "
              "post=\"2147483647\">41</letter><letter x=\"-2147483648\" w=\"-2147483648\" h=\"-5\" "
              "post=\"-2147483648\">3F</letter></font>",
       2147483647.0f, std::nullopt},
  };
}

class HostileFontFiles : public ::testing::TestWithParam<FontCase> {};

}  // namespace

TEST_P(HostileFontFiles, loadAndDrawOnlyWhatTheyDefine) {
  const FontCase& c = GetParam();
  shelltest::GlContext gl(64, 64);
  ASSERT_EQ(gl.Error(), "");
  shelltest::TempDir dir;
  ASSERT_TRUE(shelltest::WritePatternPng(dir.File("glyphs.png"), 8, 8, true));
  dir.Write("font.fnt", c.xml);
  shelltest::LogCapture log;
  const std::shared_ptr<FontRenderer> font = FontRenderer::LoadFont(dir.File("font.fnt").c_str());
  ASSERT_TRUE(font);
  EXPECT_EQ(font->GetHeight(), c.height);
  gl.UsePixelProjection();
  const auto quads = shelltest::CaptureQuads([&]() { font->RenderText(0.0f, 0.0f, "A?\x80"); });
  if (c.quads) {
    EXPECT_EQ(quads.size(), *c.quads);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFontFiles, ::testing::ValuesIn(FontCases()),
                         [](const auto& i) { return i.param.name; });

#ifdef FLEXON_VIEW_BIN
// The real viewer on a solution it refuses: the logged reason, and exit code 1 without a window to close.
TEST(HostileSolutionFiles, viewerRefusesASolutionNamingNodesPastTheCount) {
  ASSERT_FALSE(shelltest::PrivateDisplay().empty());
  shelltest::TempDir dir;
  dir.Write("s.sol", kHeader + "link_count 1\n0 5\n" + kFrame0);
  const std::string log = dir.File("viewer.log");
  // The viewer reads fonts/ from its working directory.
  const int code =
      shelltest::RunProgram({FLEXON_VIEW_BIN, dir.File("s.sol")}, std::string(FLEXON_FONTS_DIR) + "/..", log, 60000);
  EXPECT_EQ(code, 1);
  const std::string text = shelltest::ReadFile(log);
  EXPECT_NE(text.find("parse solution error: link 0 names node 5, not below node_count 2"), std::string::npos) << text;
}
#endif

#ifdef FLEXON_VIEW_BIN
// An endless device as the solution: refused at its first kilobyte, not read into memory until it runs out.
TEST(HostileSolutionFiles, viewerRefusesAnEndlessDevice) {
  ASSERT_FALSE(shelltest::PrivateDisplay().empty());
  shelltest::TempDir dir;
  const std::string log = dir.File("viewer.log");
  const int code = shelltest::RunProgram({FLEXON_VIEW_BIN, "/dev/zero"}, dir.Path(), log, 60000);
  EXPECT_EQ(code, 1);
  const std::string text = shelltest::ReadFile(log);
  EXPECT_NE(text.find("parse solution error: line 1 holds a word of more than 1024 bytes: not a solution file"),
            std::string::npos)
      << text;
}
#endif
