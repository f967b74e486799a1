// Reading and writing the files of a sweep folder.
#include "SweepDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Csv.h"
#include "OutputTarget.h"

namespace sweep {

// A file that cannot be opened yields the same empty string as an empty file, so a caller that
// must tell them apart has to test the file first, as loadSweep does with the manifest.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The size is tested after each chunk, so memory stays within limit plus one buffer, and a file of
// exactly limit bytes still passes. The error holds no file name; the caller has to put it in
// front.
bool readTextBounded(const fs::path& path, size_t limit, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot be read";
    return false;
  }
  text.clear();
  char buffer[65536];
  // The last, short read fails but still delivers bytes, hence the gcount test: a file of 70000
  // bytes comes as 65536, then 4464, then 0, which ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    if (text.size() > limit) {
      text.clear();
      error = "is larger than " + std::to_string(limit / 1000000) + " MB, more than a table of points can be";
      return false;
    }
  }
  return true;
}

// Callers learn only success or failure; the helpers' error text is dropped here.
bool writeTextAtomically(const fs::path& path, const std::string& text) {
  // A symbolic link is written through to the file it names, a FIFO or a device straight; a regular file by a
  // temporary file of its own beside it (made exclusively, so that no planted name is written through) and a
  // rename.
  OutputTarget target;
  std::string error;
  if (!resolveOutput(path.string(), target, error)) return false;
  if (target.kind == OutputTarget::Kind::Stream) {
    std::ofstream out(target.path, std::ios::binary);
    out << text;
    out.flush();
    return static_cast<bool>(out);
  }
  std::string temporary = temporaryBeside(target.path);
  // mkstemp writes the name it chose into the string itself, which the rename and the unlink below
  // then use.
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  // mkstemp makes the file private; the sweep's files get the mode any new file would.
  const mode_t mask = umask(0);
  // The mask can only be read by setting another, so the old one is put back at once. With a mask
  // of 022 the file gets mode 0644.
  umask(mask);
  const bool written = fchmod(fd, 0666 & ~mask) == 0 && writeAll(fd, text);
  // Closed even after a failed write, so the descriptor does not leak; close may also be the first
  // to report a write error, so its result counts before the file replaces the target.
  const bool closed = close(fd) == 0;
  if (!written || !closed || !putInPlace(temporary, target.path, true, error)) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

// Joins runs of consecutive indices: 0,1,2,5,7,8 becomes "0-2,5,7-8", and an empty list an empty
// string. The input must ascend without duplicates, since only a step of exactly one extends a
// run.
std::string indexRanges(const std::vector<size_t>& sortedIndices) {
  std::string text;
  for (size_t i = 0; i < sortedIndices.size();) {
    size_t j = i;
    while (j + 1 < sortedIndices.size() && sortedIndices[j + 1] == sortedIndices[j] + 1) ++j;
    if (!text.empty()) text += ",";
    text += std::to_string(sortedIndices[i]);
    if (j > i) text += "-" + std::to_string(sortedIndices[j]);
    i = j + 1;
  }
  return text;
}

// On failure the sweep may be left partly filled, so use it only after true.
bool loadSweep(const fs::path& dir, Sweep& sweep, std::string& error) {
  sweep = Sweep();
  sweep.dir = fs::absolute(dir).lexically_normal();
  const fs::path manifest = sweep.dir / "manifest.csv";
  if (!fs::is_regular_file(manifest)) {
    error = dir.string() + " is not a planned sweep (no manifest.csv)";
    return false;
  }
  CsvTable table;
  if (!parseCsv(readText(manifest), table, error)) {
    error = manifest.string() + ": " + error;
    return false;
  }
  if (table.header.size() < 2 || table.header[0] != "point" || table.header[1] != "folder") {
    error = manifest.string() + ": the header does not start with point,folder";
    return false;
  }
  // The columns after point and folder name the parameters; each point's values are taken from the
  // same columns, so names and values pair up by position.
  sweep.names.assign(table.header.begin() + 2, table.header.end());
  for (size_t i = 0; i < table.rows.size(); ++i) {
    const auto& row = table.rows[i];
    Point p;
    // The index is the row's position and column one must repeat it, so points[i] is always point
    // i; a removed or reordered row makes the load fail.
    p.index = i;
    p.folder = row[1];
    // Point folders are our own names below points/; anything else is not a manifest we wrote.
    if (row[0] != std::to_string(i) || p.folder.rfind("points/", 0) != 0 || p.folder.find("..") != std::string::npos) {
      error = manifest.string() + ": row " + std::to_string(i + 1) + " is not point " + std::to_string(i);
      return false;
    }
    p.values.assign(row.begin() + 2, row.end());
    sweep.points.push_back(p);
  }
  return true;
}

// A missing file gives a result that is not present, and so does one without an exit_code line.
// Unknown keys are skipped.
PointResult readResult(const fs::path& pointDir) {
  PointResult r;
  std::ifstream in(pointDir / "result.txt");
  if (!in) return r;
  bool haveCode = false;
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    // Only the first space splits the line, so an output path containing spaces comes back whole.
    const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "exit_code") {
      r.exitCode = std::atoi(value.c_str());
      haveCode = true;
    } else if (key == "wall_time") {
      r.wallTime = std::atof(value.c_str());
    } else if (key == "mode") {
      r.mode = value;
    } else if (key == "output") {
      r.outputs.push_back(value);
    } else if (key == "resumed") {
      r.resumed = value == "1";
    }
  }
  r.present = haveCode;
  return r;
}

// Writes the "key value" lines that readResult parses; a new field needs a change in both.
bool writeResult(const fs::path& pointDir, const PointResult& result) {
  std::ostringstream text;
  char wall[32];
  std::snprintf(wall, sizeof wall, "%.3f", result.wallTime);
  text << "exit_code " << result.exitCode << "\nwall_time " << wall << "\nmode " << result.mode << "\n";
  for (const auto& o : result.outputs) text << "output " << o << "\n";
  if (result.resumed) text << "resumed 1\n";
  return writeTextAtomically(pointDir / "result.txt", text.str());
}

// A point without a recorded exit code counts as pending, not failed.
PointState stateOf(const PointResult& result) {
  if (!result.present) return PointState::Pending;
  return result.exitCode == 0 ? PointState::Done : PointState::Failed;
}

const char* stateName(PointState state) {
  switch (state) {
    case PointState::Done:
      return "done";
    case PointState::Failed:
      return "failed";
    case PointState::Pending:
      break;
  }
  return "pending";
}

// An empty path means the name was refused, so callers must test for it. With no slash allowed and
// no leading dot, a name cannot lead out of runs/: "night-2" gives runs/night-2.conf, while "../x"
// is refused.
fs::path runConfigPath(const fs::path& dir, const std::string& name) {
  if (name.empty()) return dir / "run.conf";
  if (name.size() > 100 || name[0] == '.') return fs::path();
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
          c == '.'))
      return fs::path();
  return dir / "runs" / (name + ".conf");
}

bool writeRunConfig(const fs::path& file, const RunConfig& config, std::string& error) {
  std::string text = "model " + config.model + "\nmode " + config.mode + "\n";
  for (const auto& a : config.args) {
    // One argument a line: a line break inside one could not be read back.
    if (a.find('\n') != std::string::npos) {
      error = "a solver option holds a line break";
      return false;
    }
    text += "arg " + a + "\n";
  }
  std::error_code ec;
  // The error code is ignored because a folder that could not be made shows up as a failed write
  // just below.
  fs::create_directories(file.parent_path(), ec);
  if (!writeTextAtomically(file, text)) {
    error = "cannot write " + file.string();
    return false;
  }
  return true;
}

// Repeated arg lines append, so the solver's options keep the order in which they were written;
// for model and mode the last line wins.
bool readRunConfig(const fs::path& file, RunConfig& config, std::string& error) {
  config = RunConfig();
  std::ifstream in(file);
  if (!in) {
    error = "no " + file.filename().string() + " in " + file.parent_path().string() +
            ": start the sweep with flexon-sweep run";
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "model")
      config.model = value;
    else if (key == "mode")
      config.mode = value;
    else if (key == "arg")
      config.args.push_back(value);
  }
  if (config.model.empty() || (config.mode != "animation" && config.mode != "diagram")) {
    error = file.string() + " names no solver or mode";
    return false;
  }
  return true;
}

}  // namespace sweep
