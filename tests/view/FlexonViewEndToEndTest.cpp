// The real flexon-view program on a private X server: it picks the newest solution, draws it, quits on
// Escape with exit code 0, and refuses unsound solutions with exit code 1 and a logged reason.
#include <gtest/gtest.h>

#include <ostream>

#ifdef FLEXON_VIEW_BIN

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ShellTestSupport.h"

namespace {

constexpr int kWidth = 1152;
constexpr int kHeight = 648;
// Upper bound on every wait below; each wait ends as soon as its condition holds.
constexpr int kWaitMs = 30000;
constexpr int kPollMs = 20;

using shelltest::Rgb;
bool near(const Rgb& a, const Rgb& b) { return shelltest::Near(a, b); }
std::string show(const Rgb& c) { return shelltest::Show(c); }

// Windows may vanish between listing and use; such requests fail and are retried by the waits.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

class FlexonViewEndToEnd : public ::testing::Test {
 protected:
  // The test process's own X server, so other tests' windows never cover ours.
  static void SetUpTestSuite() {
    displayName = shelltest::PrivateDisplay();
    ASSERT_FALSE(displayName.empty());
    XSetErrorHandler(ignoreXError);
    display = XOpenDisplay(displayName.c_str());
    ASSERT_NE(display, nullptr) << displayName;
  }

  static void TearDownTestSuite() {
    if (display) XCloseDisplay(display);
    display = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(display, nullptr);
    scratch = std::make_unique<shelltest::TempDir>();
    dir = scratch->Path();
    ASSERT_FALSE(dir.empty());
    // The viewer reads fonts/ from its working directory.
    ASSERT_EQ(symlink(FLEXON_FONTS_DIR, (dir + "/fonts").c_str()), 0);
  }

  void TearDown() override {
    if (viewer > 0) {
      kill(viewer, SIGKILL);
      waitpid(viewer, nullptr, 0);
    }
    scratch.reset();
  }

  void write(const std::string& name, const std::string& text) const { std::ofstream(dir + "/" + name) << text; }

  // Starts flexon-view in the scratch directory with its log (SDL writes to standard error) in log.txt;
  // `path`, when given, replaces PATH.
  void start(const std::vector<std::string>& args, const char* path = nullptr) {
    viewer = fork();
    ASSERT_GE(viewer, 0);
    if (viewer == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("DISPLAY", displayName.c_str(), 1);
      setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
      if (path) setenv("PATH", path, 1);
      const int log = open("log.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(log, 1);
      dup2(log, 2);
      std::vector<std::string> all{"flexon-view"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      execv(FLEXON_VIEW_BIN, argv.data());
      _exit(127);
    }
  }

  // Reaps the viewer if it has ended, keeping its exit code (-2 for a signal); true while it runs.
  bool running() {
    if (viewer <= 0) return false;
    int status = 0;
    if (waitpid(viewer, &status, WNOHANG) != viewer) return true;
    viewer = -1;
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    return false;
  }

  // The exit code once the viewer has ended, or -1 if it is still running after the bound.
  int waitExit() {
    for (int waited = 0; waited < kWaitMs && running(); waited += kPollMs) usleep(kPollMs * 1000);
    return running() ? -1 : exitCode;
  }

  // The viewer's mapped 1152 x 648 top-level window, or 0.
  Window findWindow() {
    for (int waited = 0; waited < kWaitMs && running(); waited += kPollMs) {
      Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      Window found = 0;
      if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
          XWindowAttributes a;
          if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable && a.width == kWidth &&
              a.height == kHeight && ownedByViewer(children[i])) {
            found = children[i];
          }
        }
        if (children) XFree(children);
      }
      if (found) return found;
      usleep(kPollMs * 1000);
    }
    return 0;
  }

  // Whether the window belongs to the viewer now running, not to one an earlier test killed whose window the
  // server has not yet destroyed; a window without _NET_WM_PID is taken as the viewer's.
  bool ownedByViewer(Window window) const {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None) return true;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) !=
            Success ||
        data == nullptr)
      return true;
    const bool owned =
        items == 0 || format != 32 || static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == viewer;
    XFree(data);
    return owned;
  }

  // Colour on screen at (x, y) in the viewer's bottom-left-origin pixels.
  Rgb pixel(Window window, int x, int y) {
    XImage* image = XGetImage(display, window, x, kHeight - 1 - y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return {-1, -1, -1};
    const unsigned long p = XGetPixel(image, 0, 0);
    auto channel = [p](unsigned long mask) {
      int shift = 0;
      while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
      }
      return static_cast<int>((p >> shift) & mask);
    };
    const Rgb rgb{channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask)};
    XDestroyImage(image);
    return rgb;
  }

  // Waits until the screen shows `colour` at (x, y); returns the last colour seen.
  Rgb awaitPixel(Window window, int x, int y, const Rgb& colour) {
    Rgb seen = pixel(window, x, y);
    for (int waited = 0; waited < kWaitMs && !near(seen, colour); waited += kPollMs) {
      usleep(kPollMs * 1000);
      seen = pixel(window, x, y);
    }
    return seen;
  }

  // Sends a key press and release to the window, as the X server would deliver them.
  void pressKey(Window window, KeySym key) const {
    XKeyEvent e{};
    e.display = display;
    e.window = window;
    e.root = DefaultRootWindow(display);
    e.subwindow = 0;
    e.time = CurrentTime;
    e.x = e.y = e.x_root = e.y_root = 1;
    e.same_screen = True;
    e.keycode = XKeysymToKeycode(display, key);
    e.type = KeyPress;
    XSendEvent(display, window, True, KeyPressMask, reinterpret_cast<XEvent*>(&e));
    e.type = KeyRelease;
    XSendEvent(display, window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
    XFlush(display);
  }

  std::string log() const { return shelltest::ReadFile(dir + "/log.txt"); }

  // Runs a program to its end and returns what it wrote on standard output (bounded like every wait here).
  static std::string output(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    const pid_t child = fork();
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(fds[1], 1);
      close(fds[0]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    std::string text;
    pollfd p{fds[0], POLLIN, 0};
    char buffer[4096];
    ssize_t n = 0;
    while (poll(&p, 1, kWaitMs) > 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return text;
  }

  int countFiles(const std::string& sub) const {
    int count = 0;
    for (int k = 0; k < 100; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "frame_%06d.png", k);
      struct stat info {};
      if (stat((dir + "/" + sub + "/" + name).c_str(), &info) == 0 && info.st_size > 0) ++count;
    }
    return count;
  }

  static std::string displayName;
  static Display* display;
  std::unique_ptr<shelltest::TempDir> scratch;
  std::string dir;
  pid_t viewer = -1;
  int exitCode = -1;
};

std::string FlexonViewEndToEnd::displayName;
Display* FlexonViewEndToEnd::display = nullptr;

const Rgb kOrigin{255, 186, 0};
const Rgb kNode{0, 130, 155};
const Rgb kLink{0, 192, 227};
const Rgb kTrack{77, 77, 77};

// Origin node 0 at (1, 0, 0), ordinary node 1 at (-1, 0, 0), one link through the world origin.
const char* const kNewest =
    "start_time 0\nend_time 1\nstep 1\nnode_count 2\norigin_node_count 1\n 0\nlink_count 1\n0 1\n"
    "\nframe 0\n0 1 0 0 0 0 0\n1 -1 0 0 0 0 0";
// Files that must not be chosen: everything in them sits at (0, 1, 0).
const char* const kOther = "end_time 1 step 1 node_count 1 origin_node_count 1 0 frame 0 0 0 1 0 0 0 0";

TEST_F(FlexonViewEndToEnd, choosesTheNewestSolutionDrawsItAndQuitsOnEscape) {
  write("a.sol", kOther);
  write("b.sol", kNewest);
  write("notes.txt", kOther);
  write("a.SOL", kOther);
  write("z.SOL", kOther);
  ASSERT_EQ(mkdir((dir + "/z.sol").c_str(), 0755), 0);
  start({});
  const Window window = findWindow();
  ASSERT_NE(window, 0u) << log();

  // The window centre (576, 324) is the world origin; 76.8 pixels per metre.
  const Rgb origin = awaitPixel(window, 653, 324, kOrigin);
  EXPECT_TRUE(near(origin, kOrigin)) << "origin node at (1, 0, 0): " << show(origin) << "\n" << log();
  EXPECT_TRUE(near(pixel(window, 499, 324), kNode)) << show(pixel(window, 499, 324));
  EXPECT_TRUE(near(pixel(window, 576, 324), kLink)) << show(pixel(window, 576, 324));
  EXPECT_TRUE(near(pixel(window, 576, 400), {0, 0, 0})) << "nothing at (0, 1, 0)";
  EXPECT_TRUE(near(pixel(window, 576, 12), kTrack)) << "slider track: " << show(pixel(window, 576, 12));

  pressKey(window, XK_Escape);
  EXPECT_EQ(waitExit(), 0) << log();
}

// Seven frames of the moving pair.
std::string sevenFrames() {
  std::string text = "start_time 0\nend_time 7\nstep 1\nnode_count 2\norigin_node_count 1\n 0\nlink_count 1\n0 1\n";
  for (int k = 0; k < 7; ++k)
    text += "\nframe " + std::to_string(k) + "\n0 " + std::to_string(0.1 * k) + " 0 0 0 0 0\n1 -1 0 0 0 0 0\n";
  return text;
}

// Recording renders the frames without a shown window or pacing and ends by itself.
TEST_F(FlexonViewEndToEnd, recordsEveryKthFrameAsPngFiles) {
  write("run.sol", sevenFrames());
  start({"--record=all/", "run.sol"});
  EXPECT_EQ(waitExit(), 0) << log();
  EXPECT_EQ(countFiles("all"), 7) << log();
  EXPECT_NE(log().find("recorded 7 frames to all/"), std::string::npos) << log();
  EXPECT_NE(log().find("wrote all/"), std::string::npos) << log();
  start({"--record=some/", "--record-every=3", "run.sol"});
  EXPECT_EQ(waitExit(), 0) << log();
  EXPECT_EQ(countFiles("some"), 3) << "frames 1, 4 and 7";
  start({"--record=first/", "--record-every=18446744073709551615", "run.sol"});
  EXPECT_EQ(waitExit(), 0) << log();
  EXPECT_EQ(countFiles("first"), 1) << "frame 1 alone";
  EXPECT_NE(log().find("recording 1 frames to first/"), std::string::npos) << log();
  // A directory with an earlier recording in it is refused and left as it was.
  start({"--record=all/", "--record-every=3", "run.sol"});
  EXPECT_EQ(waitExit(), 1) << log();
  EXPECT_NE(log().find("already holds recorded frames"), std::string::npos) << log();
  EXPECT_EQ(countFiles("all"), 7);
}

// The second name would be an option and a protocol to ffmpeg if it were not passed as a file name.
TEST_F(FlexonViewEndToEnd, recordsAMovieThatFfprobeReads) {
  write("run.sol", sevenFrames());
  for (const std::string name : {"movie.mp4", "-y:take 2.mp4"}) {
    start({"--fit", "--strain", "--record=" + name, "run.sol"});
    ASSERT_EQ(waitExit(), 0) << name << "\n" << log();
    const std::string frames =
        output({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                "stream=nb_read_frames,width,height", "-of", "csv=p=0", "file:" + dir + "/" + name});
    EXPECT_EQ(frames, "1152,648,7\n") << name;
  }
}

// A recording that cannot be made ends with exit code 1 and says why.
TEST_F(FlexonViewEndToEnd, recordingThatCannotBeMadeSaysWhy) {
  write("run.sol", sevenFrames());
  write("taken", "a file where a directory should be");
  const struct {
    const char* target;
    const char* path;  // PATH for the viewer, or nullptr to keep it
    const char* message;
  } cases[] = {
      {"--record=movie.mp4", "/nonexistent", "ffmpeg was not found"},
      {"--record=/nonexistent/dir/movie.mp4", nullptr, "ffmpeg stopped taking frames"},
      {"--record=/nonexistent/dir/", nullptr, "cannot make the directory \"/nonexistent/dir/\""},
      {"--record=taken/", nullptr, "\"taken/\" is not a directory"},
  };
  for (const auto& c : cases) {
    start({c.target, "run.sol"}, c.path);
    EXPECT_EQ(waitExit(), 1) << c.target;
    EXPECT_NE(log().find(c.message), std::string::npos) << c.target << "\n" << log();
  }
}

TEST_F(FlexonViewEndToEnd, helpAndVersionPrintAndEnd) {
  const std::string help = output({FLEXON_VIEW_BIN, "--help"});
  for (const char* part : {"Usage: flexon-view", "--fit", "--strain", "--record", "--record-every", "--version"})
    EXPECT_NE(help.find(part), std::string::npos) << part << " in\n" << help;
  EXPECT_EQ(output({FLEXON_VIEW_BIN, "--version"}).rfind("flexon-view ", 0), 0u);
  start({"--record-every=0", "run.sol"});
  // Usage errors exit 2, as in every flexon program.
  EXPECT_EQ(waitExit(), 2) << "K must be at least 1";
  start({"--no-such-option", "run.sol"});
  EXPECT_EQ(waitExit(), 2);
  start({"--strian", "run.sol"});
  EXPECT_EQ(waitExit(), 2);
  EXPECT_NE(log().find("unknown option --strian (did you mean --strain?)"), std::string::npos) << log();
}

// A file that cannot be used is named in the log, and the viewer still opens on an empty scene.
TEST_F(FlexonViewEndToEnd, unusableFileIsLoggedAndTheSceneIsEmpty) {
  ASSERT_EQ(mkdir((dir + "/folder.sol").c_str(), 0755), 0);
  for (const auto& c : std::vector<std::pair<std::string, std::string>>{
           {"missing.sol", "error: cannot open \"missing.sol\": No such file or directory"},
           {"folder.sol", "error: \"folder.sol\" is a directory, not a file"}}) {
    start({c.first});
    const Window window = findWindow();
    ASSERT_NE(window, 0u) << log();
    EXPECT_TRUE(near(pixel(window, 576, 324), {0, 0, 0}));
    pressKey(window, XK_Escape);
    EXPECT_EQ(waitExit(), 0) << log();
    EXPECT_NE(log().find(c.second), std::string::npos) << log();
  }
}

struct RefusedCase {
  const char* name;
  const char* file;  // written as the only .sol file; nullptr: none
  const char* message;
};

const RefusedCase kRefusedCases[] = {
    {"noSolFile", nullptr, "error: there is no .sol files in the local directory"},
    {"orderError", "end_time 1 step 1 origin_node_count 1 0 node_count 1",
     "parse solution error: origin_node_count should be preceded by node_count"},
    {"recordIdOutOfRange", "end_time 1 step 1 node_count 2 frame 0 0 0 0 0 0 0 0 7 0 0 0 0 0 0",
     "parse solution error: frame 0 names node 7, not below node_count 2"},
    {"linkIdOutOfRange", "end_time 1 step 1 node_count 2 link_count 1 0 2 frame 0",
     "parse solution error: link 0 names node 2, not below node_count 2"},
    {"absurdNodeCount", "node_count 99999999999", "parse solution error: node_count 99999999999 is more than"},
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedSolutions : public FlexonViewEndToEnd, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedSolutions, endWithExitCodeOneAndTheReason) {
  const RefusedCase& c = GetParam();
  write("notes.txt", "node_count 1");
  if (c.file) write("run.sol", c.file);
  start({});
  EXPECT_EQ(waitExit(), 1);
  EXPECT_NE(log().find(c.message), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedSolutions, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace

#else

TEST(FlexonViewEndToEnd, needsTheProgram) {
  GTEST_SKIP() << "tests/view/app_tests.cmake was not included: no flexon-view program to run";
}

#endif
