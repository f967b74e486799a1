// The streaming reader of .sol and .sta files: header, one record at a time, how reading ends, refusals.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "SolutionReader.h"

namespace {

// Two scheme nodes and one extra node, as the solver writes them after two steps of a run planned for 0.03.
const std::string kSolution =
    "start_time 0\nend_time 0.03\nstep 0.015\nnode_count 3\norigin_node_count 2\n 0 2\nlink_count 2\n0 1\n1 2"
    "\n\nframe 0\n0 0 0 0 -0.01 0 0\n1 1 0 0 0 0 0\n2 2 0 0 0.01 0 0"
    "\n\nframe 0.015\n0 -0.03 0 0 -0.02 0 0\n1 1 0 0 0 0 0\n2 2.03 0 0 0.02 0 0";

// Rest states of a two-node chain at forces 0 and 0.5, as the diagram mode writes them.
const std::string kStates =
    "node_count 2\norigin_node_count 2\n 0 1\nlink_count 1\n0 1"
    "\n\nforce 0\nstrain 0\n\n0 0 0 0 0 0 0\n1 1 0 0 0 0 0"
    "\n\nforce 0.5\nstrain 0.25\n\n0 0 0 0 0 0 0\n1 1.25 0 0 1e-06 0 0";

// Keeps the stream next to the reader, because next() takes no stream and goes on reading after
// open() has returned. The order of the members matters: initialising ok calls reader.open(in), so
// both must exist by then. The text's length is passed as the file size, against which the reader
// checks node counts.
struct Opened {
  std::istringstream in;
  SolutionReader reader;
  bool ok;
  Opened(const std::string& text, SolutionReader::Format format = SolutionReader::Format::Solution)
      : in(text), ok(reader.open(in, text.size(), format)) {}
};

TEST(SolutionReader, solutionHeaderThenFramesOneAtATime) {
  Opened o(kSolution);
  ASSERT_TRUE(o.ok) << o.reader.error();
  const SolutionReader::Header& h = o.reader.header();
  EXPECT_EQ(h.nodeCount, 3u);
  EXPECT_EQ(h.originNodeCount, 2u);
  // The origin list " 0 2" holds node ids; the header turns it into one flag per node, so node 1
  // is false.
  EXPECT_EQ(h.isOrigin, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(h.links, (std::vector<std::pair<size_t, size_t>>{{0, 1}, {1, 2}}));
  EXPECT_EQ(h.endTime, 0.03);
  EXPECT_EQ(h.step, 0.015);

  SolutionReader::Record record;
  ASSERT_TRUE(o.reader.next(record));
  EXPECT_EQ(record.time, 0.0);
  ASSERT_EQ(record.nodes.size(), 3u);
  // A node line is the id, three position values and three velocity values, so -0.01 in the fifth
  // column is vel.x.
  EXPECT_EQ(record.nodes[0].vel, glm::dvec3(-0.01, 0, 0));
  ASSERT_TRUE(o.reader.next(record));
  EXPECT_EQ(record.time, 0.015);
  EXPECT_EQ(record.nodes[2].pos, glm::dvec3(2.03, 0, 0));
  EXPECT_FALSE(o.reader.next(record));
  EXPECT_FALSE(o.reader.next(record)) << "the end stays the end";
  EXPECT_FALSE(o.reader.truncated());
  EXPECT_TRUE(o.reader.error().empty());
  // The last frame is labelled 0.015, and 0.015 plus the step of 0.015 reaches the end time 0.03,
  // so the run counts as complete.
  EXPECT_FALSE(o.reader.partial()) << "the last frame is a step before the end time";
  EXPECT_EQ(o.reader.recordsRead(), 2u);
  EXPECT_EQ(o.reader.lastTime(), 0.015);
}

TEST(SolutionReader, restStatesWithForceAndStrain) {
  Opened o(kStates, SolutionReader::Format::RestStates);
  ASSERT_TRUE(o.ok) << o.reader.error();
  EXPECT_EQ(o.reader.header().nodeCount, 2u);
  EXPECT_EQ(o.reader.header().links.size(), 1u);
  SolutionReader::Record record;
  std::vector<double> forces, strains;
  double lastVelocity = 0.0;
  while (o.reader.next(record)) {
    forces.push_back(record.force);
    strains.push_back(record.strain);
    // Overwritten by each record, so the value left after the loop comes from the last one, where
    // it is written as 1e-06 and checks that exponents are parsed.
    lastVelocity = record.nodes[1].vel.x;
  }
  EXPECT_TRUE(o.reader.error().empty()) << o.reader.error();
  EXPECT_FALSE(o.reader.truncated());
  EXPECT_EQ(forces, (std::vector<double>{0.0, 0.5}));
  EXPECT_EQ(strains, (std::vector<double>{0.0, 0.25}));
  EXPECT_EQ(lastVelocity, 1e-6);
}

// How reading ends: the records handed out are always whole.
struct EndingCase {
  const char* name;
  std::string text;
  SolutionReader::Format format;
  // Whether open() accepts the header; a header without any records still opens.
  bool opens;
  size_t records;
  // The text stopped or became unreadable inside the header or a record. This is not an error:
  // error() stays empty.
  bool truncated;
  // Records were read but the run is incomplete: either it was cut short, or its last frame lies
  // more than a step before the end time.
  bool partial;
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

// With end 1 and step 0.5, frames 0 and 0.5 make a whole run, since 0.5 + 0.5 = 1. Frame 0 alone
// reaches only 0.5 and is partial.
const std::string kHeader = "start_time 0\nend_time 1\nstep 0.5\nnode_count 2\n";
const std::string kFrame0 = "\nframe 0\n0 0 0 0 0 0 0\n1 1 0 0 0 0 0\n";
const std::string kFrame05 = "\nframe 0.5\n0 0 0 0 0 0 0\n1 2 0 0 0 0 0\n";
using F = SolutionReader::Format;

const EndingCase kEndingCases[] = {
    {"wholeRun", kHeader + kFrame0 + kFrame05, F::Solution, true, 2, false, false},
    {"interruptedRun", kHeader + kFrame0, F::Solution, true, 1, false, true},
    {"cutInsideTheLastRecord", kHeader + kFrame0 + "\nframe 0.5\n0 0 0 0 0 0 0\n1 7", F::Solution, true, 1, true, true},
    {"cutAfterARecordKeyword", kHeader + kFrame0 + "\nframe", F::Solution, true, 1, true, true},
    {"wordWhereANumberBelongs", kHeader + kFrame0 + "\nframe 0.5\n0 x 0 0 0 0 0\n1 2 0 0 0 0 0\n", F::Solution, true, 1,
     true, true},
    {"headerOnly", kHeader + "origin_node_count 0\n\nlink_count 0", F::Solution, true, 0, false, false},
    {"cutInsideTheHeader", kHeader + "link_count 2\n0 1\n1", F::Solution, false, 0, true, false},
    {"restRecordWithoutStrain", "node_count 1\n\nforce 0\nstrain 0\n\n0 0 0 0 0 0 0\n\nforce 1\n\n0 0 0 0 0 0 0",
     F::RestStates, true, 1, true, true},
    {"frameWordInRestStatesIsSkipped", "node_count 1 frame 3\n\nforce 0\nstrain 0\n\n0 0 0 0 0 0 0", F::RestStates,
     true, 1, false, false},
};

class SolutionReaderEndings : public ::testing::TestWithParam<EndingCase> {};

TEST_P(SolutionReaderEndings, handOutOnlyWholeRecords) {
  const EndingCase& c = GetParam();
  Opened o(c.text, c.format);
  EXPECT_EQ(o.ok, c.opens);
  SolutionReader::Record record;
  size_t records = 0;
  // Also runs when open() has failed; next() must then return false at once, giving the 0 records
  // the table expects.
  while (o.reader.next(record)) {
    ++records;
    // Every node in the table has y = 0, while some x values are 1 or 2, so columns read one place
    // off would show up here.
    for (const SolutionNodeState& s : record.nodes) EXPECT_EQ(s.pos.y, 0.0);
  }
  EXPECT_TRUE(o.reader.error().empty()) << o.reader.error();
  EXPECT_EQ(records, c.records);
  EXPECT_EQ(o.reader.truncated(), c.truncated);
  EXPECT_EQ(o.reader.partial(), c.partial);
}

INSTANTIATE_TEST_SUITE_P(Table, SolutionReaderEndings, ::testing::ValuesIn(kEndingCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(SolutionReader, nodeCountNoFrameOfTheFileCouldHoldIsRefusedBeforeAllocating) {
  // 2000 nodes need at least 28 000 bytes a frame; each node takes one origin-list id here, so the node
  // count alone is within the file's size.
  std::string text = "end_time 1 step 1 node_count 2000 origin_node_count 2000";
  // The modulo keeps each id to one digit, two bytes with its space. The whole text comes to about
  // 4100 bytes: more than the 2000 nodes, but far less than the 28000 bytes of one frame, which is
  // seven one-digit numbers with separators, 14 bytes, per node.
  for (int id = 0; id < 2000; ++id) text += " " + std::to_string(id % 10);
  text += "\nframe 0\n0 0 0 0 0 0 0";
  Opened o(text);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.reader.error(),
            "a frame of 2000 nodes needs at least 28000 bytes, more than the file's " + std::to_string(text.size()));
}

TEST(SolutionReader, laterFrameTheRestOfTheFileCannotHoldIsCutShort) {
  // Twenty nodes: the second frame keyword has room for two records only.
  std::string frame = "\nframe 0";
  // A frame of twenty nodes needs at least 20 * 14 = 280 bytes. The file as a whole has that, so
  // open() succeeds and the first frame is read, but only about 28 bytes follow the second frame's
  // time. That ends reading as truncated, without the error a refused header gives.
  for (int id = 0; id < 20; ++id) frame += "\n" + std::to_string(id) + " 0 0 0 0 0 0";
  const std::string text = "end_time 1 step 0.5 node_count 20" + frame + "\nframe 0.5\n0 0 0 0 0 0 0\n1 0 0 0 0 0 0";
  Opened o(text);
  ASSERT_TRUE(o.ok);
  SolutionReader::Record record;
  EXPECT_TRUE(o.reader.next(record));
  EXPECT_FALSE(o.reader.next(record));
  EXPECT_TRUE(o.reader.truncated());
  EXPECT_TRUE(o.reader.error().empty());
}

TEST(SolutionReader, pathsThatCannotBeReadAreReported) {
  shelltest::TempDir dir;
  SolutionReader missing;
  EXPECT_FALSE(missing.open(dir.File("none.sol")));
  EXPECT_TRUE(missing.cannotOpen());
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();

  SolutionReader directory;
  // An empty name yields the directory's own path with a trailing slash.
  EXPECT_FALSE(directory.open(dir.File("")));
  EXPECT_TRUE(directory.cannotOpen());
  EXPECT_NE(directory.error().find("is a directory"), std::string::npos) << directory.error();

  // The format follows the name: a .sta reads rest records; the same reader then reads a .sol afresh.
  dir.Write("run.sta", kStates);
  dir.Write("run.sol", kSolution);
  SolutionReader reader;
  // Fails on purpose before the successful opens, so that the loop shows open() clearing the
  // earlier error.
  EXPECT_FALSE(reader.open(dir.File("none.sta")));
  for (const char* name : {"run.sta", "run.sol"}) {
    ASSERT_TRUE(reader.open(dir.File(name))) << name << ": " << reader.error();
    EXPECT_TRUE(reader.error().empty());
    SolutionReader::Record record;
    size_t records = 0;
    while (reader.next(record)) ++records;
    EXPECT_EQ(records, 2u) << name;
  }
  // Format and header must come from the last file opened: run.sol has 3 nodes, run.sta only 2.
  EXPECT_EQ(reader.format(), SolutionReader::Format::Solution);
  EXPECT_EQ(reader.header().nodeCount, 3u);
}

}  // namespace
