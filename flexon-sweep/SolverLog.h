// The solver's printout of a point, bounded: its last lines and a count of those left out.
// A diagram run without --logstate may print a million lines; the log of a sweep's point keeps what tells how it
// ended. Nothing is left out of a printout within the bounds, so a short log is the printout byte for byte.
// With a file the log is written as the lines come, so a running point's progress shows; the file is cut back to
// the last lines whenever it holds twice as many.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

namespace sweep {

class SolverLog {
 public:
  static constexpr size_t kLines = 1000;      // lines kept, the last ones
  static constexpr size_t kLineBytes = 4096;  // bytes kept of one line; the rest is counted

  SolverLog() = default;
  // Writes to `file` (created or emptied) as well; false from good() when it cannot be.
  explicit SolverLog(const std::filesystem::path& file);
  ~SolverLog();
  SolverLog(const SolverLog&) = delete;
  SolverLog& operator=(const SolverLog&) = delete;

  void add(std::string_view piece);
  // The log's text: a first line saying what was left out, when anything was, then the lines kept.
  std::string text() const;
  // Writes the text in place of the file's; false when it cannot.
  bool finish();
  bool good() const { return ok; }

 private:
  void endLine();
  void writeLine(const std::string& line);

  std::deque<std::string> lines;  // complete lines, with their "\n"
  std::string open;               // the line being written
  size_t openCut = 0;             // bytes of the open line beyond kLineBytes
  size_t dropped = 0;             // whole lines left out
  size_t total = 0;               // lines seen, complete ones
  size_t cutLines = 0;            // kept lines that were shortened

  std::filesystem::path path;
  int fd = -1;
  size_t linesInFile = 0;
  bool ok = true;
};

}  // namespace sweep
