// The viewer loading a GSD trajectory by its name: the same solution as the .sol it was made from, and a cut-off
// or foreign file logged and shown as far as it can be.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "GsdWriter.h"
#include "NodeSystemModel.h"
#include "ShellTestSupport.h"

namespace {

using Type = GsdWriter::Type;

// Three nodes (node 2 an extra node), two links, four frames of step 0.25 from t = 0; every value is exact in
// float, so the .sol text and the float32 GSD hold the same numbers.
constexpr size_t kFrames = 4;
double value(size_t frame, size_t node, int c) { return 0.5 * static_cast<double>(frame) + node - 0.25 * c; }

std::string solText() {
  std::string text =
      "start_time 0\nend_time 1\nstep 0.25\nnode_count 3\norigin_node_count 2\n 0 1\nlink_count 2\n0 1\n1 2";
  for (size_t k = 0; k < kFrames; ++k) {
    text += "\n\nframe " + std::to_string(0.25 * static_cast<double>(k));
    for (size_t i = 0; i < 3; ++i) {
      text += "\n" + std::to_string(i);
      for (int c = 0; c < 6; ++c) text += " " + std::to_string(value(k, i, c));
    }
  }
  return text + "\n";
}

// The same run as the exporter writes it: topology in frame 0, the physical time (label plus step) as a log.
void writeGsd(const std::string& path) {
  GsdWriter gsd;
  ASSERT_TRUE(gsd.create(path, "test", "hoomd", GsdWriter::version(1, 4)));
  for (uint64_t k = 0; k < kFrames; ++k) {
    if (k == 0) {
      const uint32_t n = 3, bonds = 2, typeids[] = {0, 0, 1}, group[] = {0, 1, 1, 2};
      const int8_t types[] = {'o', 'r', 'i', 'g', 'i', 'n', 0, 'e', 'x', 't', 'r', 'a', 0, 0};
      ASSERT_TRUE(
          gsd.write("particles/N", Type::UInt32, 1, 1, &n) && gsd.write("particles/types", Type::Int8, 2, 7, types) &&
          gsd.write("particles/typeid", Type::UInt32, 3, 1, typeids) &&
          gsd.write("bonds/N", Type::UInt32, 1, 1, &bonds) && gsd.write("bonds/group", Type::UInt32, 2, 2, group));
    }
    std::vector<float> positions, velocities;
    for (size_t i = 0; i < 3; ++i)
      for (int c = 0; c < 3; ++c) {
        positions.push_back(static_cast<float>(value(k, i, c)));
        velocities.push_back(static_cast<float>(value(k, i, c + 3)));
      }
    const double time = 0.25 * static_cast<double>(k) + 0.25;
    ASSERT_TRUE(gsd.write("configuration/step", Type::UInt64, 1, 1, &k) &&
                gsd.write("particles/position", Type::Float, 3, 3, positions.data()) &&
                gsd.write("particles/velocity", Type::Float, 3, 3, velocities.data()) &&
                gsd.write("log/flexon/time", Type::Double, 1, 1, &time));
    gsd.endFrame();
  }
  ASSERT_TRUE(gsd.close()) << gsd.error();
}

}  // namespace

TEST(GsdSolutionLoader, aGsdNamedLikeASolLoadsTheSameSolution) {
  shelltest::TempDir dir;
  dir.Write("run.sol", solText());
  writeGsd(dir.File("run.gsd"));
  shelltest::LogCapture log;
  const auto sol = NodeSystemModel::createFromFile(dir.File("run.sol").c_str());
  const auto gsd = NodeSystemModel::createFromFile(dir.File("run.gsd").c_str());
  ASSERT_TRUE(sol && gsd) << log.Text();
  EXPECT_EQ(log.Text(), "");
  ASSERT_EQ(gsd->getNumberOfNodes(), sol->getNumberOfNodes());
  EXPECT_EQ(gsd->getNumberOfOriginNodes(), 2u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(gsd->isNodeOrigin(i), sol->isNodeOrigin(i)) << i;
  ASSERT_EQ(gsd->getNumberOfLinks(), 2u);
  for (size_t l = 0; l < 2; ++l) EXPECT_EQ(gsd->getLink(l), sol->getLink(l));
  ASSERT_EQ(gsd->getNumberOfFrames(), kFrames);
  EXPECT_EQ(gsd->getStep(), sol->getStep());
  EXPECT_EQ(gsd->getStartTime(), sol->getStartTime());
  EXPECT_EQ(gsd->getEndTime(), sol->getEndTime());
  EXPECT_FALSE(gsd->isPartial());
  for (size_t k = 0; k < kFrames; ++k) {
    EXPECT_EQ(gsd->getFrameTime(k), sol->getFrameTime(k)) << k;
    EXPECT_EQ(gsd->getPhysicalTime(k), sol->getPhysicalTime(k)) << k;
    gsd->setCurrentFrame(k);
    sol->setCurrentFrame(k);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(gsd->getNodePosition(i), sol->getNodePosition(i)) << k << " " << i;
      EXPECT_EQ(gsd->getNodeVelocity(i), sol->getNodeVelocity(i)) << k << " " << i;
    }
  }
}

// A frame whose bytes the file no longer holds: the frames before it are shown, and the log names the frame.
TEST(GsdSolutionLoader, aFrameCutOffEndsTheLoadingWithAWarning) {
  shelltest::TempDir dir;
  const std::string path = dir.File("run.gsd");
  writeGsd(path);
  std::string bytes = shelltest::ReadFile(path);
  // Point frame 2's position chunk (index entry 14: frame 0 has 9 chunks, later frames 4 each) past the end.
  uint64_t index = 0;
  bytes.copy(reinterpret_cast<char*>(&index), 8, 8);
  const uint64_t past = bytes.size();
  bytes.replace(index + 32 * 14 + 16, 8, reinterpret_cast<const char*>(&past), 8);
  dir.Write("run.gsd", bytes);
  shelltest::LogCapture log;
  const auto model = NodeSystemModel::createFromFile(path.c_str());
  ASSERT_TRUE(model);
  EXPECT_EQ(model->getNumberOfFrames(), 2u);
  EXPECT_TRUE(model->isPartial());
  EXPECT_EQ(model->getEndTime(), 0.5);
  EXPECT_TRUE(log.TextContains(path + ": frame 2: chunk particles/position")) << log.Text();
}

TEST(GsdSolutionLoader, foreignAndMissingFilesAreLogged) {
  shelltest::TempDir dir;
  dir.Write("text.gsd", solText());
  {
    shelltest::LogCapture log;
    EXPECT_FALSE(NodeSystemModel::createFromFile(dir.File("text.gsd").c_str()));
    EXPECT_TRUE(log.TextContains("parse solution error: " + dir.File("text.gsd") + ": not a GSD file")) << log.Text();
  }
  shelltest::LogCapture log;
  const auto empty = NodeSystemModel::createFromFile(dir.File("none.gsd").c_str());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->getNumberOfNodes(), 0u);
  EXPECT_TRUE(log.TextContains("error: cannot open")) << log.Text();
}
