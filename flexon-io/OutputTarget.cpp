// Output names resolved through symbolic links; special files written straight; renames that may keep a file.
#include "OutputTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The kernel's own bound on the links followed in one path.
constexpr int kMaxLinks = 40;

std::string directoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

}  // namespace

bool resolveOutput(const std::string& name, OutputTarget& target, std::string& error) {
  target = OutputTarget();
  // A device or pipe is opened by the name given: /dev/stdout's link names a pipe that no path reaches.
  struct stat followed {};
  if (stat(name.c_str(), &followed) == 0 && (S_ISCHR(followed.st_mode) || S_ISFIFO(followed.st_mode))) {
    target.kind = OutputTarget::Kind::Stream;
    target.path = name;
    target.exists = true;
    return true;
  }
  std::string path = name;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) break;  // a new file (or the missing end of a link): made there
      error = "cannot write \"" + name + "\": " + std::strerror(errno);
      return false;
    }
    if (!S_ISLNK(info.st_mode)) {
      target.exists = true;
      if (S_ISDIR(info.st_mode)) {
        error = "cannot write \"" + name + "\": it is a directory";
        return false;
      }
      if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
        target.kind = OutputTarget::Kind::Stream;
      } else if (!S_ISREG(info.st_mode)) {
        error = "cannot write \"" + name + "\": it is neither a regular file, a character device nor a FIFO";
        return false;
      }
      break;
    }
    if (links == kMaxLinks) {
      error = "cannot write \"" + name + "\": " + std::strerror(ELOOP);
      return false;
    }
    std::vector<char> text(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t length = readlink(path.c_str(), text.data(), text.size());
    if (length < 0 || static_cast<size_t>(length) >= text.size()) {
      error = "cannot write \"" + name + "\": cannot read the symbolic link \"" + path + "\"";
      return false;
    }
    const std::string to(text.data(), static_cast<size_t>(length));
    // A relative link is relative to the directory that holds it.
    path = !to.empty() && to[0] == '/' ? to : directoryOf(path) + to;
  }
  target.path = path;
  return true;
}

std::string temporaryBeside(const std::string& path, const std::string& suffix) {
  const std::string directory = directoryOf(path);
  return directory + "." + path.substr(directory.size()) + ".partial-XXXXXX" + suffix;
}

bool putInPlace(const std::string& temporary, const std::string& path, bool replace, std::string& error) {
  if (replace) {
    if (std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    error = "cannot write \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  // Atomically, so a file that appeared meanwhile is kept too; a file system without the flag links instead.
  if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    if (link(temporary.c_str(), path.c_str()) == 0) {
      unlink(temporary.c_str());
      return true;
    }
  }
  error =
      errno == EEXIST ? "\"" + path + "\" exists already" : "cannot write \"" + path + "\": " + std::strerror(errno);
  return false;
}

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
