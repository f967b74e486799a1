// Runs the real flexon-model in a private temporary directory and reads back what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProcessTestSupport.h"

namespace e2e {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::writeFile;

// The exit code, 128 + the signal when one ended the run, -1 when the bound killed it.
inline int exitCode(const testsupport::Ending& e) { return e.signal != 0 ? 128 + e.signal : e.code; }

// flexon-model with the arguments, as an argument list.
inline std::vector<std::string> modelCommand(const std::vector<std::string>& args) {
  std::vector<std::string> all = {FLEXON_MODEL_BIN};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

class TempDir : public testsupport::TempDir {
 public:
  TempDir() : testsupport::TempDir("flexon-e2e") {}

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
  RunResult run(const std::vector<std::string>& args) const {
    RunResult r = testsupport::run(path, modelCommand(args), {}, ".run.");
    r.code = exitCode(r);
    return r;
  }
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
      : child(a_dir, modelCommand(args), a_dir / ("." + tag + ".stdout"), a_dir / ("." + tag + ".stderr"),
              limitedTo(addressSpaceLimit)) {}

  void signal(int s) const { child.signal(s); }
  // The exit code, 128 + the signal when one ended it; waits at most `seconds`, then kills the run and
  // returns -1.
  int wait(double seconds) { return exitCode(child.wait(seconds)); }
  std::string out() const { return child.out(); }
  std::string err() const { return child.err(); }

 private:
  static testsupport::RunOptions limitedTo(rlim_t addressSpaceLimit) {
    testsupport::RunOptions options;
    options.addressSpaceLimit = addressSpaceLimit;
    return options;
  }

  testsupport::Child child;
};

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

// Standard error without the "wrote FILE" lines with which a run names the files it leaves.
inline std::string withoutWrittenFiles(const std::string& err) {
  std::string kept;
  for (const std::string& line : lines(err))
    if (line.rfind("wrote ", 0) != 0) kept += line + "\n";
  return kept;
}

inline const char* kUsage = "Usage1: <program-name> [params] <scheme-file>\n";

// A straight chain of three unit-mass nodes 0-1-2 one unit apart, no extra nodes.
inline const char* kChain3 = R"(<data>
  <nodes default-mass="1"><node>0 0 0</node><node>1 0 0</node><node>2 0 0</node></nodes>
  <links><link>0 1</link><link>1 2</link></links>
  <settings><use-extra-nodes>no</use-extra-nodes></settings>
</data>)";

}  // namespace e2e
