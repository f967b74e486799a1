// Reading .sol text into the solution model: keywords, order rules, cut files and refused hostile files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "NodeSystemModel.h"
#include "ShellTestSupport.h"

namespace {

// Turns .sol texts into models and checks what the reader keeps, drops or refuses. Most tests pass
// a text through this helper, which also gives its length in bytes, because the reader measures
// node counts and frame reservations against it. Three outcomes are kept apart: a model with the
// data that could be read, an empty model when a file cannot be opened, and a null pointer with
// one logged line when the content breaks a rule. Tables hold the cases that differ only in text
// and result, and single tests cover node states, record order, cut frames and files on disk.
std::shared_ptr<NodeSystemModel> load(const std::string& text) {
  std::istringstream in(text);
  return NodeSystemModel::createFromStream(in, text.size());
}

// What the solver writes for three scheme nodes in a chain after two steps.
const char* const kSolverFile =
    "start_time 0\nend_time 15\nstep 0.015\nnode_count 3\norigin_node_count 3\n 0 1 2\nlink_count 2\n0 1\n1 2\n"
    "\nframe 0\n0 0 0 0 -0.01 0 0\n1 1 0 0 0 0 0\n2 2 0 0 0.01 0 0\n"
    "\nframe 0.015\n0 -0.03 0 0 -0.02 0 0\n1 1 0 0 0 0 0\n2 2.03 0 0 0.02 0 0";

// Announces two nodes and a step of 0.5 up to time 1. It ends in a line break, so a test can
// append the next keyword directly.
const char* const kHeader = "start_time 0\nend_time 1\nstep 0.5\nnode_count 2\n";

struct ReaderCase {
  const char* name;
  std::string text;
  size_t nodes;
  // Ids expected to carry the origin flag; every other node is expected not to carry it.
  std::vector<size_t> origins;
  // In file order, as links are compared by index, and each pair keeps the direction written in
  // the file.
  std::vector<std::pair<size_t, size_t>> links;
  // Its length is also the number of frames expected, so an empty list means that no frame may be
  // kept.
  std::vector<double> frameTimes;
  double startTime;
  // Can be lower than the end_time in the text. In cutInsideSecondFrame the header says 1, but one
  // frame of step 0.5 remains and 0.5 is expected.
  double endTime;
};

// In textWhereNumberBelongsEndsReading, "link_count 2 0 1 x 1" gives the link 0-1 and then meets x
// where an id belongs. Reading ends there without refusing the file: the first link and the header
// stay, and the frame after it is never reached, so no frame times are expected. In
// linksBeforeNodeCount the link comes before the node count, which is allowed as long as its ids
// fit the count in the end.
const ReaderCase kReaderCases[] = {
    // Two frames of a run planned for 15: the span is what the frames cover, two steps.
    {"solverFile", kSolverFile, 3, {0, 1, 2}, {{0, 1}, {1, 2}}, {0.0, 0.015}, 0.0, 0.03},
    {"extraNodesAreNotOrigin",
     "start_time 1\nend_time 2\nstep 1\nnode_count 3\norigin_node_count 2\n 0 2\nlink_count 2\n0 1\n1 2\n"
     "\nframe 1\n0 0 0 0 0 0 0\n1 0 0 0 0 0 0\n2 0 0 0 0 0 0",
     3,
     {0, 2},
     {{0, 1}, {1, 2}},
     {1.0},
     1.0,
     2.0},
    {"noOriginsNoLinks",
     "start_time 0\nend_time 1\nstep 1\nnode_count 1\norigin_node_count 0\n\nlink_count 0\n"
     "\nframe 0\n0 5 5 5 0 0 0",
     1,
     {},
     {},
     {0.0},
     0.0,
     1.0},
    {"unknownWordsSkipped",
     std::string(kHeader) + "colour 7\norigin_node_count 1 1\nsomething\nlink_count 1 0 1\nframe 0.25 0 1 2 3 4 5 6 "
                            "1 0 0 0 0 0 0",
     2,
     {1},
     {{0, 1}},
     {0.25},
     0.0,
     1.0},
    {"missingStartTime", "end_time 3\nstep 1\nnode_count 1\nframe 2\n0 1 1 1 0 0 0", 1, {}, {}, {2.0}, 0.0, 3.0},
    {"secondOriginCountAddsFlags",
     "node_count 4\norigin_node_count 1\n 0\norigin_node_count 1\n 3\nend_time 1 step 1",
     4,
     {0, 3},
     {},
     {},
     0.0,
     1.0},
    {"linksBeforeNodeCount", "link_count 1 1 0\nnode_count 2", 2, {}, {{1, 0}}, {}, 0.0, 0.0},
    {"lineBreaksMeanNothing",
     "end_time 1 step 1 node_count 1 frame 0 0\n1\n2 3 4 5 6 frame 1 0 0 0 0 0 0 0",
     1,
     {},
     {},
     {0.0, 1.0},
     0.0,
     1.0},
    {"textWhereNumberBelongsEndsReading",
     std::string(kHeader) + "link_count 2 0 1 x 1\nframe 0\n0 0 0 0 0 0 0\n1 0 0 0 0 0 0",
     2,
     {},
     {{0, 1}},
     {},
     0.0,
     1.0},
    {"emptyText", "", 0, {}, {}, {}, 0.0, 0.0},
    {"cutInsideSecondFrame",
     std::string(kHeader) + "frame 0\n0 1 2 3 4 5 6\n1 1 2 3 4 5 6\nframe 0.5\n1 7 8 9 1 1 1\n0 7 8",
     2,
     {},
     {},
     {0.0},
     0.0,
     0.5},
};

// Prints the case's name on failure instead of the bytes of a struct that holds strings and
// vectors.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ReaderCases : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderCases, loadsCountsFlagsLinksAndFrames) {
  const ReaderCase& c = GetParam();
  const auto model = load(c.text);
  ASSERT_TRUE(model);
  ASSERT_EQ(model->getNumberOfNodes(), c.nodes);
  for (size_t id = 0; id < c.nodes; ++id) {
    // Looks each id up in the expected list, so a flag set on the wrong node fails just as a
    // missing one does.
    const bool expected = std::find(c.origins.begin(), c.origins.end(), id) != c.origins.end();
    EXPECT_EQ(model->isNodeOrigin(id), expected) << "node " << id;
  }
  // ASSERT and not EXPECT: the loop below indexes the model by the expected size and must not run
  // past a shorter list. The frame count is treated the same way.
  ASSERT_EQ(model->getNumberOfLinks(), c.links.size());
  for (size_t i = 0; i < c.links.size(); ++i) EXPECT_EQ(model->getLink(i), c.links[i]) << "link " << i;
  ASSERT_EQ(model->getNumberOfFrames(), c.frameTimes.size());
  for (size_t k = 0; k < c.frameTimes.size(); ++k) EXPECT_EQ(model->getFrameTime(k), c.frameTimes[k]) << k;
  EXPECT_EQ(model->getStartTime(), c.startTime);
  EXPECT_EQ(model->getEndTime(), c.endTime);
  // A freshly loaded model stands at the first frame, and at 0 as well when it has none.
  EXPECT_EQ(model->getCurrentFrame(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, ReaderCases, ::testing::ValuesIn(kReaderCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(NodeSystemModel, solverFileHoldsEveryNodeState) {
  const auto model = load(kSolverFile);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->getStep(), 0.015);
  EXPECT_EQ(model->getNumberOfOriginNodes(), 3u);
  model->setCurrentFrame(1);
  // From the record "0 -0.03 0 0 -0.02 0 0": the node id, then three position values, then three
  // velocity values.
  EXPECT_EQ(model->getNodePosition(0), dvec3(-0.03, 0, 0));
  EXPECT_EQ(model->getNodeVelocity(0), dvec3(-0.02, 0, 0));
  EXPECT_EQ(model->getNodePosition(2), dvec3(2.03, 0, 0));
  EXPECT_EQ(model->getNodeVelocity(2), dvec3(0.02, 0, 0));
  // (15 - 0) / 0.015 = 1000 frames plus 10 would be reserved, but a file this short cannot hold them.
  EXPECT_GE(model->getFrameCapacity(), 2u);
  // The announced 1010 frames are far more than the roughly 220 characters of this text, so the
  // file's size has to be what limits the reservation.
  EXPECT_LE(model->getFrameCapacity(), std::string(kSolverFile).size());
}

// Every record names its node, so the id and not the place in the file must decide where the
// values go.
TEST(NodeSystemModel, recordsInAnyIdOrderGiveTheSameFrame) {
  const auto ordered = load(std::string(kHeader) + "frame 0\n0 1 2 3 4 5 6\n1 7 8 9 10 11 12");
  const auto reversed = load(std::string(kHeader) + "frame 0\n1 7 8 9 10 11 12\n0 1 2 3 4 5 6");
  ASSERT_TRUE(ordered && reversed);
  for (size_t id = 0; id < 2; ++id) {
    EXPECT_EQ(ordered->getNodePosition(id), reversed->getNodePosition(id));
    EXPECT_EQ(ordered->getNodeVelocity(id), reversed->getNodeVelocity(id));
  }
  // Fixed values as well, because the two models would also agree if both had stored the records
  // wrongly in the same way.
  EXPECT_EQ(reversed->getNodePosition(1), dvec3(7, 8, 9));
  EXPECT_EQ(reversed->getNodeVelocity(0), dvec3(4, 5, 6));
}

// The second frame has all of node 1 but only two of the six values of node 0. The whole frame is
// dropped, including the complete record, and isPartial reports it.
TEST(NodeSystemModel, cutLastFrameIsLeftOutAndTheFileIsPartial) {
  // A node missing from the cut frame would otherwise be drawn at the origin.
  const auto model =
      load(std::string(kHeader) + "frame 0\n0 1 2 3 4 5 6\n1 1 2 3 4 5 6\nframe 0.5\n1 7 8 9 1 1 1\n0 7 8");
  ASSERT_TRUE(model);
  EXPECT_EQ(model->getNumberOfFrames(), 1u);
  EXPECT_TRUE(model->isPartial());
  // Node 1 still shows 1 2 3 from the first frame, not the 7 8 9 read from the dropped one.
  EXPECT_EQ(model->getNodePosition(1), dvec3(1, 2, 3));
}

// A missing file and a directory: an empty solution, with the reason logged.
TEST(NodeSystemModel, fileThatCannotBeOpenedIsAnEmptySolutionWithItsReason) {
  const struct {
    const char* path;
    const char* message;
  } cases[] = {
      {"/nonexistent/dir/none.sol", "error: cannot open \"/nonexistent/dir/none.sol\": No such file or directory\n"},
      {"/tmp", "error: \"/tmp\" is a directory, not a file\n"},
  };
  for (const auto& c : cases) {
    // A new capture for each path, so that every message is compared on its own.
    shelltest::LogCapture log;
    const auto model = NodeSystemModel::createFromFile(c.path);
    ASSERT_TRUE(model) << c.path;
    EXPECT_EQ(model->getNumberOfNodes(), 0u);
    EXPECT_EQ(model->getNumberOfLinks(), 0u);
    EXPECT_EQ(model->getNumberOfFrames(), 0u);
    EXPECT_EQ(model->getEndTime(), 0.0);
    EXPECT_EQ(log.Text(), c.message);
  }
}

TEST(NodeSystemModel, readsAFileFromDisk) {
  char path[] = "/tmp/flexon-model-test-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // The unnamed stream closes the file at the end of this statement, so its content is on hand
  // before createFromFile opens the path.
  std::ofstream(path) << kSolverFile;
  const auto model = NodeSystemModel::createFromFile(path);
  // Removed before the checks, so a failed one does not leave the file in /tmp.
  std::remove(path);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->getNumberOfNodes(), 3u);
  EXPECT_EQ(model->getNumberOfFrames(), 2u);
}

// Files the reader refuses with an empty pointer and one logged line.
struct RefusedCase {
  const char* name;
  std::string text;
  // Without the line break that ends a logged line; the test adds it.
  const char* message;
};

// Ids are read as unsigned, so -1 appears in the message as 18446744073709551615. Links are
// checked against the node count that holds at the end: in linkBeforeShrinkingNodeCount, node 4 is
// refused only because the count turns out to be 3. The byte counts in the last two messages are
// the lengths of their texts, so editing such a text means editing its message.
const RefusedCase kRefusedCases[] = {
    {"frameBeforeStep", "start_time 0\nend_time 1\nnode_count 1\nframe 0\n0 0 0 0 0 0 0\nstep 1",
     "parse solution error: frame should be preceded by end_time and step"},
    {"frameBeforeEndTime", "step 1\nnode_count 1\nframe 0\n0 0 0 0 0 0 0\nend_time 1",
     "parse solution error: frame should be preceded by end_time and step"},
    {"originCountBeforeNodeCount", "end_time 1 step 1 origin_node_count 2 0 1 node_count 2",
     "parse solution error: origin_node_count should be preceded by node_count"},
    {"originIdAtNodeCount", std::string(kHeader) + "origin_node_count 1 2",
     "parse solution error: origin node 2 is not below node_count 2"},
    {"negativeOriginId", std::string(kHeader) + "origin_node_count 1 -1",
     "parse solution error: origin node 18446744073709551615 is not below node_count 2"},
    {"linkIdAtNodeCount", std::string(kHeader) + "link_count 2 0 1 1 2",
     "parse solution error: link 1 names node 2, not below node_count 2"},
    {"linkBeforeShrinkingNodeCount", "link_count 1 4 0 node_count 3",
     "parse solution error: link 0 names node 4, not below node_count 3"},
    {"linksWithoutNodes", "link_count 1 0 1", "parse solution error: link 0 names node 0, not below node_count 0"},
    {"linkIdInCutFile", std::string(kHeader) + "link_count 1 0 9 frame 0 0 1",
     "parse solution error: link 0 names node 9, not below node_count 2"},
    {"frameRecordIdAtNodeCount", std::string(kHeader) + "frame 0\n0 0 0 0 0 0 0\n2 0 0 0 0 0 0",
     "parse solution error: frame 0 names node 2, not below node_count 2"},
    {"nodeCountGrowsBetweenFrames",
     std::string(kHeader) + "frame 0\n0 0 0 0 0 0 0\n1 0 0 0 0 0 0\nnode_count 3\nframe 1\n2 0 0 0 0 0 0",
     "parse solution error: node_count changes from 2 to 3 after the first frame"},
    {"nodeCountShrinksAfterFrames", std::string(kHeader) + "frame 0\n0 0 0 0 0 0 0\n1 0 0 0 0 0 0\nnode_count 1",
     "parse solution error: node_count changes from 2 to 1 after the first frame"},
    {"absurdNodeCount", "end_time 1 step 1 node_count 18446744073709551615 frame 0",
     "parse solution error: node_count 18446744073709551615 is more than a file of 57 bytes can describe"},
    {"nodeCountBeyondFileSize", "node_count 1000000 frame 0",
     "parse solution error: node_count 1000000 is more than a file of 26 bytes can describe"},
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedCases : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedCases, giveAnEmptyPointerAndTheMessage) {
  const RefusedCase& c = GetParam();
  shelltest::LogCapture log;
  EXPECT_FALSE(load(c.text));
  // Compares the complete log, so a second message would fail the test as surely as a wrong one.
  EXPECT_EQ(log.Text(), std::string(c.message) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedCases, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& i) { return std::string(i.param.name); });

// The later count replaces the earlier one, but flags are only added: nodes 0, 1 and 3 stay
// flagged while the count is 1. The count is therefore not the number of flagged nodes.
TEST(NodeSystemModel, secondOriginCountReplacesTheCount) {
  const auto model = load("node_count 4\norigin_node_count 2\n 0 1\norigin_node_count 1\n 3");
  ASSERT_TRUE(model);
  EXPECT_EQ(model->getNumberOfOriginNodes(), 1u);
  EXPECT_TRUE(model->isNodeOrigin(0) && model->isNodeOrigin(1) && model->isNodeOrigin(3));
}

// Only a change of the node count after a frame is refused; repeating the value 2 is harmless to
// the frames already stored.
TEST(NodeSystemModel, sameNodeCountAfterFramesIsAccepted) {
  const auto model = load(std::string(kHeader) + "frame 0\n0 0 0 0 0 0 0\n1 0 0 0 0 0 0\nnode_count 2");
  ASSERT_TRUE(model);
  EXPECT_EQ(model->getNumberOfFrames(), 1u);
}

// (end - start) / step as a frame count is not to be trusted: the file's size bounds the reservation.
struct HintCase {
  const char* name;
  // Only the three timing entries; the test appends a node count and two complete frames.
  const char* timing;
};

// The quotients are 1e600, which overflows to infinity, 1 / 0, also infinity, then about -4000 and
// -1000. C++ leaves the conversion of such values to an unsigned count undefined, so they have to
// be caught before one is made.
const HintCase kHintCases[] = {
    {"hugeCount", "start_time 0 end_time 1e300 step 1e-300"},
    {"zeroStep", "start_time 0 end_time 1 step 0"},
    {"endBeforeStart", "start_time 5 end_time 1 step 0.001"},
    {"negativeStep", "start_time 0 end_time 1 step -0.001"},
};

void PrintTo(const HintCase& c, std::ostream* os) { *os << c.name; }

class HintCases : public ::testing::TestWithParam<HintCase> {};

TEST_P(HintCases, reservationStaysWithinTheFile) {
  const std::string text = std::string(GetParam().timing) + " node_count 1 frame 0 0 1 2 3 4 5 6 frame 1 0 0 0 0 0 0 0";
  const auto model = load(text);
  ASSERT_TRUE(model);
  // A useless hint may affect only the reservation: both frames must still be read.
  EXPECT_EQ(model->getNumberOfFrames(), 2u);
  EXPECT_LE(model->getFrameCapacity(), text.size());
}

INSTANTIATE_TEST_SUITE_P(Table, HintCases, ::testing::ValuesIn(kHintCases),
                         [](const auto& i) { return std::string(i.param.name); });

// A capacity of exactly 20, and not just room for the 11 frames read, shows that the reservation
// came from the header and not from growth during reading.
TEST(NodeSystemModel, headerHintIsReservedWhenTheFileCanHoldIt) {
  // Eleven frames of one node announced as (1 - 0) / 0.1 = 10 steps: reserve 10 + 10.
  std::string text = "start_time 0 end_time 1 step 0.1 node_count 1";
  for (int k = 0; k <= 10; ++k) text += "\n\nframe " + std::to_string(k / 10.0) + "\n0 0 0 0 0 0 0";
  // The spaces raise the file size, which limits the reservation, without adding any frame.
  text += std::string(400, ' ');
  const auto model = load(text);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->getNumberOfFrames(), 11u);
  EXPECT_EQ(model->getFrameCapacity(), 20u);
}

}  // namespace
