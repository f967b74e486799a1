// Runs the real flexon-model in a private temporary directory and reads back what it wrote.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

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

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "flexon-e2e-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path operator/(const std::string& name) const { return path / name; }

  // Names of the regular files in the directory (and below it), sorted, relative to it.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(path))
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), path).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The files whose name ends with the suffix, sorted.
  std::vector<std::string> filesEndingWith(const std::string& suffix) const {
    std::vector<std::string> names;
    for (const auto& n : files())
      if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
        names.push_back(n);
    return names;
  }

  // Runs flexon-model with the arguments in this directory, as an argument list (no shell in between), and
  // waits for it at most five minutes (then it is killed and the code is -1).
  RunResult run(const std::vector<std::string>& args) const;

  fs::path path;
};

// Checks `done` every 10 ms until it holds or `seconds` have passed; whether it came to hold.
inline bool waitUntil(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A flexon-model running in the background in `dir`, its standard output and error in files named after `tag`,
// for tests that signal a run or race several. A non-zero `addressSpaceLimit` (bytes) bounds the run's memory.
class Spawned {
 public:
  Spawned(const fs::path& a_dir, const std::vector<std::string>& args, const std::string& tag,
          rlim_t addressSpaceLimit = 0)
      : outFile(a_dir / ("." + tag + ".stdout")), errFile(a_dir / ("." + tag + ".stderr")) {
    std::vector<std::string> all = {FLEXON_MODEL_BIN};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
      if (chdir(a_dir.c_str()) != 0) _exit(126);
      if (addressSpaceLimit != 0) {
        const rlimit limit = {addressSpaceLimit, addressSpaceLimit};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
      }
      const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0) _exit(126);
      dup2(out, 1);
      dup2(err, 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Spawned() {
    if (pid > 0 && code == kRunning) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;

  void signal(int s) const { kill(pid, s); }
  // The exit code, 128 + the signal when one ended it; waits at most `seconds`, then kills the run and
  // returns -1.
  int wait(double seconds) {
    if (code != kRunning) return code;
    int status = 0;
    const bool ended = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return code = -1;
    }
    return code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string out() const { return readFile(outFile); }
  std::string err() const { return readFile(errFile); }

 private:
  static constexpr int kRunning = -2;
  fs::path outFile, errFile;
  pid_t pid = -1;
  int code = kRunning;
};

inline RunResult TempDir::run(const std::vector<std::string>& args) const {
  RunResult r;
  {
    Spawned child(path, args, "run");
    r.code = child.wait(300.0);
    r.out = child.out();
    r.err = child.err();
  }
  fs::remove(path / ".run.stdout");
  fs::remove(path / ".run.stderr");
  return r;
}

// Marko-Siggia: F / f0 = 1 / (4 (1 - x)^2) - 1/4 + x, solved for the relative extension x by bisection.
inline double markoSiggiaExtension(double forceOverF0) {
  double lo = 0.0, hi = 1.0 - 1e-12;
  for (int i = 0; i < 200; ++i) {
    const double x = 0.5 * (lo + hi);
    (0.25 / ((1 - x) * (1 - x)) - 0.25 + x < forceOverF0 ? lo : hi) = x;
  }
  return 0.5 * (lo + hi);
}

// The lines of a text, without their line breaks.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

inline const char* kUsage = "Usage1: <program-name> [params] <scheme-file>\n";

// A straight chain of three unit-mass nodes 0-1-2 one unit apart, no extra nodes.
inline const char* kChain3 = R"(<data>
  <nodes default-mass="1"><node>0 0 0</node><node>1 0 0</node><node>2 0 0</node></nodes>
  <links><link>0 1</link><link>1 2</link></links>
  <settings><use-extra-nodes>no</use-extra-nodes></settings>
</data>)";

}  // namespace e2e
