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
#include <vector>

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
  Child(const fs::path& dir, std::vector<std::string> args, const fs::path& a_outFile, const fs::path& a_errFile,
        const RunOptions& options = {})
      : outFile(a_outFile), errFile(a_errFile), group(options.ownProcessGroup) {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = options.env;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid = fork();
    // Both sides set the group, so that it is in place whichever runs first.
    if (pid > 0 && options.ownProcessGroup) setpgid(pid, 0);
    if (pid != 0) return;
    // Only async-signal-safe calls between fork and exec.
    if (options.ownProcessGroup) setpgid(0, 0);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (options.nullStdin) {
      const int in = open("/dev/null", O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0) _exit(126);
    }
    if (chdir(dir.c_str()) != 0) _exit(126);
    const std::pair<int, rlim_t> limits[] = {{RLIMIT_AS, options.addressSpaceLimit},
                                             {RLIMIT_FSIZE, options.fileSizeLimit}};
    for (const auto& [resource, bytes] : limits) {
      const rlimit limit{bytes, bytes};
      if (bytes != 0 && setrlimit(resource, &limit) != 0) _exit(126);
    }
    if (options.env.empty())
      execvp(argv[0], argv.data());
    else
      execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ~Child() {
    if (running()) {
      kill(group ? -pid : pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void signal(int s) const {
    if (running()) kill(pid, s);
  }

  // Waits at most `seconds` for it to end (polling, so the bound holds); past that it is killed.
  const Ending& wait(double seconds) {
    if (!running()) return ending;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    for (;;) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) return finish();
      if (std::chrono::steady_clock::now() > deadline) {
        kill(group ? -pid : pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ending.timedOut = true;
        return finish();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status)) ending.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
    return finish();
  }

  std::string out() const { return readFile(outFile); }
  std::string err() const { return readFile(errFile); }

 private:
  bool running() const { return pid > 0 && !waited; }
  const Ending& finish() {
    waited = true;
    return ending;
  }

  fs::path outFile, errFile;
  bool group;
  pid_t pid = -1;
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
