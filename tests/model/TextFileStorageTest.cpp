// The solution writer notices a file that no longer takes its frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "FakeNodeSystem.h"
#include "ModelTestSupport.h"
#include "TextFileStorage.h"

TEST(TextFileStorage, fullDiskStopsTheRunAndIsReported) {
  auto sys = std::make_shared<FakeNodeSystem>();
  for (int i = 0; i < 50; ++i) sys->addNode(1.0, dvec3(i, 0.123456789, -0.987654321));
  TextFileStorage storage(sys, "/dev/full", false);
  ASSERT_TRUE(storage.good());  // opening /dev/full works; writing to it does not
  storage.writeHeader(0, 15, 0.015);
  gsl::vector y(sys->getDimension());
  // storePoint() can still succeed while text is only buffered, so the failure may show up some
  // frames late. The cap of 10000 ends the loop if it never shows up.
  int frames = 0;
  while (frames < 10000 && storage.storePoint(frames * 0.015, y)) ++frames;
  EXPECT_LT(frames, 10000);  // the buffer filled, the write failed, the storage said stop
  // The earlier write failure must stick: finishing cannot turn an incomplete file into a success.
  EXPECT_FALSE(storage.finish());
}

TEST(TextFileStorage, finishReportsACompleteFile) {
  auto sys = std::make_shared<FakeNodeSystem>();
  sys->addNode(1.0, dvec3(1, 2, 3));
  const model_test::TempFile file(".sol");
  const std::string& name = file.path;
  {
    TextFileStorage storage(sys, name, false);
    storage.writeHeader(0, 1, 0.5);
    // Six state values for the single node.
    gsl::vector y(6);
    EXPECT_TRUE(storage.storePoint(0, y));
    EXPECT_TRUE(storage.finish());
  }
  const std::string text = model_test::readFile(name);
  // With no origin nodes their line is still written, only empty, which gives the blank line
  // before link_count. The file ends without a newline.
  EXPECT_EQ(text,
            "start_time 0\nend_time 1\nstep 0.5\nnode_count 1\norigin_node_count 0\n\nlink_count 0\n\n"
            "frame 0\n0 1 2 3 0 0 0");
}

TEST(TextFileStorage, framesKeepTheStateTheyWereTakenAt) {
  // Frames are written while the nodes move on: each must show the state at its own storePoint, in order.
  auto sys = std::make_shared<FakeNodeSystem>();
  for (int i = 0; i < 3; ++i) sys->addNode(1.0, dvec3(0.0));
  const model_test::TempFile file(".sol");
  const std::string& name = file.path;
  std::string expected = "start_time 0\nend_time 1\nstep 0.5\nnode_count 3\norigin_node_count 0\n\nlink_count 0";
  {
    TextFileStorage storage(sys, name, false);
    storage.writeHeader(0, 1, 0.5);
    gsl::vector y(18);
    for (int frame = 0; frame < 2000; ++frame) {
      expected += "\n\nframe " + std::to_string(frame);
      for (int n = 0; n < 3; ++n) {
        // The same three nodes are overwritten on the next pass, so storePoint() must have
        // captured their state before it returns, even if the writing happens later.
        sys->node(n)->updateWithNewState(dvec3(frame, n, -frame), dvec3(0.0));
        // -frame is an integer negation, so frame 0 gives plain 0 and the minus sign starts at
        // frame 1. Frame numbers stay below 2000, within six digits, so std::to_string matches the
        // writer's format.
        expected += "\n" + std::to_string(n) + " " + std::to_string(frame) + " " + std::to_string(n) + " " +
                    (frame ? "-" : "") + std::to_string(frame) + " 0 0 0";
      }
      ASSERT_TRUE(storage.storePoint(frame, y));
    }
    EXPECT_TRUE(storage.finish());
  }
  const std::string text = model_test::readFile(name);
  EXPECT_EQ(text, expected);
}

// finish() must report failure even when neither a header nor a frame was attempted.
TEST(TextFileStorage, missingDirectoryIsNotGood) {
  auto sys = std::make_shared<FakeNodeSystem>();
  sys->addNode(1.0, dvec3(0.0));
  TextFileStorage storage(sys, "/nonexistent-dir/x.sol", false);
  EXPECT_FALSE(storage.good());
  EXPECT_FALSE(storage.finish());
}

// Frames large enough to be formatted in chunks on several threads give the bytes one thread writes, for node
// counts that split evenly, unevenly and into fewer chunks than threads; and a full disk is still noticed.
TEST(TextFileStorage, chunkedFormattingWritesTheBytesOfOneThread) {
  // Writes the same four frames for a given node count, so that only the thread count can change
  // the bytes. The scheme of positions and velocities includes negative zeros, whose sign must
  // survive as well.
  const auto write = [](size_t nodes, unsigned threads, const std::string& name) {
    auto sys = std::make_shared<FakeNodeSystem>();
    for (size_t i = 0; i < nodes; ++i) sys->addNode(1.0, dvec3(0.1 * i, -1.0 / (i + 1), 1e-7 * i * i));
    TextFileStorage storage(sys, name, false);
    storage.setFormatThreads(threads);
    storage.writeHeader(0, 1, 0.25);
    gsl::vector y(sys->getDimension());
    for (int frame = 0; frame < 4; ++frame) {
      for (size_t n = 0; n < nodes; ++n)
        sys->node(n)->updateWithNewState(dvec3(frame + 0.5 * n, n, -1.0 * frame), dvec3(1.0 / (n + 1), 0.0, -0.0));
      // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda returns
      // a string.
      EXPECT_TRUE(storage.storePoint(frame * 0.25, y));
    }
    EXPECT_TRUE(storage.finish());
    // The storage is still alive here, so finish() must already have put every byte into the file.
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // The process id keeps test processes running side by side from sharing the file. Within this
  // test the name is reused, so each run has to replace the previous content.
  const std::string name =
      (std::filesystem::temp_directory_path() / ("flexon-chunks-" + std::to_string(getpid()) + ".sol")).string();
  // 4096 and 16384 divide evenly by 2 and 8 but not by 3, 4095 only by 3, and 10001 by none of
  // them.
  for (size_t nodes : {size_t(4095), size_t(4096), size_t(10001), size_t(16384)}) {
    const std::string one = write(nodes, 1, name);
    for (unsigned threads : {2u, 3u, 8u}) EXPECT_TRUE(write(nodes, threads, name) == one) << nodes << " " << threads;
  }
  std::remove(name.c_str());

  auto sys = std::make_shared<FakeNodeSystem>();
  for (int i = 0; i < 5000; ++i) sys->addNode(1.0, dvec3(i, 0.5, 0.25));
  TextFileStorage full(sys, "/dev/full", false);
  // Repeats the full-disk check with several formatting threads: the failed write must still reach
  // the caller through storePoint() and finish().
  full.setFormatThreads(4);
  full.writeHeader(0, 15, 0.015);
  gsl::vector y(sys->getDimension());
  int frames = 0;
  while (frames < 1000 && full.storePoint(frames * 0.015, y)) ++frames;
  EXPECT_LT(frames, 1000);
  EXPECT_FALSE(full.finish());
}
