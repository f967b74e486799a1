// Last lines of a printout, with long lines shortened, so a point's log stays within a few megabytes.
#include "SolverLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "OutputTarget.h"
#include "SweepDir.h"

namespace sweep {

SolverLog::SolverLog(const std::filesystem::path& file) : path(file) {
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  ok = fd >= 0;
}

SolverLog::~SolverLog() {
  if (fd >= 0) close(fd);
}

void SolverLog::writeLine(const std::string& line) {
  if (fd < 0) return;
  ok = writeAll(fd, line) && ok;
  if (++linesInFile < 2 * kLines) return;
  // Cut back to the last lines: the file stays bounded while it shows the run's progress.
  close(fd);
  fd = -1;
  const std::string kept = text();  // called as a line ends, so no line is half written
  ok = writeTextAtomically(path, kept) && ok;
  fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ok = fd >= 0 && ok;
  linesInFile = kLines + 1;
}

void SolverLog::endLine() {
  if (openCut) {
    open += " [" + std::to_string(openCut) + " more bytes left out]";
    ++cutLines;
  }
  open += '\n';
  lines.push_back(std::move(open));
  open.clear();
  openCut = 0;
  ++total;
  if (lines.size() > kLines) {
    lines.pop_front();
    ++dropped;
  }
  writeLine(lines.back());
}

void SolverLog::add(std::string_view piece) {
  while (!piece.empty()) {
    const size_t end = piece.find('\n');
    const std::string_view part = piece.substr(0, end);
    const size_t room = kLineBytes > open.size() ? kLineBytes - open.size() : 0;
    open.append(part.substr(0, room));
    if (part.size() > room) openCut += part.size() - room;
    if (end == std::string_view::npos) return;
    endLine();
    piece.remove_prefix(end + 1);
  }
}

std::string SolverLog::text() const {
  std::string t;
  if (dropped || cutLines || openCut) {
    const size_t all = total + (open.empty() && !openCut ? 0 : 1);
    t = "[flexon-sweep: the solver printed " + std::to_string(all) + " lines; ";
    t += dropped ? "the first " + std::to_string(dropped) + " are left out" : std::string("all are kept");
    if (cutLines || openCut) t += ", lines longer than " + std::to_string(kLineBytes) + " bytes are shortened";
    t += "]\n";
  }
  for (const auto& line : lines) t += line;
  t += open;
  if (openCut) t += " [" + std::to_string(openCut) + " more bytes left out]";
  return t;
}

bool SolverLog::finish() {
  if (fd >= 0) close(fd);
  fd = -1;
  if (path.empty()) return ok;
  return writeTextAtomically(path, text()) && ok;
}

}  // namespace sweep
