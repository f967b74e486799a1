// Temporary file beside the target, renamed onto it when complete; devices and FIFOs written straight.
#include "OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

OutputFile::~OutputFile() {
  discard();
  dropEarlier();
}

bool OutputFile::fail(const std::string& what) {
  message = "cannot write \"" + targetPath + "\": " + what;
  discard();
  return false;
}

bool OutputFile::open(const std::string& target) {
  discard();
  dropEarlier();
  committed = false;
  targetPath = target;
  message.clear();
  if (!resolveOutput(target, place, message)) return false;
  if (place.kind == OutputTarget::Kind::Stream) {
    out.open(place.path, std::ios::binary | std::ios::out);
    if (!out) return fail(std::strerror(errno));
    errno = 0;
    return true;
  }
  // Beside the file itself, so the final rename stays within one file system and keeps a link a link.
  std::string pattern = temporaryBeside(place.path);
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return fail(std::strerror(errno));
  tempPath = pattern;
  // mkstemp makes the file private; the export gets the permissions any new file would.
  const mode_t mask = umask(0);
  umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  out.open(tempPath, std::ios::binary | std::ios::trunc);
  if (!out) return fail("the file cannot be opened");
  errno = 0;
  return true;
}

// errno is cleared first, so a failed write with errno still 0 is reported plainly.
std::string OutputFile::reason() { return errno ? std::strerror(errno) : "the write failed"; }

bool OutputFile::flush() {
  if (!out.is_open()) return false;
  errno = 0;
  buffer.writeTo(out);
  if (!out) return fail(reason());
  return true;
}

bool OutputFile::write(TextBuffer& more) {
  if (!flush()) return false;
  more.writeTo(out);
  if (!out) return fail(reason());
  return true;
}

bool OutputFile::close() {
  if (!out.is_open()) return !tempPath.empty() || (place.kind == OutputTarget::Kind::Stream && message.empty());
  if (!flush()) return false;
  errno = 0;
  out.close();
  if (out.fail()) return fail(reason());
  return true;
}

bool OutputFile::commit(bool keepEarlier) {
  if (!close()) return false;
  if (place.kind == OutputTarget::Kind::Stream) return true;
  if (keepEarlier && place.exists) {
    // A second name for the earlier file, beside it: the rename below then only drops the target's name.
    std::string aside = temporaryBeside(place.path);
    const int fd = mkstemp(aside.data());
    if (fd >= 0) {
      ::close(fd);
      std::remove(aside.c_str());
      if (link(place.path.c_str(), aside.c_str()) == 0) earlierPath = aside;
    }
  }
  if (std::rename(tempPath.c_str(), place.path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    dropEarlier();
    return fail(why);
  }
  tempPath.clear();
  committed = true;
  return true;
}

void OutputFile::restoreEarlier() {
  if (!committed || place.kind == OutputTarget::Kind::Stream) return;
  if (!earlierPath.empty()) {
    if (std::rename(earlierPath.c_str(), place.path.c_str()) == 0) earlierPath.clear();
  } else if (!place.exists) {
    std::remove(place.path.c_str());
  }
  committed = false;
}

void OutputFile::dropEarlier() {
  if (!earlierPath.empty()) std::remove(earlierPath.c_str());
  earlierPath.clear();
}

void OutputFile::discard() {
  if (out.is_open()) out.close();
  if (!tempPath.empty()) std::remove(tempPath.c_str());
  tempPath.clear();
  buffer.clear();
}
