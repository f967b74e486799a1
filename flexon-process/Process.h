// Starting another program: an argument list (never a shell line), its own process group, a bounded wait.
//
// What it does: PATH lookup of argv[0], a working folder, additions to the environment (or a whole one), resource
// limits, standard input from a text or written piece by piece, standard output and error captured, handed to a
// callback, written to a file, dropped or left as ours. A wait past its bound, or a stop asked for by the caller,
// sends SIGTERM to the child's whole process group, and SIGKILL after a grace period, so grandchildren go too.
// What it does not: no shell, no terminal or job control, no reading of output after the child itself has ended
// (a grandchild that keeps the pipe open does not hold the caller up).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <csignal>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace flexon {

struct ProcessOptions {
  std::string workingDir;                // empty: ours
  std::vector<std::string> environment;  // NAME=value entries, added to ours (replacing one of the same name)
  bool environmentOnly = false;          // true: `environment` is the child's whole environment

  enum class Input {
    Inherit,  // our standard input
    Null,     // /dev/null
    Text,     // `inputText`, then end of file
    Pipe      // written by the caller with Process::writeInput, ended by Process::closeInput
  };
  Input input = Input::Null;
  std::string inputText;

  enum class Output {
    Inherit,   // our own stream of the same number
    Capture,   // kept in the result, or handed to the callback when one is set
    Discard,   // /dev/null
    File,      // written to the file (created or truncated, mode 0644)
    ToStderr,  // our standard error (standard output only: progress of a child shown as ours)
    ToStdout   // the child's own standard output (standard error only: both in one stream, in order)
  };
  Output output = Output::Capture, error = Output::Capture;
  std::string outputFile, errorFile;  // with Output::File; the same path for both makes one file
  // With Output::Capture: each piece as it arrives, instead of collecting it in the result.
  std::function<void(std::string_view)> onOutput, onError;

  double timeoutSeconds = 0;  // 0: no bound
  double graceSeconds = 5;    // between SIGTERM and SIGKILL to the group
  bool ownProcessGroup = true;
  // Resource limits of the child (soft and hard), e.g. {RLIMIT_FSIZE, bytes}.
  struct Limit {
    int resource;
    rlim_t value;
  };
  std::vector<Limit> limits;
  // When set and non-zero (e.g. by the caller's signal handler), the child is stopped as at the bound.
  const volatile std::sig_atomic_t* stop = nullptr;
};

struct ProcessResult {
  bool started = false;  // false: it could not be started, `message` says why and `startErrno` gives the cause
  int startErrno = 0;
  bool setupFailed = false;   // not started because its folder, streams or limits could not be set up
  std::string message;        // why it could not be started or waited for
  int exitCode = -1;          // when it exited
  int signal = 0;             // the signal that ended it, 0 when it exited
  bool timedOut = false;      // still running at the bound, and killed
  bool stopped = false;       // killed because the stop flag was set
  std::string output, error;  // what Output::Capture kept

  bool succeeded() const { return started && exitCode == 0; }
  // The shell's figure: the exit code, 128 + the signal's number, or 127 when it never ran.
  int code() const { return !started ? 127 : signal ? 128 + signal : exitCode; }
};

// A running child. Only async-signal-safe calls happen between fork and exec, so threads may call this.
class Process {
 public:
  Process() = default;
  ~Process();  // a child still running is killed with its group and reaped
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // False (with result().message) when it cannot be started; the bound of the wait counts from here.
  bool start(const std::vector<std::string>& argv, const ProcessOptions& options = {});

  pid_t pid() const { return child; }
  bool running() const { return child > 0 && !ended; }

  // With Input::Pipe: writes all bytes, reading the child's captured output meanwhile so neither side blocks.
  // False when the child no longer reads (it ended or closed its input) or the bound passed.
  bool writeInput(const void* data, size_t size);
  void closeInput();

  // Sends the signal to the child's process group (to the child alone without one of its own).
  void signalGroup(int signal) const;
  // Sends the signal to the child alone, while it runs.
  void signal(int signal) const;

  // Reaps the child if it has ended, without waiting (applying the bound and the stop flag); true while it runs.
  bool poll();

  // Waits for the end within the bound and the stop flag, and tells how it ended.
  const ProcessResult& wait();
  // The same with a bound of `seconds` from now instead of the one the options gave.
  const ProcessResult& waitFor(double seconds);
  const ProcessResult& result() const { return outcome; }

 private:
  // Reads and writes what is ready within `sliceMs`, reaps the child when it ends, and applies the bound.
  void pump(int sliceMs, const char* input, size_t* inputLeft);
  void reap(bool block);
  void escalate();
  void closeAll();

  ProcessOptions settings;
  ProcessResult outcome;
  pid_t child = -1;
  bool ended = false;
  int inputFd = -1, outputFd = -1, errorFd = -1;
  size_t textSent = 0;
  double startedAt = 0;
  double termAt = -1;   // when SIGTERM went to the group; -1: not yet
  bool killed = false;  // SIGKILL sent
};

// Starts argv and waits for it: the whole exchange in one call.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The absolute path of the running program; empty when it cannot be told.
std::string selfPath();

// The program `name`: beside this one, in the build tree's folder of that name beside ours, or on PATH.
// Empty when none is found.
std::string findProgram(const std::string& name);

}  // namespace flexon
