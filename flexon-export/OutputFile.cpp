// Temporary file beside the target, renamed onto it when complete.
#include "OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

OutputFile::~OutputFile() { discard(); }

bool OutputFile::fail(const std::string& what) {
  message = "cannot write \"" + targetPath + "\": " + what;
  discard();
  return false;
}

bool OutputFile::open(const std::string& target) {
  discard();
  targetPath = target;
  message.clear();
  // Beside the target, so the final rename stays within one file system.
  std::vector<char> pattern(target.begin(), target.end());
  const char suffix[] = ".partial-XXXXXX";
  pattern.insert(pattern.end(), suffix, suffix + sizeof suffix);
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return fail(std::strerror(errno));
  tempPath = pattern.data();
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
  if (!out.is_open()) return !tempPath.empty();
  if (!flush()) return false;
  errno = 0;
  out.close();
  if (out.fail()) return fail(reason());
  return true;
}

bool OutputFile::commit() {
  if (!close()) return false;
  if (std::rename(tempPath.c_str(), targetPath.c_str()) != 0) return fail(std::strerror(errno));
  tempPath.clear();
  return true;
}

void OutputFile::discard() {
  if (out.is_open()) out.close();
  if (!tempPath.empty()) std::remove(tempPath.c_str());
  tempPath.clear();
  buffer.clear();
}
