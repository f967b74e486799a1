// Runs real programs (flexon-model, flexon-export, python3, lmp) as argument lists in a private temporary
// directory, and reads back what they wrote.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "ProcessTestSupport.h"

namespace exporttest {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::writeFile;

// Runs `args` (args[0] looked up on PATH unless it has a '/') in `dir`, with stdout and stderr captured, within
// four minutes. `fileSizeLimit` > 0 limits the size of every file the program writes (RLIMIT_FSIZE).
inline RunResult run(const fs::path& dir, const std::vector<std::string>& args, rlim_t fileSizeLimit = 0) {
  testsupport::RunOptions options;
  options.waitSeconds = 240;
  options.fileSizeLimit = fileSizeLimit;
  return testsupport::run(dir, args, options);
}

class TempDir : public testsupport::TempDir {
 public:
  TempDir() : testsupport::TempDir("flexon-export") {}

  // Names of the files in the directory, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Runs flexon-export with the arguments in `dir`.
inline RunResult exportRun(const fs::path& dir, std::vector<std::string> args, rlim_t fileSizeLimit = 0) {
  args.insert(args.begin(), FLEXON_EXPORT_BIN);
  return run(dir, args, fileSizeLimit);
}

// Whether the program can be started at all (found on PATH, or an existing path).
inline bool haveProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');)
    if (!d.empty() && access((fs::path(d) / name).c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace exporttest
