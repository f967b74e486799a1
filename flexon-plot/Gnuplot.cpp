// gnuplot as an argument-list child: the script on its standard input, the picture back from its standard output.
#include "Gnuplot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "OutputTarget.h"
#include "Process.h"

bool runGnuplot(const std::string& script, std::string& picture, std::string& error) {
  picture.clear();
  flexon::ProcessOptions options;
  options.input = flexon::ProcessOptions::Input::Text;
  options.inputText = script;
  options.error = flexon::ProcessOptions::Output::Inherit;  // its own messages, on our standard error
  flexon::ProcessResult ran = flexon::runProcess({"gnuplot"}, options);
  if (!ran.started) {
    error = ran.startErrno == ENOENT ? "gnuplot was not found on PATH; install it (Debian: apt-get install gnuplot-nox)"
                                     : "cannot start gnuplot: " + ran.message;
    return false;
  }
  if (ran.exitCode != 0) {
    error = "gnuplot failed (" +
            (ran.signal ? "signal " + std::to_string(ran.signal) : "exit code " + std::to_string(ran.exitCode)) + ")";
    return false;
  }
  picture = std::move(ran.output);
  if (picture.empty()) {
    error = "gnuplot wrote no picture";
    return false;
  }
  return true;
}

std::string gnuplotQuote(const std::string& text) {
  // Double quotes, with quotes, backslashes, backquotes, '$' and '@' as octal escapes: single quotes break
  // gnuplot's reader at two doubled quotes in a row, and an escaped backquote, '@' or '$' is only a character,
  // never a command, macro or variable. gnuplot reads every octal digit after a backslash, so a digit right after
  // an escape is escaped too.
  std::string quoted = "\"";
  char octal[8];
  bool escaped = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const bool special = c == '"' || c == '\\' || c == '`' || c == '$' || c == '@' || (escaped && c >= '0' && c <= '7');
    escaped = false;
    if (c < 0x20 || c == 0x7f) {
      quoted += ' ';
    } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
      quoted += ' ';  // a C1 control character in UTF-8
      ++i;
    } else if (special) {
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      quoted += octal;
      escaped = true;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

bool writeFileWhole(const std::string& path, const std::string& bytes, std::string& error) {
  // A FIFO or a device is written straight, a symbolic link through to the file it names.
  OutputTarget target;
  if (!resolveOutput(path, target, error)) return false;
  if (target.kind == OutputTarget::Kind::Stream) {
    const int fd = open(target.path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && writeAll(fd, bytes);
    const bool closed = fd >= 0 && close(fd) == 0;
    if (!written || !closed) {
      error = path + ": cannot be written: " + std::strerror(errno);
      return false;
    }
    return true;
  }
  std::string pattern = temporaryBeside(target.path);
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
  if (!putInPlace(pattern, target.path, true, error)) {
    unlink(pattern.c_str());
    return false;
  }
  return true;
}
