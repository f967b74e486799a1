// Runs real programs for the tests: argument lists (never a shell), in a directory, standard output and error
// captured in files, and every wait bounded so that a hung program fails its test instead of the whole suite.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Process.h"

namespace testsupport {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// A private temporary directory named after `prefix`, removed with all it holds on destruction.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  fs::path operator/(const std::string& name) const { return path / name; }

  fs::path path;
};

struct RunOptions {
  // A program still running after this long is killed and reported with code -1.
  double waitSeconds = 300;
  // Non-empty: the program's whole environment, as NAME=value entries.
  std::vector<std::string> env;
  // Non-zero: bytes of address space (RLIMIT_AS) and of any one file it writes (RLIMIT_FSIZE).
  rlim_t addressSpaceLimit = 0;
  rlim_t fileSizeLimit = 0;
  // Standard input from /dev/null rather than the test's own.
  bool nullStdin = false;
  // In a process group of its own, so that killing it at the bound takes everything it started too.
  bool ownProcessGroup = false;
};

// How a program ended.
struct Ending {
  int code = -1;          // its exit code; -1 when a signal ended it or the bound killed it
  int signal = 0;         // the signal that ended it (0 when it exited or the bound killed it)
  bool timedOut = false;  // still running at the bound, and killed
};

struct RunResult : Ending {
  std::string out;
  std::string err;
};

// A program started in the background in `dir` (args[0] looked up on PATH unless it has a '/'), its standard
// output and error written to `outFile` and `errFile`; killed on destruction if it still runs. A program that
// cannot be started exits with 127 (126 when its directory or output files cannot be set up).
class Child {
 public:
  Child(const fs::path& dir, const std::vector<std::string>& args, const fs::path& a_outFile, const fs::path& a_errFile,
        const RunOptions& options = {})
      : outFile(a_outFile), errFile(a_errFile) {
    flexon::ProcessOptions settings;
    settings.workingDir = dir.string();
    settings.environment = options.env;
    settings.environmentOnly = !options.env.empty();
    settings.input = options.nullStdin ? flexon::ProcessOptions::Input::Null : flexon::ProcessOptions::Input::Inherit;
    settings.output = settings.error = flexon::ProcessOptions::Output::File;
    settings.outputFile = outFile.string();
    settings.errorFile = errFile.string();
    settings.ownProcessGroup = options.ownProcessGroup;
    // At the bound it is killed at once, as a hung program should be.
    settings.graceSeconds = 0;
    for (const auto& [resource, bytes] : {std::pair<int, rlim_t>{RLIMIT_AS, options.addressSpaceLimit},
                                          std::pair<int, rlim_t>{RLIMIT_FSIZE, options.fileSizeLimit}})
      if (bytes != 0) settings.limits.push_back({resource, bytes});
    if (!process.start(args, settings)) {
      ending.code = process.result().setupFailed ? 126 : 127;
      waited = true;
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void signal(int s) const {
    if (!waited) process.signal(s);
  }

  // Waits at most `seconds` for it to end; past that it is killed.
  const Ending& wait(double seconds) {
    if (waited) return ending;
    const flexon::ProcessResult& r = process.waitFor(seconds);
    waited = true;
    ending.timedOut = r.timedOut;
    if (!r.timedOut) {
      ending.code = r.exitCode;
      ending.signal = r.signal;
    }
    return ending;
  }

  std::string out() const { return readFile(outFile); }
  std::string err() const { return readFile(errFile); }

 private:
  fs::path outFile, errFile;
  flexon::Process process;
  bool waited = false;
  Ending ending;
};

// Runs `args` in `dir` and waits for it within the bound; its output is captured in the files
// `capture` + "stdout" and `capture` + "stderr" in `dir`, which are removed afterwards.
inline RunResult run(const fs::path& dir, const std::vector<std::string>& args, const RunOptions& options = {},
                     const std::string& capture = ".") {
  const fs::path outFile = dir / (capture + "stdout"), errFile = dir / (capture + "stderr");
  RunResult r;
  {
    Child child(dir, args, outFile, errFile, options);
    static_cast<Ending&>(r) = child.wait(options.waitSeconds);
    r.out = child.out();
    r.err = child.err();
  }
  std::error_code ignored;
  fs::remove(outFile, ignored);
  fs::remove(errFile, ignored);
  return r;
}

}  // namespace testsupport
