// The block reader against the stream-extraction reader: the same model and the same log on valid,
// odd and broken texts, numbers of every shape, random files, their mutations and reads cut into pieces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "NodeSystemModel.h"
#include "ShellTestSupport.h"

namespace {

// A stream buffer that hands out its text a few bytes per read, so tokens straddle every read boundary.
class TrickleBuffer : public std::streambuf {
 public:
  // Keeps its own copy of the text. The seed fixes the sequence of piece sizes, so a failing case
  // can be repeated.
  TrickleBuffer(std::string a_text, unsigned seed) : text(std::move(a_text)), random(seed) {}

 protected:
  // Serves bulk reads only: underflow is not overridden, so reading character by character would
  // find the end at once. A call gives at most 13 bytes however many are asked for, so a short
  // count does not mean the text is over; a count of 0 does.
  std::streamsize xsgetn(char* out, std::streamsize n) override {
    const size_t piece = std::uniform_int_distribution<size_t>(1, 13)(random);
    // The smallest of three limits wins: with 4096 bytes asked for, a piece of 9 and 5 bytes left,
    // 5 are copied. At the end the last limit is 0, and so is the result.
    const size_t count = std::min({static_cast<size_t>(n), piece, text.size() - at});
    std::memcpy(out, text.data() + at, count);
    at += count;
    return static_cast<std::streamsize>(count);
  }

 private:
  std::string text;
  // Position of the next byte to give out. It never passes text.size(), so the subtraction in
  // xsgetn cannot wrap.
  size_t at = 0;
  std::mt19937 random;
};

// What one reader made of a text. The model is null when the text was refused, and then the log is
// the only thing left to compare.
struct Reading {
  std::shared_ptr<NodeSystemModel> model;
  std::string log;
};

// Compares the bytes and not the values: 0.0 and -0.0 count as different, and a NaN equals a NaN
// with the same bits, which == would deny.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The first difference between two readings, or an empty text.
std::string difference(Reading& fast, Reading& reference) {
  // The logs come first because two refused texts both give null models; only the messages tell
  // whether they were refused for the same reason.
  if (fast.log != reference.log) return "log \"" + fast.log + "\" vs \"" + reference.log + "\"";
  // Two null models agree, one null model is a difference, and past this line both can be
  // dereferenced.
  if (!fast.model || !reference.model) return !fast.model == !reference.model ? "" : "one model is empty";
  NodeSystemModel& a = *fast.model;
  NodeSystemModel& b = *reference.model;
  std::ostringstream why;
  // Only the first mismatch is named. The frame capacity is compared as well, so both readers must
  // reserve the same room and not just end with the same data.
  if (a.getNumberOfNodes() != b.getNumberOfNodes())
    why << "node count";
  else if (a.getNumberOfOriginNodes() != b.getNumberOfOriginNodes())
    why << "origin count";
  else if (a.getNumberOfLinks() != b.getNumberOfLinks())
    why << "link count";
  else if (a.getNumberOfFrames() != b.getNumberOfFrames())
    why << "frame count";
  else if (a.getFrameCapacity() != b.getFrameCapacity())
    why << "frame capacity";
  else if (!sameBits(a.getStartTime(), b.getStartTime()))
    why << "start time";
  else if (!sameBits(a.getEndTime(), b.getEndTime()))
    why << "end time";
  else if (!sameBits(a.getStep(), b.getStep()))
    why << "step";
  // Has to come before the loops: they run over the counts of a and use the same indexes on b,
  // which is in range only if the counts match.
  if (!why.str().empty()) return why.str();
  for (size_t id = 0; id < a.getNumberOfNodes(); ++id)
    if (a.isNodeOrigin(id) != b.isNodeOrigin(id)) return "origin flag of node " + std::to_string(id);
  for (size_t i = 0; i < a.getNumberOfLinks(); ++i)
    if (a.getLink(i) != b.getLink(i)) return "link " + std::to_string(i);
  for (size_t k = 0; k < a.getNumberOfFrames(); ++k) {
    if (!sameBits(a.getFrameTime(k), b.getFrameTime(k))) return "time of frame " + std::to_string(k);
    // Node state is read through the current frame, so both models are moved together. This is why
    // the readings are passed by non-const reference.
    a.setCurrentFrame(k);
    b.setCurrentFrame(k);
    for (size_t id = 0; id < a.getNumberOfNodes(); ++id) {
      const dvec3 pa = a.getNodePosition(id), pb = b.getNodePosition(id);
      const dvec3 va = a.getNodeVelocity(id), vb = b.getNodeVelocity(id);
      for (int c = 0; c < 3; ++c)
        if (!sameBits(pa[c], pb[c]) || !sameBits(va[c], vb[c]))
          return "state of node " + std::to_string(id) + " in frame " + std::to_string(k);
    }
  }
  // Back to the first frame, since compareReaders uses the same reference reading for a second
  // comparison.
  a.setCurrentFrame(0);
  b.setCurrentFrame(0);
  return "";
}

// Gives the reference result. The capture starts before the reader runs, so that its messages are
// caught, and the log is copied out before the capture ends.
Reading byExtraction(const std::string& text) {
  shelltest::LogCapture log;
  std::istringstream in(text);
  auto model = NodeSystemModel::createFromStreamByExtraction(in, text.size());
  return {model, log.Text()};
}

// Takes a stream instead of a text so that the caller decides how the bytes arrive. The size is
// that of the full text even when the stream gives it in pieces.
Reading byBlocks(std::istream& in, size_t size) {
  shelltest::LogCapture log;
  auto model = NodeSystemModel::createFromStream(in, size);
  return {model, log.Text()};
}

// Both readers on `text`, the block reader once whole and once in trickled pieces.
std::string compareReaders(const std::string& text, unsigned seed = 1) {
  // The reference is read once and serves both comparisons. The whole text is tried first, so a
  // difference marked "in pieces" points at the handling of read boundaries and not at parsing in
  // general.
  Reading reference = byExtraction(text);
  std::istringstream whole(text);
  Reading fast = byBlocks(whole, text.size());
  std::string why = difference(fast, reference);
  if (!why.empty()) return why;
  TrickleBuffer pieces(text, seed);
  std::istream trickled(&pieces);
  // The full size is passed here too: the reader bounds its counts by it, and a different size
  // could change the outcome for reasons that have nothing to do with the pieces.
  Reading cut = byBlocks(trickled, text.size());
  why = difference(cut, reference);
  return why.empty() ? "" : "in pieces: " + why;
}

// Numbers of every shape, and texts that only look like numbers.
const char* const kNumberTexts[] = {
    "0",
    "-0",
    "+0",
    "5",
    "+5",
    "-5",
    "000",
    "00012",
    "-007.50",
    "1e",
    "1e+",
    "1e-",
    "1E5",
    "1e+5",
    "1e-5",
    "1e0001",
    "1e-0",
    ".5",
    "5.",
    ".",
    "-.",
    "+.",
    "-.5",
    "+.5e2",
    "..5",
    "1.2.3",
    "1e5.5",
    "1e5e5",
    "1.e3",
    ".e3",
    "e5",
    "E",
    "5e",
    "5ex",
    "-e5",
    "inf",
    "-inf",
    "+inf",
    "INF",
    "infinity",
    "nan",
    "-nan",
    "NaN",
    "nan(0x1)",
    "0x1p3",
    "0x10",
    "0X1A",
    "0x",
    "1e400",
    "-1e400",
    "1e-400",
    "-1e-400",
    "4.9e-324",
    "2.4703282292062327e-324",
    "2.4703282292062328e-324",
    "2.2250738585072011e-308",
    "8.5e-310",
    "1.7976931348623157e308",
    "1.7976931348623158e308",
    "1.7976931348623159e308",
    "-1.7976931348623159e308",
    "9007199254740993",
    "0.1",
    "1e23",
    "123456.5",
    "-1.23457e-05",
    "1e99999999999999999999",
    "1e-99999999999999999999",
    "18446744073709551615",
    "18446744073709551616",
    "-18446744073709551615",
    "-18446744073709551616",
    "99999999999999999999999",
    "-",
    "+",
    "++5",
    "+-5",
    "-+5",
    "--5",
    "abc",
    "1,5",
    "1_000",
    "12abc",
    "0.1e-2x",
    "7frame",
    "1\xff",
    "\xff",
    "\x7f"
    "1",
};

// Files with one slot '@' for a number text: every place where the readers take a number.
const char* const kSlots[] = {
    "start_time 7 start_time @ end_time 1 step 1 node_count 1 frame 0 0 1 2 3 4 5 6",
    "start_time 7 start_time @",
    "start_time 7 start_time @ ",
    "end_time @ step 0.25 node_count 1 frame 0 0 1 2 3 4 5 6",
    "end_time 10 step @ node_count 1 frame 0 0 1 2 3 4 5 6 frame 1 0 1 2 3 4 5 6",
    "end_time 1 step 1 node_count @ frame 0 0 1 2 3 4 5 6",
    "end_time 1 step 1 node_count 3 origin_node_count @ 1 0 frame 0 0 1 2 3 4 5 6",
    "origin_node_count @ 1 node_count 2",
    "end_time 1 step 1 node_count 3 origin_node_count 2 1 @ frame 0",
    "end_time 1 step 1 node_count 2 link_count @ 0 1 1 0 frame 0 0 1 2 3 4 5 6",
    "end_time 1 step 1 node_count 2 link_count 2 0 1 @ 0 frame 0 0 1 2 3 4 5 6",
    "end_time 1 step 1 node_count 2 link_count 1 1 @",
    "end_time 1 step 1 node_count 1 frame @ 0 1 2 3 4 5 6 frame 1 0 1 1 1 1 1 1",
    "end_time 1 step 1 node_count 2 frame 0 @ 1 2 3 4 5 6 1 6 5 4 3 2 1",
    "end_time 1 step 1 node_count 2 frame 0 0 1 @ 3 4 5 6 1 6 5 4 3 2 1",
    "end_time 1 step 1 node_count 2 frame 0 0 1 2 3 4 5 @ 1 6 5 4 3 2 1",
    "end_time 1 step 1 node_count 1 frame 0 0 1 2 3 4 5 @",
};

// Puts every number text into every slot, so each is tried as a time, a count, an id and a
// coordinate, in the middle of a text and at its very end. For example, "1e" in the second slot
// gives "start_time 7 start_time 1e", where the text stops inside an exponent. No outcome is
// written down: the extraction reader decides what is right.
TEST(NodeSystemModelReaders, numberTextsInEverySlotGiveTheSameModel) {
  for (const char* slot : kSlots) {
    for (const char* number : kNumberTexts) {
      std::string text = slot;
      // Relies on each slot holding an '@'; without one, find returns npos and replace throws.
      text.replace(text.find('@'), 1, number);
      EXPECT_EQ(compareReaders(text), "") << text;
    }
  }
}

// Keyword lookalikes, odd white space and bytes that are white space nowhere but in the classic table.
const std::string kOddTexts[] = {
    "",
    " \t\n\v\f\r",
    "frame",
    "end_time 1 step 1 frame",
    "end_time 1 step 1 node_count 0 frame 0 frame 1 frame",
    "Frame 1 FRAME 2 frame_ 3 node_count",
    "end_time\t1\vstep\f1\r\nnode_count\r\n1\r\nframe 0\r\n0 1 2 3 4 5 6\r\n",
    std::string("end_time 1 step 1 node_count 1 frame 0 0 1 2\0 3 4 5 6", 44),
    std::string("step\0 1 end_time 1 node_count 1 frame 0", 39),
    "end_time 1 step 1 node_count 1 frame 0 0 1 2 3\xa0 4 5 6",
    "start_time 0\nend_time 15\nstep 0.015\nnode_count 3\norigin_node_count 3\n 0 1 2\nlink_count 2\n0 1\n1 2\n"
    "\nframe 0\n0 0 0 0 -0.01 0 0\n1 1 0 0 0 0 0\n2 2 0 0 0.01 0 0\n"
    "\nframe 0.015\n0 -0.03 0 0 -0.02 0 0\n1 1 0 0 0 0 0\n2 2.03 0 0 0.02 0 0",
    "end_time 1 step 1 node_count 2 frame 0 0 1 2 3 4 5 6 1 1 1 1 1 1 1 node_count 3",
    "end_time 1 step 1 node_count 2 frame 0 0 1 2 3 4 5 6 2 1 1 1 1 1 1",
    "node_count 99999999 frame",
    "link_count 2 0 1 1 5 node_count 3",
};

// Texts that are refused belong here as well: they pass when both models are null and both logs
// carry the same message. EXPECT lets the remaining texts run after a failure.
TEST(NodeSystemModelReaders, oddTextsGiveTheSameModelAndLog) {
  for (const std::string& text : kOddTexts) EXPECT_EQ(compareReaders(text), "") << text;
}

// A valid solution of random size and content, written with varied number formats and white space.
std::string randomSolution(std::mt19937& random) {
  // A number from 0 to n - 1. n must be at least 1, which is why the calls that pass the node
  // count are guarded against zero nodes.
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  const char* const spaces[] = {" ", "  ", "\t", "\n", "\r\n", " \n ", "\v", "\f"};
  const char* const formats[] = {"%g", "%.17g", "%e", "%.3f", "%.0f", "%a"};
  std::uniform_real_distribution<double> value(-50.0, 50.0);
  // Four times in five a plain space or line break, otherwise one of the eight entries, so that
  // rare separators turn up without filling the file.
  auto space = [&] { return std::string(pick(5) ? (pick(2) ? " " : "\n") : spaces[pick(8)]); };
  auto number = [&] {
    // Scales by a power of ten from -6 to 6, which makes "%g" and "%.17g" switch between plain and
    // exponent form.
    double v = value(random) * std::pow(10.0, pick(13) - 6);
    // Negative zero is included because sameBits tells it from zero, so a reader that loses the
    // sign is noticed.
    if (pick(10) == 0) v = pick(2) ? 0.0 : -0.0;
    if (pick(10) == 0) v = std::floor(v);
    char text[64];
    // Hex floats stop the stream at the 'x': keep them rare.
    const int format = pick(40) == 0 ? 5 : pick(5);
    std::snprintf(text, sizeof text, formats[format], v);
    return std::string(text);
  };
  // 0 to 24 nodes and 0 to 5 frames; both zeros are wanted, as a file without nodes or frames is
  // still valid.
  const size_t nodes = static_cast<size_t>(pick(25));
  const int frames = pick(6);
  const double step = 0.5 / (1 + pick(4));
  // The end time is step times frames, so the header announces about as many frames as follow:
  // with step 0.25 and 4 frames it is 1. std::to_string writes six decimals, so a step of 0.5 / 3
  // appears as 0.166667.
  std::string text = "start_time " + number() + space() + "end_time " + std::to_string(step * frames) + space() +
                     "step " + std::to_string(step) + space() + "node_count " + std::to_string(nodes) + space();
  // One file in five carries an unknown word and a number, which both readers have to skip alike.
  if (pick(5) == 0) text += "comment" + space() + number() + space();
  std::vector<size_t> order(nodes);
  for (size_t i = 0; i < nodes; ++i) order[i] = i;
  // Taking the first entries of a shuffled list gives origin ids that are all different and below
  // the node count.
  std::shuffle(order.begin(), order.end(), random);
  const size_t origins = nodes ? static_cast<size_t>(pick(static_cast<int>(nodes) + 1)) : 0;
  text += "origin_node_count " + std::to_string(origins) + "\n";
  for (size_t i = 0; i < origins; ++i) text += " " + std::to_string(order[i]);
  // Without nodes there is no id a link could name, and pick(0) would ask for a range that ends
  // before it begins.
  const int links = nodes ? pick(30) : 0;
  text += "\nlink_count " + std::to_string(links);
  for (int i = 0; i < links; ++i)
    text += "\n" + std::to_string(pick(static_cast<int>(nodes))) + " " + std::to_string(pick(static_cast<int>(nodes)));
  for (int k = 0; k < frames; ++k) {
    text += "\n\nframe " + number();
    // Shuffled again for each frame, so records come in changing id order while every node still
    // appears exactly once.
    std::shuffle(order.begin(), order.end(), random);
    for (size_t id : order) {
      text += space() + std::to_string(id);
      for (int c = 0; c < 6; ++c) text += space() + number();
    }
  }
  return text;
}

// Characters and tokens a mutation drops into a file.
const char* const kInsertions[] = {"0",
                                   "-",
                                   "+",
                                   ".",
                                   "e",
                                   "E",
                                   "x",
                                   "inf",
                                   "nan",
                                   " ",
                                   "\n",
                                   "\t",
                                   "1e",
                                   "9",
                                   "frame",
                                   "node_count 2",
                                   "step",
                                   "end_time",
                                   "origin_node_count",
                                   "link_count",
                                   "1e999",
                                   "18446744073709551616",
                                   "abc",
                                   ""};  // "": a NUL byte

// Applies one to three random changes, each to the result of the one before. The text is taken by
// value, so the caller's string stays as it was.
std::string mutate(std::string text, std::mt19937& random) {
  // The end of the text is a possible result. That suits inserting, cutting, erasing and substr,
  // which accept it, but not indexing, so the overwrite case lowers it by hand.
  auto at = [&] { return std::uniform_int_distribution<size_t>(0, text.size())(random); };
  const int kinds = std::uniform_int_distribution<int>(1, 3)(random);
  for (int m = 0; m < kinds; ++m) {
    switch (std::uniform_int_distribution<int>(0, 4)(random)) {
      case 0:  // cut the file short
        text.resize(at());
        break;
      case 1: {  // insert a character or token
        // The range 0 to 23 matches the 24 entries of kInsertions; change both together.
        const char* piece = kInsertions[std::uniform_int_distribution<size_t>(0, 23)(random)];
        // A C string cannot carry a NUL byte, so the empty entry is turned into a string of one
        // NUL here.
        text.insert(at(), *piece ? piece : std::string(1, '\0'));
        break;
      }
      case 2: {  // delete a short run
        const size_t from = at();
        // erase stops at the end of the text by itself, so a run reaching past it needs no check.
        text.erase(from, std::uniform_int_distribution<size_t>(1, 12)(random));
        break;
      }
      case 3: {  // overwrite one byte
        if (text.empty()) break;
        const size_t i = std::min(at(), text.size() - 1);
        text[i] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
        break;
      }
      default: {  // repeat a piece of the file elsewhere
        const size_t from = at();
        // Copies up to 20 characters, often a piece of a record or a keyword with its number, so
        // that keywords reappear in places where the order rules matter.
        const std::string piece = text.substr(from, 20);
        text.insert(at(), piece);
        break;
      }
    }
  }
  return text;
}

// The fixed seed gives the same files on every run with the same standard library. The index i
// seeds the piece sizes, so the read boundaries differ from file to file. ASSERT stops at the
// first difference, with the whole text printed.
TEST(NodeSystemModelReaders, randomSolutionsGiveTheSameModel) {
  std::mt19937 random(20240611);
  for (unsigned i = 0; i < 300; ++i) {
    const std::string text = randomSolution(random);
    ASSERT_EQ(compareReaders(text, i), "") << text;
  }
}

// Many of these texts are cut or broken, so this compares the refusals and their messages as much
// as the models. Each text is a fresh random solution changed by mutate.
TEST(NodeSystemModelReaders, mutatedAndCutSolutionsGiveTheSameModelAndLog) {
  std::mt19937 random(7);
  for (unsigned i = 0; i < 3000; ++i) {
    const std::string text = mutate(randomSolution(random), random);
    ASSERT_EQ(compareReaders(text, i), "") << text;
  }
}

// Tokens longer than the reader's block, and a file on disk larger than it, read through createFromFile.
TEST(NodeSystemModelReaders, tokensAndFilesLargerThanABlock) {
  // About 1.5 million characters for a value far below the smallest double: the length strains the
  // buffer and the value the underflow rule. The 1.2 million nines further down do the same for
  // overflow.
  const std::string longNumber = "0." + std::string(1500000, '0') + "15";
  const std::string longWord(2500000, 'w');
  EXPECT_EQ(compareReaders("end_time 1 step 1 node_count 1 frame " + longNumber + " 0 1 2 3 4 5 6"), "");
  EXPECT_EQ(compareReaders("end_time 1 " + longWord + " step 1 node_count 1 frame 0 0 1 2 3 4 5 6"), "");
  EXPECT_EQ(compareReaders("start_time " + std::string(1200000, '9') + " end_time 1"), "");

  std::mt19937 random(3);
  // One origin node, id 3, and one link from 0 to 1; the bulk comes from 80 frames of 500 records,
  // 240,000 values in all.
  std::string text = "start_time 0 end_time 80 step 1 node_count 500 origin_node_count 1 3 link_count 1 0 1";
  std::uniform_real_distribution<double> value(-20.0, 20.0);
  char number[32];
  for (int k = 0; k < 80; ++k) {
    text += "\n\nframe " + std::to_string(k);
    for (int id = 0; id < 500; ++id) {
      text += "\n" + std::to_string(id);
      for (int c = 0; c < 6; ++c) {
        std::snprintf(number, sizeof number, " %.9g", value(random));
        text += number;
      }
    }
  }
  // Shortens the last number without removing it: " 12.3456789" loses seven characters and leaves
  // " 12.", which still reads as a number. The last frame therefore stays complete, and 80 frames
  // are expected below.
  text.resize(text.size() - 7);  // the last record cut off
  // Guards the purpose of the test: the text must exceed 2 MiB, or the file might no longer be
  // larger than the reader's block.
  ASSERT_GT(text.size(), size_t(1) << 21);

  // A writable array, because mkstemp puts the chosen name in place of the X characters. It also
  // creates the file, so the descriptor is closed and the path opened again for writing.
  char path[] = "/tmp/flexon-readers-test-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read.
  std::ofstream(path, std::ios::binary) << text;
  Reading fast;
  {
    shelltest::LogCapture log;
    fast.model = NodeSystemModel::createFromFile(path);
    // Copied while the capture still lives, and before byExtraction starts one of its own.
    fast.log = log.Text();
  }
  // Removed before the first check on the result, so a failing ASSERT leaves no file behind.
  std::remove(path);
  Reading reference = byExtraction(text);
  ASSERT_TRUE(fast.model);
  EXPECT_EQ(fast.model->getNumberOfFrames(), 80u);
  EXPECT_EQ(difference(fast, reference), "");
}

}  // namespace
