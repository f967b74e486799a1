// The GSD reader on files GsdWriter writes: the hoomd network read back, frame 0's chunks standing in for absent
// ones, and cut-off or corrupt files refused with the file and the frame named, never read past their end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "GsdReader.h"
#include "GsdWriter.h"

namespace fs = std::filesystem;

namespace {

using Type = GsdWriter::Type;

class GsdReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "flexon-gsd-reader-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // Three frames of a 3-node chain, as the exporter lays them out: frame 0 holds the topology (types "origin"
  // and "extra", node 1 extra), velocities only in frame 0, frame 2 no time of its own. `extra` adds chunks.
  std::string writeChain(const std::function<void(GsdWriter&, uint64_t frame)>& extra = nullptr) {
    const std::string path = (folder / "chain.gsd").string();
    GsdWriter gsd;
    EXPECT_TRUE(gsd.create(path, "test", "hoomd", GsdWriter::version(1, 4))) << gsd.error();
    for (uint64_t k = 0; k < 3; ++k) {
      const uint64_t step = 10 * k;
      const double time = 0.5 + 0.25 * static_cast<double>(k);
      std::vector<float> positions = {0, 0, 0, 1, 0, 0, 2, 0, 0};
      for (float& p : positions) p += 0.125f * static_cast<float>(k);
      EXPECT_TRUE(gsd.write("configuration/step", Type::UInt64, 1, 1, &step));
      if (k == 0) {
        const uint32_t n = 3, bonds = 2;
        const int8_t types[] = {'o', 'r', 'i', 'g', 'i', 'n', 0, 'e', 'x', 't', 'r', 'a', 0, 0};
        const uint32_t typeids[] = {0, 1, 0};
        const uint32_t group[] = {0, 1, 1, 2};
        const float velocities[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        EXPECT_TRUE(gsd.write("particles/N", Type::UInt32, 1, 1, &n));
        EXPECT_TRUE(gsd.write("particles/types", Type::Int8, 2, 7, types));
        EXPECT_TRUE(gsd.write("particles/typeid", Type::UInt32, 3, 1, typeids));
        EXPECT_TRUE(gsd.write("particles/velocity", Type::Float, 3, 3, velocities));
        EXPECT_TRUE(gsd.write("bonds/N", Type::UInt32, 1, 1, &bonds));
        EXPECT_TRUE(gsd.write("bonds/group", Type::UInt32, 2, 2, group));
      }
      EXPECT_TRUE(gsd.write("particles/position", Type::Float, 3, 3, positions.data()));
      if (k < 2) {
        EXPECT_TRUE(gsd.write("log/flexon/time", Type::Double, 1, 1, &time));
      }
      if (extra) extra(gsd, k);
      gsd.endFrame();
    }
    EXPECT_TRUE(gsd.close()) << gsd.error();
    return path;
  }

  std::vector<char> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void put(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  template <class T>
  static T at(const std::vector<char>& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
  }
  template <class T>
  static void set(std::vector<char>& bytes, size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
  }

  fs::path folder;
};

TEST_F(GsdReaderTest, readsTheNetworkAndTakesAbsentChunksFromFrameZero) {
  HoomdReader reader;
  ASSERT_TRUE(reader.open(writeChain())) << reader.error();
  const SolutionReader::Header& head = reader.header();
  EXPECT_EQ(head.nodeCount, 3u);
  EXPECT_EQ(head.originNodeCount, 2u);
  EXPECT_EQ(head.isOrigin, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(head.links, (std::vector<std::pair<size_t, size_t>>{{0, 1}, {1, 2}}));
  ASSERT_EQ(reader.frameCount(), 3u);
  // Frame 2 has no time of its own: frame 0's stands in, as gsd.hoomd reads it.
  EXPECT_TRUE(reader.hasTimes());
  EXPECT_EQ(reader.time(0), 0.5);
  EXPECT_EQ(reader.time(1), 0.75);
  EXPECT_EQ(reader.time(2), 0.5);
  EXPECT_EQ(reader.step(2), 20u);
  EXPECT_EQ(head.step, 0.25);
  EXPECT_EQ(head.startTime, 0.25);

  SolutionReader::Record record;
  std::string why;
  ASSERT_TRUE(reader.read(2, record, why)) << why;
  ASSERT_EQ(record.nodes.size(), 3u);
  EXPECT_EQ(record.nodes[2].pos.x, 2.25);
  EXPECT_EQ(record.nodes[1].pos.y, 0.25);
  // Velocities only in frame 0.
  EXPECT_EQ(record.nodes[2].vel.z, 9.0);
  EXPECT_EQ(record.time, 0.25);  // the label: the physical time less the step
  std::vector<double> positions(9), velocities(9);
  ASSERT_TRUE(reader.read(0, positions.data(), velocities.data(), why)) << why;
  EXPECT_EQ(positions, (std::vector<double>{0, 0, 0, 1, 0, 0, 2, 0, 0}));
  EXPECT_EQ(velocities[3], 4.0);
}

// A file of another program: one type, no time, no velocity, double positions.
TEST_F(GsdReaderTest, aFileWithoutOriginTypeOrTimesHasOriginNodesAndStepTimes) {
  const std::string path = (folder / "other.gsd").string();
  GsdWriter gsd;
  ASSERT_TRUE(gsd.create(path, "other", "hoomd", GsdWriter::version(1, 4)));
  for (uint64_t k = 0; k < 2; ++k) {
    const uint64_t step = 100 + 50 * k;
    const double positions[] = {1.0 / 3.0, 0, 0, 0, 1e-300, 0};
    ASSERT_TRUE(gsd.write("configuration/step", Type::UInt64, 1, 1, &step));
    ASSERT_TRUE(gsd.write("particles/position", Type::Double, 2, 3, positions));
    gsd.endFrame();
  }
  ASSERT_TRUE(gsd.close());
  HoomdReader reader;
  ASSERT_TRUE(reader.open(path)) << reader.error();
  EXPECT_EQ(reader.header().nodeCount, 2u);
  EXPECT_EQ(reader.header().originNodeCount, 2u);
  EXPECT_TRUE(reader.header().links.empty());
  EXPECT_FALSE(reader.hasTimes());
  EXPECT_EQ(reader.time(1), 150.0);
  EXPECT_EQ(reader.header().step, 50.0);
  std::vector<double> positions(6), velocities(6, 7.0);
  std::string why;
  ASSERT_TRUE(reader.read(1, positions.data(), velocities.data(), why)) << why;
  EXPECT_EQ(positions[0], 1.0 / 3.0);
  EXPECT_EQ(positions[4], 1e-300);
  EXPECT_EQ(velocities, std::vector<double>(6, 0.0));
}

// Every cut of the file: opening refuses it (the index lies at the end) naming the file, and never reads past it.
TEST_F(GsdReaderTest, everyCutOfTheFileIsRefusedNamingTheFile) {
  const std::string path = writeChain();
  const std::vector<char> whole = bytesOf(path);
  const std::string cut = (folder / "cut.gsd").string();
  for (size_t size = 0; size < whole.size(); size += 7) {
    put(cut, std::vector<char>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    HoomdReader reader;
    EXPECT_FALSE(reader.open(cut)) << size;
    EXPECT_NE(reader.error().find(cut), std::string::npos) << reader.error();
  }
}

struct Corruption {
  const char* name;
  // Changes the bytes; `index` is the offset of the index.
  std::function<void(std::vector<char>& bytes, size_t index)> change;
  bool opens;          // the fault shows on reading a frame, not on opening
  const char* reason;  // in the message, with the file's name and the frame
};

TEST_F(GsdReaderTest, corruptFilesAreRefusedNamingTheFileAndTheFrame) {
  // Index entries as the writer sorts them, by frame and then name id (the order names were first written):
  // frame 0 is entries 0-8, step, N, types, typeid, velocity, bonds/N, group, position, time; frame 1 is
  // entries 9-11, step, position, time; frame 2 entries 12-13.
  const std::vector<Corruption> cases = {
      {"magic", [](std::vector<char>& b, size_t) { b[3] ^= 1; }, false, "magic number"},
      {"version", [](std::vector<char>& b, size_t) { set<uint32_t>(b, 44, GsdWriter::version(3, 0)); }, false,
       "version 3.0"},
      {"index past the end", [](std::vector<char>& b, size_t) { set<uint64_t>(b, 16, 1u << 30); }, false, "index"},
      {"unknown type", [](std::vector<char>& b, size_t index) { b[index + 32 * 7 + 30] = 12; }, false,
       "frame 0: chunk particles/position has the unknown type 12"},
      {"name id", [](std::vector<char>& b, size_t index) { set<uint16_t>(b, index + 32 * 7 + 28, 99); }, false,
       "frame 0: index entry 7"},
      {"position past the end",
       [](std::vector<char>& b, size_t index) { set<uint64_t>(b, index + 32 * 10 + 16, b.size() - 8); }, true,
       "frame 1: chunk particles/position (36 bytes at byte"},
      {"position shape", [](std::vector<char>& b, size_t index) { set<uint32_t>(b, index + 32 * 10 + 24, 2); }, true,
       "frame 1: particles/position is 3 x 2 float"},
      {"huge chunk", [](std::vector<char>& b, size_t index) { set<uint64_t>(b, index + 32 * 2 + 8, 1ull << 62); },
       false, "frame 0: particles/types is 4611686018427387904 x 7 int8"},
      {"bond beyond the particles",
       [](std::vector<char>& b, size_t index) { set<uint32_t>(b, at<uint64_t>(b, index + 32 * 6 + 16) + 12, 3); },
       false, "frame 0: bond 1 names particle 3, not below particles/N 3"},
      {"frame number", [](std::vector<char>& b, size_t index) { set<uint64_t>(b, index + 32 * 11, ~0ull); }, false,
       "names frame"},
  };
  const std::string path = writeChain();
  const std::vector<char> whole = bytesOf(path);
  const size_t index = static_cast<size_t>(at<uint64_t>(whole, 8));
  for (const Corruption& c : cases) {
    std::vector<char> bytes = whole;
    c.change(bytes, index);
    const std::string bad = (folder / (std::string(c.name) + ".gsd")).string();
    put(bad, bytes);
    HoomdReader reader;
    std::string why;
    if (reader.open(bad)) {
      EXPECT_TRUE(c.opens) << c.name;
      std::vector<double> positions(9), velocities(9);
      bool failed = false;
      for (size_t k = 0; k < reader.frameCount(); ++k)
        if (!reader.read(k, positions.data(), velocities.data(), why)) {
          failed = true;
          break;
        }
      EXPECT_TRUE(failed) << c.name;
    } else {
      EXPECT_FALSE(c.opens) << c.name << ": " << reader.error();
      why = reader.error();
    }
    EXPECT_EQ(why.rfind(bad + ": ", 0), 0u) << c.name << ": " << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
  }
}

// Particles/N of a later frame that differs from frame 0's: the frames could not share the topology.
TEST_F(GsdReaderTest, aChangingNumberOfParticlesIsRefusedAtItsFrame) {
  const std::string path = writeChain([](GsdWriter& gsd, uint64_t k) {
    if (k != 2) return;
    const uint32_t n = 4;
    gsd.write("particles/N", Type::UInt32, 1, 1, &n);
  });
  HoomdReader reader;
  ASSERT_TRUE(reader.open(path)) << reader.error();
  std::vector<double> positions(9), velocities(9);
  std::string why;
  EXPECT_TRUE(reader.read(1, positions.data(), velocities.data(), why)) << why;
  EXPECT_FALSE(reader.read(2, positions.data(), velocities.data(), why));
  EXPECT_NE(why.find(path + ": frame 2: particles/N is 4, frame 0's 3"), std::string::npos) << why;
}

TEST_F(GsdReaderTest, missingFilesAndOtherSchemasAreTold) {
  HoomdReader reader;
  EXPECT_FALSE(reader.open((folder / "none.gsd").string()));
  EXPECT_TRUE(reader.cannotOpen());
  EXPECT_FALSE(reader.open(folder.string()));
  EXPECT_TRUE(reader.cannotOpen());
  const std::string path = (folder / "other.gsd").string();
  GsdWriter gsd;
  ASSERT_TRUE(gsd.create(path, "test", "other", 1));
  const uint32_t n = 1;
  ASSERT_TRUE(gsd.write("particles/N", Type::UInt32, 1, 1, &n));
  ASSERT_TRUE(gsd.close());
  EXPECT_FALSE(reader.open(path));
  EXPECT_FALSE(reader.cannotOpen());
  EXPECT_NE(reader.error().find("the schema is \"other\""), std::string::npos) << reader.error();
}

}  // namespace
