// Drawing of links and nodes, read back from the framebuffer of a hidden window.
#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ostream>
#include <string>

#include "Camera.h"
#include "NodeSystemModel.h"
#include "NodeSystemView.h"
#include "ShellTestSupport.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

using shelltest::Rgb;

const Rgb kBlack{0, 0, 0};
const Rgb kLinkColour{0, 192, 227};
const Rgb kNodeColour{0, 130, 155};
const Rgb kOriginColour{255, 186, 0};

// A hidden window with a current GL context, drawn in the viewer's pixel projection.
class NodeSystemViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_FALSE(shelltest::PrivateDisplay().empty());
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window = SDL_CreateWindow("view test", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    context = SDL_GL_CreateContext(window);
    ASSERT_NE(context, nullptr) << SDL_GetError();
    ASSERT_EQ(glewInit(), static_cast<GLenum>(GLEW_OK));
  }
  static void TearDownTestSuite() {
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    context = nullptr;
    window = nullptr;
    SDL_Quit();
  }

  // The viewer's camera for this window: origin at the centre, 76.8 pixels per metre.
  static std::shared_ptr<Camera> viewerCamera() {
    auto camera = std::make_shared<Camera>(glm::vec3(0, 0, 1), glm::vec3(0), glm::vec3(0, 1, 0),
                                           static_cast<float>(kWidth), static_cast<float>(kHeight));
    camera->setAnchorNormalized(glm::vec2(0.5f, 0.5f));
    camera->setPixelsPerMetreRange(1.0f, 2048.0f);
    camera->zoom(2.4f);
    return camera;
  }

  void draw(const std::string& solution, std::shared_ptr<Camera> camera = viewerCamera()) {
    ASSERT_NE(context, nullptr);
    model = shelltest::ModelFromText(solution);
    ASSERT_TRUE(model);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glViewport(0, 0, kWidth, kHeight);
    glOrtho(0, kWidth, 0, kHeight, 1, -1);
    NodeSystemView(model, 0.1f).render(camera);
    glFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "no size change inside glBegin/glEnd";
  }

  // Colour of the pixel whose lower-left corner is (x, y), bottom-left origin.
  static Rgb pixel(int x, int y) {
    unsigned char rgba[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2]};
  }

  // Lit pixels of row y, from x0 to x1 inclusive.
  static int litInRow(int y, int x0, int x1) {
    int lit = 0;
    for (int x = x0; x <= x1; ++x) lit += pixel(x, y) != kBlack ? 1 : 0;
    return lit;
  }

  static SDL_Window* window;
  static SDL_GLContext context;
  std::shared_ptr<NodeSystemModel> model;
};

SDL_Window* NodeSystemViewTest::window = nullptr;
SDL_GLContext NodeSystemViewTest::context = nullptr;

void expectColour(const Rgb& actual, const Rgb& expected, const char* label) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[c], expected[c], 2) << label << " channel " << c;
}

// Node 0 (origin) at the world origin, node 1 (ordinary) at (1, 0, 0), joined by one link.
const char* const kPair =
    "end_time 1 step 1 node_count 2 origin_node_count 1 0 link_count 1 0 1\n"
    "frame 0 0 0 0 0 0 0 0 1 1 0 0 0 0 0";

TEST_F(NodeSystemViewTest, originNodeAtCentreOrdinaryNodeOneMetreRightLinkBetween) {
  draw(kPair);
  // The centre is (160, 120); one metre is 76.8 pixels.
  expectColour(pixel(160, 120), kOriginColour, "origin node");
  expectColour(pixel(236, 120), kNodeColour, "node at (1, 0, 0)");
  expectColour(pixel(198, 120), kLinkColour, "link midway");
  expectColour(pixel(198, 140), kBlack, "beside the link");
  expectColour(pixel(300, 120), kBlack, "beyond the node");
}

TEST_F(NodeSystemViewTest, linkIsChainWidthThick) {
  draw(kPair);
  // 0.1 m at 76.8 px/m: 7.68 pixels across, centred on y = 120.
  int lit = 0;
  for (int y = 100; y <= 140; ++y) lit += pixel(198, y) != kBlack ? 1 : 0;
  EXPECT_GE(lit, 7);
  EXPECT_LE(lit, 9);
}

TEST_F(NodeSystemViewTest, originNodesAreLargerThanOrdinaryOnes) {
  // Origin node at x = -1, ordinary node at x = +1; no links.
  draw("end_time 1 step 1 node_count 2 origin_node_count 1 0 frame 0 0 -1 0 0 0 0 0 1 1 0 0 0 0 0");
  const int origin = litInRow(120, 60, 110);     // around x = 83.2
  const int ordinary = litInRow(120, 210, 260);  // around x = 236.8
  EXPECT_GT(origin, ordinary);
  EXPECT_GE(ordinary, 6);
  EXPECT_LE(origin, 11);  // 1.2 x 7.68 = 9.2 pixels
}

struct CoverCase {
  const char* name;
  const char* text;
  Rgb top;
};

// Two nodes at the same place: the later id is drawn last, whichever size batch it is in.
const CoverCase kCoverCases[] = {
    {"ordinaryAfterOrigin", "end_time 1 step 1 node_count 2 origin_node_count 1 0 frame 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0",
     kNodeColour},
    {"originAfterOrdinary", "end_time 1 step 1 node_count 2 origin_node_count 1 1 frame 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0",
     kOriginColour},
    {"nodesCoverLinks",
     "end_time 1 step 1 node_count 3 link_count 1 1 2 frame 0 0 0 0 0 0 0 0 1 -1 0 0 0 0 0 2 1 0 0 0 0 0", kNodeColour},
};

void PrintTo(const CoverCase& c, std::ostream* os) { *os << c.name; }

class NodeCoverCases : public NodeSystemViewTest, public ::testing::WithParamInterface<CoverCase> {};

TEST_P(NodeCoverCases, laterDrawingCoversEarlier) {
  draw(GetParam().text);
  expectColour(pixel(160, 120), GetParam().top, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Table, NodeCoverCases, ::testing::ValuesIn(kCoverCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(NodeSystemViewTest, picturesFollowTheCurrentFrame) {
  draw("end_time 1 step 1 node_count 1 origin_node_count 1 0 frame 0 0 0 0 0 0 0 0 frame 1 0 1 0 0 0 0 0");
  expectColour(pixel(160, 120), kOriginColour, "frame 0");
  model->setCurrentFrame(1);
  glClear(GL_COLOR_BUFFER_BIT);
  NodeSystemView(model, 0.1f).render(viewerCamera());
  glFinish();
  expectColour(pixel(160, 120), kBlack, "frame 1: moved away");
  expectColour(pixel(236, 120), kOriginColour, "frame 1");
}

TEST_F(NodeSystemViewTest, solutionsWithoutFramesDrawNothing) {
  for (const char* text : {"", "node_count 3 link_count 2 0 1 1 2 end_time 1 step 1"}) {
    draw(text);
    EXPECT_EQ(litInRow(120, 0, kWidth - 1), 0) << text;
  }
}

}  // namespace

namespace {

// What the view changes for its drawing is the caller's again afterwards, with frames or without.
TEST_F(NodeSystemViewTest, leavesTheCallersGlStateAsItWas) {
  for (const char* text : {kPair, ""}) {
    glDisable(GL_BLEND);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POINT_SMOOTH);
    glLineWidth(1.0f);
    glPointSize(1.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(3.0f, 4.0f, 0.0f);
    draw(text);
    EXPECT_FALSE(glIsEnabled(GL_BLEND)) << text;
    EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH)) << text;
    EXPECT_FALSE(glIsEnabled(GL_POINT_SMOOTH)) << text;
    GLfloat width = 0.0f, size = 0.0f, matrix[16] = {};
    glGetFloatv(GL_LINE_WIDTH, &width);
    glGetFloatv(GL_POINT_SIZE, &size);
    glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
    EXPECT_EQ(width, 1.0f) << text;
    EXPECT_EQ(size, 1.0f) << text;
    EXPECT_EQ(matrix[12], 3.0f) << text;
    EXPECT_EQ(matrix[13], 4.0f) << text;
  }
}

}  // namespace
