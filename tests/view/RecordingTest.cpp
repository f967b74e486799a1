// The real viewer recording movies (real ffmpeg) and PNG frames when things go wrong: an existing file is kept
// unless --overwrite is given, a full disk (a file-size limit) fails with no file left, a stop signal ends with
// a partial recording reported and the earlier movie kept, and a solution that drops data exits non-zero.
#include <gtest/gtest.h>

#ifdef FLEXON_VIEW_BIN

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ShellTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Upper bound on every wait; each ends as soon as the viewer does.
constexpr int kWaitMs = 120000;

// `frames` frames of a pair of nodes, the first moving along x.
std::string pairFrames(int frames) {
  std::string text = "start_time 0\nend_time " + std::to_string(frames) +
                     "\nstep 1\nnode_count 2\norigin_node_count 1\n 0\nlink_count 1\n0 1\n";
  for (int k = 0; k < frames; ++k)
    text += "\nframe " + std::to_string(k) + "\n0 " + std::to_string(0.01 * k) + " 0 0 0 0 0\n1 -1 0 0 0 0 0\n";
  return text;
}

class Recording : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(shelltest::PrivateDisplay().empty()); }
  void TearDown() override {
    if (viewer > 0) {
      kill(viewer, SIGKILL);
      waitpid(viewer, nullptr, 0);
    }
  }

  // Starts the viewer in the scratch directory, its log in log.txt; `fileLimit` > 0 bounds every file it (and
  // ffmpeg) writes, as a nearly full disk would.
  void start(const std::vector<std::string>& args, rlim_t fileLimit = 0) {
    viewer = fork();
    ASSERT_GE(viewer, 0);
    if (viewer == 0) {
      if (chdir(dir.Path().c_str()) != 0) _exit(126);
      setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
      const int log = open("log.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (log < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0) _exit(126);
      const rlimit limit{fileLimit, fileLimit};
      if (fileLimit > 0 && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
      std::vector<std::string> all{"flexon-view"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      execv(FLEXON_VIEW_BIN, argv.data());
      _exit(127);
    }
  }

  // The exit code (128 + the signal for one that ended it), or -1 when it was still running at the bound.
  int waitExit() {
    int status = 0;
    for (int waited = 0; waited < kWaitMs; waited += 10) {
      if (waitpid(viewer, &status, WNOHANG) == viewer) {
        viewer = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      usleep(10000);
    }
    return -1;
  }

  int run(const std::vector<std::string>& args, rlim_t fileLimit = 0) {
    start(args, fileLimit);
    return waitExit();
  }

  std::string log() const { return shelltest::ReadFile(dir.File("log.txt")); }
  std::string read(const std::string& name) const { return shelltest::ReadFile(dir.File(name)); }
  // The names in the directory (or one below it), sorted, the log left out.
  std::vector<std::string> files(const std::string& sub = "") const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.File(sub))) names.push_back(e.path().filename().string());
    names.erase(std::remove(names.begin(), names.end(), "log.txt"), names.end());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string frames(const std::string& movie) const {
    std::string out;
    shelltest::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                           "stream=nb_read_frames", "-of", "csv=p=0", "file:" + dir.File(movie)},
                          dir.Path(), dir.File("probe.txt"), 60000);
    out = read("probe.txt");
    fs::remove(dir.File("probe.txt"));
    return out;
  }

  shelltest::TempDir dir;
  pid_t viewer = -1;
};

// A movie, a picture named as the target, or frames already there are kept unless --overwrite is given.
TEST_F(Recording, existingFilesAreKeptUnlessOverwriteIsGiven) {
  dir.Write("run.sol", pairFrames(7));
  ASSERT_EQ(run({"--record=m.mp4", "run.sol"}), 0) << log();
  const std::string movie = read("m.mp4");
  EXPECT_EQ(run({"--record=m.mp4", "--record-every=3", "run.sol"}), 1);
  EXPECT_NE(log().find("\"m.mp4\" exists already; give --overwrite to replace it"), std::string::npos) << log();
  EXPECT_EQ(read("m.mp4"), movie);
  EXPECT_EQ(run({"--record=m.mp4", "--record-every=3", "--overwrite", "run.sol"}), 0) << log();
  EXPECT_EQ(frames("m.mp4"), "3\n");

  dir.Write("notes.png", "my notes");
  EXPECT_EQ(run({"--record=notes.png", "run.sol"}), 1);
  EXPECT_EQ(read("notes.png"), "my notes");

  ASSERT_EQ(run({"--record=f/", "run.sol"}), 0) << log();
  EXPECT_EQ(run({"--record=f/", "--record-every=3", "--overwrite", "run.sol"}), 0) << log();
  EXPECT_EQ(files("f"), (std::vector<std::string>{"frame_000000.png", "frame_000001.png", "frame_000002.png"}))
      << "the earlier recording's later frames are gone";
  EXPECT_EQ(files(), (std::vector<std::string>{"f", "m.mp4", "notes.png", "run.sol"})) << "no temporary file left";
}

// A movie named by a symbolic link is written to the file the link names; the link stays a link.
TEST_F(Recording, aLinkIsRecordedThrough) {
  dir.Write("run.sol", pairFrames(7));
  dir.MakeDir("movies");
  fs::create_symlink("movies/real.mp4", dir.File("link.mp4"));
  EXPECT_EQ(run({"--record=link.mp4", "run.sol"}), 0) << log();
  EXPECT_TRUE(fs::is_symlink(dir.File("link.mp4")));
  EXPECT_EQ(frames("movies/real.mp4"), "7\n");
  EXPECT_EQ(files("movies"), std::vector<std::string>{"real.mp4"});
}

// A disk that fills up (here: a file-size limit for the viewer and ffmpeg) fails the recording with exit code 1;
// no movie, no empty picture and no temporary file is left.
TEST_F(Recording, aWriteThatFailsEndsWithExitCodeOneAndNoFile) {
  dir.Write("run.sol", pairFrames(7));
  EXPECT_EQ(run({"--record=m.mp4", "run.sol"}, 2000), 1) << log();
  EXPECT_NE(log().find("error: ffmpeg"), std::string::npos) << log();
  EXPECT_EQ(log().find("recorded"), std::string::npos) << log();
  dir.MakeDir("f");
  EXPECT_EQ(run({"--record=f/", "run.sol"}, 2000), 1) << log();
  EXPECT_NE(log().find("error: cannot write \"f/frame_000000.png\": File too large"), std::string::npos) << log();
  EXPECT_TRUE(files("f").empty());
  EXPECT_EQ(files(), (std::vector<std::string>{"f", "run.sol"}));
}

// SIGTERM part-way: exit code 143, the log says the recording is partial, and the earlier movie stays whole.
TEST_F(Recording, aStopSignalLeavesTheEarlierMovieAndSaysPartial) {
  dir.Write("short.sol", pairFrames(3));
  ASSERT_EQ(run({"--record=m.mp4", "short.sol"}), 0) << log();
  const std::string earlier = read("m.mp4");
  // Long enough that it cannot end between its first log line and the signal.
  dir.Write("long.sol", pairFrames(3000));
  start({"--record=m.mp4", "--overwrite", "long.sol"});
  for (int waited = 0; waited < kWaitMs && log().find("recording 3000 frames") == std::string::npos; waited += 10)
    usleep(10000);
  ASSERT_NE(log().find("recording 3000 frames"), std::string::npos) << log();
  kill(viewer, SIGTERM);
  EXPECT_EQ(waitExit(), 128 + SIGTERM) << log();
  EXPECT_NE(log().find("error: recording stopped by signal 15 after "), std::string::npos) << log();
  EXPECT_NE(log().find("the recording is partial, and m.mp4 keeps the file it held before"), std::string::npos)
      << log();
  EXPECT_EQ(read("m.mp4"), earlier);
  EXPECT_EQ(files(), (std::vector<std::string>{"long.sol", "m.mp4", "short.sol"}));
}

// A frame missing a line (or holding NaN) ends the reading there: the frames before it are recorded, the log says
// where, and the exit code is 1 because the rest of the file was dropped.
TEST_F(Recording, aSolutionThatDropsDataIsRecordedInPartWithExitCodeOne) {
  std::string text = pairFrames(10);
  const size_t third = text.find("\nframe 3\n");
  text.erase(text.find("\n1 -1", third), 15);
  dir.Write("run.sol", text);
  EXPECT_EQ(run({"--record=f/", "run.sol"}), 1) << log();
  EXPECT_NE(log().find("warning: run.sol: frame 3 is unreadable at line 25; showing the 3 frames before it"),
            std::string::npos)
      << log();
  EXPECT_EQ(files("f").size(), 3u);

  std::string nan = pairFrames(10);
  nan.replace(nan.find("0.010000"), 8, "nan");
  dir.Write("nan.sol", nan);
  EXPECT_EQ(run({"--record=g/", "nan.sol"}), 1) << log();
  EXPECT_NE(log().find("warning: nan.sol: frame 1 is unreadable at line 15"), std::string::npos) << log();
  EXPECT_EQ(files("g").size(), 1u);

  // A run killed while writing its last frame loses only that frame: a warning, and the frames are recorded.
  std::string cut = pairFrames(10);
  cut.resize(cut.size() - 8);
  dir.Write("cut.sol", cut);
  EXPECT_EQ(run({"--record=h/", "cut.sol"}), 0) << log();
  EXPECT_NE(log().find("warning: cut.sol: frame 9 is cut off where the file ends"), std::string::npos) << log();
  EXPECT_EQ(files("h").size(), 9u);
}

}  // namespace

#endif
