// Runs the real programs (argument lists, no shell) in a private temporary folder for the fit and plot tests.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace fittest {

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
    std::string pattern = (fs::temp_directory_path() / "flexon-fit-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  fs::path operator/(const std::string& name) const { return path / name; }

  // Runs the program with the arguments in this folder; standard output and error are collected. A non-empty
  // `env` replaces the environment.
  RunResult run(const std::string& program, const std::vector<std::string>& args,
                std::vector<std::string> env = {}) const {
    const fs::path out = path / ".stdout", err = path / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_addchdir_np(&actions, path.c_str());
    pid_t pid = 0;
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    RunResult r;
    if (spawned != 0) return r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(out);
    r.err = readFile(err);
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  fs::path path;
};

// The number after "key": in a one-line JSON object; not a number when the key is missing or null.
inline double jsonNumber(const std::string& json, const std::string& key) {
  const std::string tag = "\"" + key + "\": ";
  const size_t at = json.find(tag);
  if (at == std::string::npos) return std::nan("");
  const char* start = json.c_str() + at + tag.size();
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  return end == start ? std::nan("") : value;
}

// A straight worm-like chain along x: `segments` links of `segmentLength`, node 0 fixed, the last node pulled
// with `force`; kB T / P = f0 in the scheme's force unit (P = 0: no temperature or persistence setting).
inline std::string straightChain(int segments, double segmentLength, double persistance, double multiplier,
                                 double force, double mass = 1, double resistance = 3) {
  std::ostringstream s;
  s.precision(17);
  s << "<data>\n  <nodes default-mass=\"" << mass << "\">";
  for (int i = 0; i <= segments; ++i) s << "<node>" << i * segmentLength << " 0 0</node>";
  s << "</nodes>\n  <links>";
  for (int i = 0; i < segments; ++i) s << "<link>" << i << " " << i + 1 << "</link>";
  s << "</links>\n  <settings><worm-like>yes</worm-like><use-extra-nodes>no</use-extra-nodes>";
  // Without a persistence setting the builder's own law applies (300 K, P = 1e-23).
  if (persistance > 0)
    s << "<absolute-temperature>300</absolute-temperature><persistance-length>" << persistance
      << "</persistance-length>";
  s << "<contour-length-multipler>" << multiplier << "</contour-length-multipler><resistance>" << resistance
    << "</resistance></settings>\n"
    << "  <force value=\"" << force << " 0 0\"><node>" << segments << "</node></force>\n"
    << "  <fixed><node>0</node></fixed>\n</data>\n";
  return s.str();
}

}  // namespace fittest
