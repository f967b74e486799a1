// gnuplot as an argument-list child: script in from a temporary file, picture out through a pipe.
#include "Gnuplot.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

extern char** environ;

namespace {

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A private temporary file holding the script, unlinked at once and rewound: only the descriptor names it.
int scriptFile(const std::string& script) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/flexon-plot-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return -1;
  unlink(pattern.c_str());
  if (!writeAll(fd, script) || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool runGnuplot(const std::string& script, std::string& picture, std::string& error) {
  picture.clear();
  const int in = scriptFile(script);
  if (in < 0) {
    error = std::string("cannot write the gnuplot script to a temporary file: ") + std::strerror(errno);
    return false;
  }
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe for gnuplot: ") + std::strerror(errno);
    close(in);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string program = "gnuplot";
  std::vector<char*> argv{program.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "gnuplot", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    error = spawned == ENOENT ? "gnuplot was not found on PATH; install it (Debian: apt-get install gnuplot-nox)"
                              : std::string("cannot start gnuplot: ") + std::strerror(spawned);
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    picture.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "gnuplot failed (" +
            (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                               : "signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0)) +
            ")";
    return false;
  }
  if (picture.empty()) {
    error = "gnuplot wrote no picture";
    return false;
  }
  return true;
}

std::string gnuplotQuote(const std::string& text) {
  std::string quoted = "'";
  for (unsigned char c : text) {
    if (c == '\'')
      quoted += "''";
    else if (c < 0x20 || c == 0x7f)
      quoted += ' ';
    else
      quoted += static_cast<char>(c);
  }
  return quoted + "'";
}

bool writeFileWhole(const std::string& path, const std::string& bytes, std::string& error) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  std::string pattern = (target.parent_path().empty() ? fs::path(".") : target.parent_path()).string() + "/." +
                        target.filename().string() + ".XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    error = path + ": cannot be written: " + std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; a picture gets the mode any new file would.
  const mode_t mask = umask(0);
  umask(mask);
  const bool written = fchmod(fd, 0666 & ~mask) == 0 && writeAll(fd, bytes);
  const bool closed = close(fd) == 0;
  if (!written || !closed) {
    error = path + ": cannot be written: " + std::strerror(errno);
    unlink(pattern.c_str());
    return false;
  }
  if (std::rename(pattern.c_str(), path.c_str()) != 0) {
    error = path + ": cannot be written: " + std::strerror(errno);
    unlink(pattern.c_str());
    return false;
  }
  return true;
}
