// Runs the real flexon-model in a private temporary directory and reads back what it wrote.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

  // Runs flexon-model with the arguments, in this directory, as an argument list (no shell in between).
  RunResult run(const std::vector<std::string>& args) const {
    const fs::path out = path / ".stdout", err = path / ".stderr";
    std::vector<std::string> argv{FLEXON_MODEL_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (auto& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    RunResult r;
    const pid_t child = fork();
    if (child == 0) {
      // Only async-signal-safe calls between fork and exec; any failure ends the child with 127.
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || e < 0 || chdir(path.c_str()) != 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
      execv(pointers[0], pointers.data());
      _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(out);
    r.err = readFile(err);
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  fs::path path;
};

inline const char* kUsage = "Usage1: <program-name> [params] <scheme-file>\n";

// A straight chain of three unit-mass nodes 0-1-2 one unit apart, no extra nodes.
inline const char* kChain3 = R"(<data>
  <nodes default-mass="1"><node>0 0 0</node><node>1 0 0</node><node>2 0 0</node></nodes>
  <links><link>0 1</link><link>1 2</link></links>
  <settings><use-extra-nodes>no</use-extra-nodes></settings>
</data>)";

}  // namespace e2e
