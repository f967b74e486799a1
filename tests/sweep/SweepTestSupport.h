// Running the real flexon-sweep and flexon-model in private temporary folders, every run bounded in time.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sweeptest {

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

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "flexon-sweep-test-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path operator/(const std::string& name) const { return path / name; }
  fs::path path;
};

struct Result {
  int code = -1;
  std::string out, err;
};

// Runs argv under coreutils' timeout, in `cwd`, with its standard output and error kept apart.
inline Result run(const std::vector<std::string>& argv, const fs::path& cwd, int timeoutSeconds = 120) {
  std::vector<std::string> full = {"timeout", "-k", "5", std::to_string(timeoutSeconds)};
  full.insert(full.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (auto& a : full) args.push_back(a.data());
  args.push_back(nullptr);
  const std::string outPath = (cwd / ".test-stdout").string(), errPath = (cwd / ".test-stderr").string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || chdir(cwd.c_str()) != 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    execvp(args[0], args.data());
    _exit(127);
  }
  Result r;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  std::error_code ignored;
  fs::remove(outPath, ignored);
  fs::remove(errPath, ignored);
  return r;
}

inline Result sweep(const std::vector<std::string>& args, const fs::path& cwd, int timeoutSeconds = 120) {
  std::vector<std::string> argv = {FLEXON_SWEEP_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, cwd, timeoutSeconds);
}

// Names of the regular files below `dir`, relative to it, sorted.
inline std::vector<std::string> filesBelow(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// A straight chain of three nodes pulled at its end: {f} the grip force along x, {k} the spring stiffness.
// A point with f = 0 fails in diagram mode (no pulling direction); the others run in milliseconds.
inline const char* kChainTemplate = R"(<?xml version="1.0"?>
<!-- chain pulled along x; {f} and {k} come from the sweep -->
<data>
  <nodes default-mass="1">
    <node>0 0 0</node>
    <node>1 0 0</node>
    <node>2 0 0</node>
  </nodes>
  <links>
    <link>0 1</link>
    <link>1 2</link>
  </links>
  <settings>
    <spring-stiffness>{k}</spring-stiffness>
    <torsion-stiffness>1</torsion-stiffness>
  </settings>
  <force value="{f} 0 0">
    <node>2</node>
  </force>
  <fixed>
    <node>0</node>
  </fixed>
</data>
)";

// Three points, the middle one failing.
inline const char* kChainPoints = "f,k\n2,4\n0,4\n1,8\n";

inline const std::vector<std::string> kDiagramRun = {"--mode=diagram", "--", "-df=0.5", "-eps=1e-5"};

}  // namespace sweeptest
