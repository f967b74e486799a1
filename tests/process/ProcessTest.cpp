// Real child processes through flexon-process: how they end, what they print and read, and the group-wide kill.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "CaseTable.h"
#include "Process.h"
#include "ProcessTestSupport.h"

namespace {

namespace fs = std::filesystem;
using flexon::ProcessOptions;
using flexon::ProcessResult;
using flexon::runProcess;
using testsupport::readFile;

class TempDir : public testsupport::TempDir {
 public:
  TempDir() : testsupport::TempDir("flexon-process-test") {}
};

// True once the process is gone or a zombie that only waits to be reaped; bounded, since SIGKILL takes a moment.
bool endsWithin(pid_t pid, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    if (stat.empty() || (paren != std::string::npos && stat.compare(paren + 1, 3, " Z ") == 0)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

struct EndingCase : testsupport::NamedCase {
  std::vector<std::string> argv;
  bool started;
  int exitCode, signal, code;
};

const EndingCase kEndings[] = {
    {"success", {"sh", "-c", "exit 0"}, true, 0, 0, 0},
    {"failure", {"sh", "-c", "exit 3"}, true, 3, 0, 3},
    {"highestCode", {"sh", "-c", "exit 255"}, true, 255, 0, 255},
    {"signal", {"sh", "-c", "kill -USR1 $$"}, true, -1, SIGUSR1, 128 + SIGUSR1},
    {"notOnPath", {"flexon-no-such-program"}, false, -1, 0, 127},
    {"notAProgram", {"/dev/null"}, false, -1, 0, 127},
    {"noArguments", {}, false, -1, 0, 127},
};

using ProcessEndings = testsupport::CaseTable<EndingCase>;

TEST_P(ProcessEndings, toldAsTheyHappened) {
  const EndingCase& c = GetParam();
  const ProcessResult r = runProcess(c.argv);
  EXPECT_EQ(r.started, c.started) << r.message;
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(r.signal, c.signal);
  EXPECT_EQ(r.code(), c.code);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.message.empty(), c.started) << r.message;
}

INSTANTIATE_TEST_SUITE_P(Table, ProcessEndings, ::testing::ValuesIn(kEndings), testsupport::caseName);

TEST(Process, startFailuresNameTheirCause) {
  ProcessResult r = runProcess({"flexon-no-such-program"});
  EXPECT_EQ(r.startErrno, ENOENT);
  EXPECT_NE(r.message.find("cannot run flexon-no-such-program"), std::string::npos) << r.message;
  ProcessOptions options;
  options.workingDir = "/nonexistent/dir";
  r = runProcess({"true"}, options);
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.message.find("cannot enter /nonexistent/dir"), std::string::npos) << r.message;
  options = ProcessOptions();
  options.output = ProcessOptions::Output::File;
  options.outputFile = "/nonexistent/dir/out";
  r = runProcess({"true"}, options);
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.message.find("cannot create /nonexistent/dir/out"), std::string::npos) << r.message;
}

// Both streams and the input well beyond a pipe's 64 KiB at once: a child that fills one pipe while we write the
// other would deadlock a wait that handled them one after another.
TEST(Process, outputAndInputLargerThanAPipe) {
  std::string text;
  for (int i = 0; text.size() < 3000000; ++i) text += "line " + std::to_string(i) + "\n";
  ProcessOptions options;
  options.input = ProcessOptions::Input::Text;
  options.inputText = text;
  const ProcessResult r = runProcess({"sh", "-c", "tee /dev/stderr; yes err | head -c 500000 >&2"}, options);
  ASSERT_TRUE(r.succeeded()) << r.message;
  EXPECT_EQ(r.output, text);
  ASSERT_EQ(r.error.size(), text.size() + 500000);
  EXPECT_EQ(r.error.substr(0, text.size()), text);

  // The same through a callback, piece by piece.
  size_t pieces = 0, bytes = 0;
  options.onOutput = [&](std::string_view piece) {
    ++pieces;
    bytes += piece.size();
  };
  const ProcessResult s = runProcess({"cat"}, options);
  EXPECT_TRUE(s.succeeded());
  EXPECT_EQ(bytes, text.size());
  EXPECT_GT(pieces, 1u);
  EXPECT_TRUE(s.output.empty());
}

// Environment additions replace what we have of the same name; the working folder is the child's; one file can
// take both streams in the order they were written.
TEST(Process, environmentFolderAndFiles) {
  TempDir dir;
  ProcessOptions options;
  options.environment = {"FLEXON_PROCESS_TEST=a b; $(c)", "HOME=" + dir.path.string()};
  options.workingDir = dir.path.string();
  options.output = ProcessOptions::Output::File;
  options.error = ProcessOptions::Output::File;
  options.outputFile = options.errorFile = (dir / "both.log").string();
  const ProcessResult r =
      runProcess({"sh", "-c", "echo \"$FLEXON_PROCESS_TEST\"; echo \"$HOME\" >&2; pwd; env | grep -c ^HOME="}, options);
  ASSERT_TRUE(r.succeeded()) << r.message;
  const std::string here = fs::canonical(dir.path).string();
  EXPECT_EQ(readFile(dir / "both.log"), "a b; $(c)\n" + dir.path.string() + "\n" + here + "\n1\n");

  options = ProcessOptions();
  options.error = ProcessOptions::Output::ToStdout;
  const ProcessResult merged = runProcess({"sh", "-c", "echo 1; echo 2 >&2; echo 3"}, options);
  EXPECT_EQ(merged.output, "1\n2\n3\n");
  options.output = ProcessOptions::Output::Discard;
  options.error = ProcessOptions::Output::Capture;
  const ProcessResult discarded = runProcess({"sh", "-c", "echo out; echo err >&2"}, options);
  EXPECT_EQ(discarded.output, "");
  EXPECT_EQ(discarded.error, "err\n");
}

// At the bound the whole group goes: a grandchild that ignores SIGTERM is killed after the grace period, and the
// wait does not hang on the pipe it still held.
TEST(Process, timeoutKillsTheGroupWithAGrandchild) {
  TempDir dir;
  const std::string pidFile = (dir / "grandchild").string();
  ProcessOptions options;
  options.timeoutSeconds = 3;
  options.graceSeconds = 0.5;
  const ProcessResult r = runProcess(
      {"sh", "-c", "sh -c 'trap \"\" TERM; echo $$ > \"$0.part\"; mv \"$0.part\" \"$0\"; exec sleep 60' \"$0\" & wait",
       pidFile},
      options);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.signal, SIGTERM);
  const std::string pid = readFile(pidFile);
  ASSERT_FALSE(pid.empty()) << "the grandchild never started";
  EXPECT_TRUE(endsWithin(std::stoi(pid), 10)) << "grandchild " << pid << " outlived the bound";

  // A child that obeys SIGTERM ends by it.
  options.timeoutSeconds = 0.2;
  const ProcessResult quick = runProcess({"sleep", "60"}, options);
  EXPECT_TRUE(quick.timedOut);
  EXPECT_EQ(quick.signal, SIGTERM);
  EXPECT_EQ(quick.code(), 128 + SIGTERM);
}

// A stop asked for by the caller (a signal handler's flag) ends the child like the bound, and says so.
TEST(Process, stopFlagEndsTheChild) {
  volatile std::sig_atomic_t stop = 0;
  ProcessOptions options;
  options.stop = &stop;
  options.graceSeconds = 0.5;
  options.output = ProcessOptions::Output::Capture;
  flexon::Process p;
  ASSERT_TRUE(p.start({"sh", "-c", "echo started; exec sleep 60"}, options));
  stop = 1;
  const ProcessResult& r = p.wait();
  EXPECT_TRUE(r.stopped);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, SIGTERM);
}

// Input written piece by piece while the output is read; a reader that leaves early is told, not a SIGPIPE.
TEST(Process, pipedInputAndAReaderThatLeaves) {
  ProcessOptions options;
  options.input = ProcessOptions::Input::Pipe;
  flexon::Process p;
  ASSERT_TRUE(p.start({"sh", "-c", "cat; echo end >&2"}, options));
  const std::string piece(100000, 'x');
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(p.writeInput(piece.data(), piece.size()));
  p.closeInput();
  const ProcessResult& r = p.wait();
  EXPECT_TRUE(r.succeeded());
  EXPECT_EQ(r.output.size(), 10 * piece.size());
  EXPECT_EQ(r.error, "end\n");

  flexon::Process early;
  ASSERT_TRUE(early.start({"head", "-c", "10"}, options));
  bool written = true;
  for (int i = 0; i < 100 && written; ++i) written = early.writeInput(piece.data(), piece.size());
  EXPECT_FALSE(written);
  EXPECT_EQ(early.wait().output, std::string(10, 'x'));
}

}  // namespace
