// A temporary file beside the target, renamed onto it when complete; or standard output.
#include "SchemeOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "OutputTarget.h"

SchemeOutput::SchemeOutput(std::string path) : target(std::move(path)) {}

SchemeOutput::~SchemeOutput() { discard(); }

void SchemeOutput::discard() {
  if (out && out != stdout) std::fclose(out);
  out = nullptr;
  if (!temporary.empty()) std::remove(temporary.c_str());
  temporary.clear();
}

bool SchemeOutput::open() {
  if (target.empty()) {
    out = stdout;
    return true;
  }
  ::OutputTarget resolved;
  std::string error;
  if (!resolveOutput(target, resolved, error)) {
    message = "cannot write: " + error;
    return false;
  }
  if (resolved.kind == ::OutputTarget::Kind::Stream) {
    // A FIFO or a device takes the scheme as it is written.
    out = std::fopen(resolved.path.c_str(), "wb");
    if (!out) message = "cannot write \"" + target + "\": " + std::strerror(errno);
    return out != nullptr;
  }
  target = resolved.path;
  // Beside the file the name ends at, so that the rename stays within one file system.
  std::string pattern = temporaryBeside(target);
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    message = "cannot write \"" + target + "\": " + std::strerror(errno);
    return false;
  }
  temporary = pattern;
  // mkstemp makes the file private; the scheme gets the permissions any new file would.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  out = fdopen(fd, "wb");
  if (!out) {
    ::close(fd);
    message = "cannot write \"" + target + "\": " + std::strerror(errno);
    discard();
    return false;
  }
  return true;
}

bool SchemeOutput::commit() {
  if (out == stdout) {
    out = nullptr;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      message = "cannot write the scheme to standard output";
      return false;
    }
    return true;
  }
  const bool written = !std::ferror(out);
  const bool closed = std::fclose(out) == 0;
  out = nullptr;
  if (!written || !closed) {
    message = "cannot write \"" + target + "\": " + std::strerror(errno ? errno : EIO);
    discard();
    return false;
  }
  if (temporary.empty()) return true;
  std::string error;
  if (!putInPlace(temporary, target, true, error)) {
    message = "cannot write: " + error;
    discard();
    return false;
  }
  temporary.clear();
  return true;
}
