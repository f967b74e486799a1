// Child processes by fork and execvp, with the working folder and output set up in the child.
#include "Process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace sweep {

namespace fs = std::filesystem;

// The parent learns whether the exec worked from the report pipe, and only then takes the exit
// status from waitpid. A program that itself exits with 127 gives the same return value as a
// failed start, but leaves `error` untouched.
int runProcess(const std::vector<std::string>& argv, const ProcessOptions& options, std::string& error) {
  if (argv.empty()) {
    error = "no program to run";
    return 127;
  }
  // Everything the child needs is prepared before fork: after it only async-signal-safe calls are made.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int output = -1;
  if (!options.outputFile.empty()) {
    output = open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output < 0) {
      error = "cannot create " + options.outputFile + ": " + std::strerror(errno);
      return 127;
    }
  }
  const int discard = options.errorToNull ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
  // The child reports a failed chdir or exec through this pipe, closed on a successful exec.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    if (output >= 0) close(output);
    if (discard >= 0) close(discard);
    return 127;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    int code = 0;
    // The output file was opened before this chdir, so a relative outputFile is resolved against
    // the caller's folder, while a relative argv[0] holding a '/' is resolved against workingDir.
    if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0) code = errno;
    // Descriptors made by dup2 don't inherit close-on-exec, so 1 and 2 survive the exec while the
    // originals close.
    if (!code && output >= 0 && (dup2(output, 1) < 0 || dup2(discard >= 0 ? discard : output, 2) < 0)) code = errno;
    if (!code && options.outputToStderr && dup2(2, 1) < 0) code = errno;
    if (!code) {
      execvp(args[0], args.data());
      code = errno;
    }
    ssize_t ignored = write(report[1], &code, sizeof code);
    (void)ignored;
    // _exit rather than exit: the parent's atexit handlers and copied stdio buffers must not run
    // or be flushed a second time here.
    _exit(127);
  }
  // Must come before the read below: while the parent holds a write end, a successful exec would
  // never show as end of file.
  close(report[1]);
  if (output >= 0) close(output);
  if (discard >= 0) close(discard);
  if (pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    close(report[0]);
    return 127;
  }
  int childErrno = 0;
  ssize_t got;
  do {
    got = read(report[0], &childErrno, sizeof childErrno);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  int status = 0;
  // A child that failed to exec is reaped here too, so it doesn't stay a zombie.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      error = std::string("waitpid: ") + std::strerror(errno);
      return 127;
    }
  }
  if (got == static_cast<ssize_t>(sizeof childErrno)) {
    error = "cannot run " + argv[0] + ": " + std::strerror(childErrno);
    return 127;
  }
  // For example, SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}

std::string selfPath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : self.string();
}

std::string findProgram(const std::string& name) {
  const fs::path self = selfPath();
  if (!self.empty()) {
    const fs::path here = self.parent_path();
    // With this program at /b/x/x and the name y, the candidates are /b/x/y and then /b/y/y.
    for (const fs::path& candidate : {here / name, here.parent_path() / name / name})
      if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return candidate.string();
  }
  const char* path = std::getenv("PATH");
  if (!path) return std::string();
  const std::string dirs = path;
  size_t start = 0;
  // The <= lets a trailing empty entry count: "/a:" has size 3, and the pass at start 3 tries the
  // current folder.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const fs::path candidate = fs::path(end > start ? dirs.substr(start, end - start) : ".") / name;
    // Directories can pass X_OK too, hence the regular-file test. The absolute path stays valid
    // after a change of working folder.
    if (access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return fs::absolute(candidate).string();
    start = end + 1;
  }
  return std::string();
}

}  // namespace sweep
