// The side file of a run in a periodic box.
#include "BoxFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>

// Reads and writes the three-line text form of a periodic box kept beside a solution file.
// readBoxFile takes the size and tilt lines through readTriple, parses the axis line itself and
// leaves the judgement of the finished box to its fault method. boxFileText produces the same
// lines in the same order for writeBoxFile, so a change of format must be made on both sides.
std::string boxFileFor(const std::string& solutionFile) {
  static const std::string suffix = ".sol";
  if (solutionFile.size() < suffix.size() ||
      solutionFile.compare(solutionFile.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::string();
  return solutionFile.substr(0, solutionFile.size() - suffix.size()) + ".box";
}

namespace {

// The line `key` followed by three numbers.
bool readTriple(std::istream& in, const char* key, glm::dvec3& v, std::string& why) {
  std::string line;
  if (!std::getline(in, line)) {
    why = std::string("the line \"") + key + "\" is missing";
    return false;
  }
  std::istringstream words(line);
  // Keeps the decimal point a point, whatever the global locale is.
  words.imbue(std::locale::classic());
  std::string word, rest;
  words >> word;
  if (word != key) {
    why = std::string("expected \"") + key + "\", found \"" + word + "\"";
    return false;
  }
  // A fourth word is an error too, so "1 2 3 4" is refused.
  if (!(words >> v.x >> v.y >> v.z) || (words >> rest)) {
    why = std::string("\"") + key + "\" needs three numbers";
    return false;
  }
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(v[k])) {
      why = std::string("\"") + key + "\" holds a number that is not finite";
      return false;
    }
  return true;
}

}  // namespace

BoxFileStatus readBoxFile(const std::string& path, PeriodicBox& box, std::string& why) {
  struct stat info {};
  // Only a missing file counts as Absent. After any other stat failure the zeroed mode is not that
  // of a regular file, so the result is Invalid.
  if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return BoxFileStatus::Absent;
  // Clears what the caller's box held; when the file is absent the box stays untouched.
  box = PeriodicBox();
  std::ifstream in(path, std::ios::binary);
  if (!in || !S_ISREG(info.st_mode)) {
    why = path + ": cannot be read";
    return BoxFileStatus::Invalid;
  }
  auto invalid = [&](const std::string& reason) {
    why = path + ": " + reason;
    return BoxFileStatus::Invalid;
  };
  std::string reason;
  if (!readTriple(in, "box_size", box.size, reason) || !readTriple(in, "box_tilt", box.tilt, reason))
    return invalid(reason);
  std::string line;
  if (!std::getline(in, line)) return invalid("the line \"box_periodic\" is missing");
  std::istringstream words(line);
  std::string word;
  words >> word;
  if (word != "box_periodic") return invalid("expected \"box_periodic\", found \"" + word + "\"");
  // With no words after the key the loop does not run, and no axis is marked periodic.
  while (words >> word) {
    const int axis = word == "x" ? 0 : word == "y" ? 1 : word == "z" ? 2 : -1;
    if (axis < 0) return invalid("\"" + word + "\" is not an axis (x, y or z)");
    if (box.periodic[axis]) return invalid("the axis " + word + " is named twice");
    box.periodic[axis] = true;
  }
  const std::string fault = box.fault();
  if (!fault.empty()) return invalid(fault);
  return BoxFileStatus::Read;
}

std::string boxFileText(const PeriodicBox& box) {
  // Seventeen significant digits bring a double back exactly: 0.1 is written as
  // 0.10000000000000001.
  const auto full = [](double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return std::string(text);
  };
  const std::string words = box.periodicWords();
  return "box_size " + full(box.size.x) + " " + full(box.size.y) + " " + full(box.size.z) + "\nbox_tilt " +
         full(box.tilt.x) + " " + full(box.tilt.y) + " " + full(box.tilt.z) + "\nbox_periodic" +
         (words.empty() ? "" : " " + words) + "\n";
}

bool writeBoxFile(const std::string& base, const PeriodicBox& box) {
  std::ofstream out(base + ".box", std::ios::binary | std::ios::trunc);
  out << boxFileText(box);
  // Closing first flushes the buffer, so a write that fails only then still shows in the returned
  // state.
  out.close();
  return bool(out);
}
