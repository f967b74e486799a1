// The periodic box in the viewer: the side file beside a solution, its outline, and links across its faces
// drawn by the minimum image, read back from the framebuffer of a hidden window.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>

#include "BoxFile.h"
#include "Camera.h"
#include "NodeSystemModel.h"
#include "NodeSystemView.h"
#include "ShellTestSupport.h"

namespace {

using shelltest::Rgb;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
const Rgb kBlack{0, 0, 0};
const Rgb kLinkColour{0, 192, 227};

struct BoxFileCase {
  const char* name;
  const char* text;
  BoxFileStatus status;
  const char* why;  // part of the reason, for an invalid file
};

const BoxFileCase kBoxFileCases[] = {
    {"tiltedPlane", "box_size 1.5 1.2 0\nbox_tilt 0.25 0 0\nbox_periodic x y\n", BoxFileStatus::Read, ""},
    {"fullDigitsNoAxes", "box_size 1.0000000000000002 2 3\nbox_tilt 0 0 0\nbox_periodic\n", BoxFileStatus::Read, ""},
    {"twoLengths", "box_size 1 1\nbox_tilt 0 0 0\nbox_periodic x y\n", BoxFileStatus::Invalid, "three numbers"},
    {"tiltMissing", "box_size 1 1 0\nbox_periodic x y\n", BoxFileStatus::Invalid, "expected \"box_tilt\""},
    {"periodicMissing", "box_size 1 1 0\nbox_tilt 0 0 0\n", BoxFileStatus::Invalid, "\"box_periodic\" is missing"},
    {"unknownAxis", "box_size 1 1 0\nbox_tilt 0 0 0\nbox_periodic x w\n", BoxFileStatus::Invalid, "not an axis"},
    {"axisTwice", "box_size 1 1 0\nbox_tilt 0 0 0\nbox_periodic y y\n", BoxFileStatus::Invalid, "named twice"},
    {"negativeLength", "box_size 1 -1 0\nbox_tilt 0 0 0\nbox_periodic x\n", BoxFileStatus::Invalid, "negative"},
    {"flatPeriodicAxis", "box_size 1 1 0\nbox_tilt 0 0 0\nbox_periodic x y z\n", BoxFileStatus::Invalid,
     "the box's length along z is 0"},
    {"notFinite", "box_size 1 1 1e999\nbox_tilt 0 0 0\nbox_periodic x\n", BoxFileStatus::Invalid, "box_size"},
};

void PrintTo(const BoxFileCase& c, std::ostream* os) { *os << c.name; }

class BoxFileCases : public ::testing::TestWithParam<BoxFileCase> {};

TEST_P(BoxFileCases, readOrRefusedWithTheReason) {
  shelltest::TempDir dir;
  dir.Write("run.box", GetParam().text);
  PeriodicBox box;
  std::string why;
  EXPECT_EQ(readBoxFile(dir.File("run.box"), box, why), GetParam().status);
  if (GetParam().status == BoxFileStatus::Invalid) {
    EXPECT_NE(why.find(GetParam().why), std::string::npos) << why;
    EXPECT_NE(why.find("run.box"), std::string::npos) << why;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BoxFileCases, ::testing::ValuesIn(kBoxFileCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(PeriodicBox, sideFileNameAndTheShortestImageOfATiltedCell) {
  EXPECT_EQ(boxFileFor("runs/a.b.sol"), "runs/a.b.box");
  EXPECT_EQ(boxFileFor("a.sta"), "");
  EXPECT_EQ(boxFileFor(".sol"), ".box");
  PeriodicBox box;
  box.size = glm::dvec3(1.0, 1.0, 0.0);
  box.tilt = glm::dvec3(0.5, 0.0, 0.0);
  box.periodic = {true, true, false};
  // d - b, shorter than d - b + a; z has no images.
  const glm::dvec3 image = box.minimumImage(glm::dvec3(0.1, 0.9, 3.0));
  EXPECT_NEAR(image.x, -0.4, 1e-12);
  EXPECT_NEAR(image.y, -0.1, 1e-12);
  EXPECT_EQ(image.z, 3.0);
  // Already the shortest: the very same vector.
  const glm::dvec3 inside(0.3, -0.2, 0.0);
  EXPECT_EQ(box.minimumImage(inside), inside);
}

// Node 0 at (0.1, 0.6), node 1 at (1.4, 0.6), one link between: in a box 1.5 long along a periodic x it is
// 0.2 long, across the face x = 0. A second frame moves node 1 0.02 closer to the face x = 1.5: the link is
// 0.22 long then, a strain of 0.1.
const char* const kAcrossTheFace =
    "end_time 2 step 1 node_count 2 link_count 1 0 1\n"
    "frame 0 0 0.1 0.6 0 0 0 0 1 1.4 0.6 0 0 0 0\n"
    "frame 1 0 0.1 0.6 0 0 0 0 1 1.38 0.6 0 0 0 0";

PeriodicBox planeBox() {
  PeriodicBox box;
  box.size = glm::dvec3(1.5, 1.2, 0.0);
  box.periodic = {true, true, false};
  return box;
}

TEST(BoxModel, solutionFileFindsTheBoxBesideIt) {
  shelltest::TempDir dir;
  dir.Write("run.sol", kAcrossTheFace);
  {
    const auto model = NodeSystemModel::createFromFile(dir.File("run.sol").c_str());
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->hasBox());
  }
  dir.Write("run.box", "box_size 1.5 1.2 0\nbox_tilt 0.25 0 0\nbox_periodic x y\n");
  {
    const auto model = NodeSystemModel::createFromFile(dir.File("run.sol").c_str());
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->hasBox());
    EXPECT_EQ(model->getBox().size, glm::dvec3(1.5, 1.2, 0.0));
    EXPECT_EQ(model->getBox().tilt, glm::dvec3(0.25, 0.0, 0.0));
    EXPECT_TRUE(model->getBox().periodic[0] && model->getBox().periodic[1] && !model->getBox().periodic[2]);
    EXPECT_EQ(model->getNumberOfFrames(), 2u);
  }
  dir.Write("run.box", "box_size 1.5 1.2\n");
  {
    shelltest::LogCapture log;
    const auto model = NodeSystemModel::createFromFile(dir.File("run.sol").c_str());
    ASSERT_TRUE(model) << "a broken side file does not cost the solution";
    EXPECT_FALSE(model->hasBox());
    EXPECT_TRUE(log.TextContains("run.box: \"box_size\" needs three numbers; the solution is shown without a box"))
        << log.Text();
  }
}

TEST(BoxModel, strainOfALinkAcrossTheFaceIsTheImages) {
  const auto model = shelltest::ModelFromText(kAcrossTheFace);
  ASSERT_TRUE(model);
  model->setBox(planeBox());
  NodeSystemView view(model, 0.1f);
  view.setStrainColouring(true);
  EXPECT_NEAR(view.getStrainRange(), 0.1, 1e-9);
  model->setCurrentFrame(1);
  EXPECT_NEAR(view.linkStrain(0), 0.1, 1e-9);
}

// The viewer's drawing in a 320 x 240 window: the world origin at the centre (160, 120), 76.8 pixels per metre.
class BoxPicture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gl.Error().empty()) << gl.Error(); }

  void draw(const char* solution, const PeriodicBox* box) {
    model = shelltest::ModelFromText(solution);
    ASSERT_TRUE(model);
    if (box) model->setBox(*box);
    auto camera = std::make_shared<Camera>(glm::vec3(0, 0, 1), glm::vec3(0), glm::vec3(0, 1, 0),
                                           static_cast<float>(kWidth), static_cast<float>(kHeight));
    camera->setAnchorNormalized(glm::vec2(0.5f, 0.5f));
    camera->setPixelsPerMetreRange(1.0f, 2048.0f);
    camera->zoom(2.4f);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    gl.UsePixelProjection();
    NodeSystemView(model, 0.1f).render(camera);
    glFinish();
  }

  static Rgb pixel(int x, int y) {
    unsigned char rgba[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2]};
  }
  static int px(double metres) { return static_cast<int>(160.0 + 76.8 * metres); }
  static int py(double metres) { return static_cast<int>(120.0 + 76.8 * metres); }
  // A grey pixel of the outline within two pixels of (x, y), across a horizontal (or vertical) edge.
  static bool outlineNear(int x, int y, bool horizontal) {
    for (int k = -2; k <= 2; ++k) {
      const Rgb c = horizontal ? pixel(x, y + k) : pixel(x + k, y);
      if (c[0] >= 40 && c[0] == c[1] && c[1] == c[2]) return true;
    }
    return false;
  }
  static int litInRow(int y, int x0, int x1) {
    int lit = 0;
    for (int x = x0; x <= x1; ++x) lit += pixel(x, y) != kBlack ? 1 : 0;
    return lit;
  }

  shelltest::GlContext gl{kWidth, kHeight};
  std::shared_ptr<NodeSystemModel> model;
};

TEST_F(BoxPicture, outlineDrawnAndALinkAcrossTheFaceNotDrawnThroughTheMiddle) {
  const PeriodicBox box = planeBox();
  draw(kAcrossTheFace, &box);
  const int row = py(0.6);
  // The four sides of the 1.5 x 1.2 parallelogram.
  EXPECT_TRUE(outlineNear(px(0.75), py(0.0), true)) << "bottom side";
  EXPECT_TRUE(outlineNear(px(0.75), py(1.2), true)) << "top side";
  EXPECT_TRUE(outlineNear(px(0.0), py(0.3), false)) << "left side";
  EXPECT_TRUE(outlineNear(px(1.5), py(0.3), false)) << "right side";
  // Between the nodes, across the box's middle, nothing is drawn.
  EXPECT_EQ(litInRow(row, px(0.3), px(1.2)), 0);
  // The two halves of the link's image: leaving the box at x = 0, and beyond it at x = 1.5.
  EXPECT_TRUE(shelltest::Near(pixel(px(-0.06), row), kLinkColour)) << shelltest::Show(pixel(px(-0.06), row));
  EXPECT_TRUE(shelltest::Near(pixel(px(1.56), row), kLinkColour)) << shelltest::Show(pixel(px(1.56), row));

  // Without the box the same link is drawn from end to end, and no outline.
  draw(kAcrossTheFace, nullptr);
  EXPECT_TRUE(shelltest::Near(pixel(px(0.75), row), kLinkColour));
  EXPECT_FALSE(outlineNear(px(0.75), py(1.2), true));
}

TEST_F(BoxPicture, aCellPeriodicAlongZShowsTheProjectionOfItsTwelveEdges) {
  // c = (0.4, 0.3, 1): the face at c is drawn shifted by (0.4, 0.3) on the screen; its top side at y = 1.3.
  PeriodicBox box;
  box.size = glm::dvec3(1.0, 1.0, 1.0);
  box.tilt = glm::dvec3(0.0, 0.4, 0.3);
  const char* const oneNode = "end_time 1 step 1 node_count 1 frame 0 0 -1 -1 0 0 0 0";
  for (const bool zPeriodic : {true, false}) {
    box.periodic = {true, true, zPeriodic};
    draw(oneNode, &box);
    EXPECT_TRUE(outlineNear(px(0.5), py(1.0), true)) << "the a-b face, z periodic " << zPeriodic;
    EXPECT_EQ(outlineNear(px(0.9), py(1.3), true), zPeriodic) << "the face at c, z periodic " << zPeriodic;
    EXPECT_EQ(outlineNear(px(1.4), py(0.65), false), zPeriodic) << "the side a + c, z periodic " << zPeriodic;
  }
}

}  // namespace
