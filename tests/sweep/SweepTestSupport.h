// Running the real flexon-sweep and flexon-model in private temporary folders, every run bounded in time.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ProcessTestSupport.h"

namespace sweeptest {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;
using Result = testsupport::RunResult;

class TempDir : public testsupport::TempDir {
 public:
  TempDir() : testsupport::TempDir("flexon-sweep-test") {}
};

// Runs argv in `cwd`, with its standard output and error kept apart, in a process group of its own that is
// killed whole (the sweep's engines and solvers with it) if it is still running after `timeoutSeconds`.
inline Result run(const std::vector<std::string>& argv, const fs::path& cwd, int timeoutSeconds = 120) {
  testsupport::RunOptions options;
  options.waitSeconds = timeoutSeconds;
  options.ownProcessGroup = true;
  return testsupport::run(cwd, argv, options, ".test-");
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
