// Running other programs as argument lists (fork and execvp): no shell ever sees a value.
#pragma once

#include <string>
#include <vector>

namespace sweep {

struct ProcessOptions {
  std::string workingDir;       // empty: this process's
  std::string outputFile;       // empty: standard output and error are this process's; else both go to this file
  bool errorToNull = false;     // with outputFile: standard error is dropped and the file gets standard output
  bool outputToStderr = false;  // the child's standard output goes to our standard error (progress only)
};

// Runs argv[0] (looked up on PATH when it holds no '/') and waits for it. Returns its exit code, 128 + the
// signal's number when a signal ended it, or 127 after writing `error` when it could not be started.
int runProcess(const std::vector<std::string>& argv, const ProcessOptions& options, std::string& error);

// The absolute path of the running program.
std::string selfPath();

// The program `name`: beside this one, in the build tree's folder of that name beside ours, or on PATH.
// Empty when none is found.
std::string findProgram(const std::string& name);

}  // namespace sweep
