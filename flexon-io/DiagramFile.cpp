// Force-extension diagram reader: strict "force strain" lines, so a broken run is never read as data.
#include "DiagramFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

bool blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// Two numbers and nothing after them but white space.
bool parsePair(const std::string& line, double& a, double& b) {
  const char* s = line.c_str();
  char* end = nullptr;
  a = std::strtod(s, &end);
  if (end == s) return false;
  const char* second = end;
  b = std::strtod(second, &end);
  if (end == second) return false;
  while (*end == ' ' || *end == '\t' || *end == '\r') ++end;
  return *end == '\0';
}

}  // namespace

namespace {

// A "force strain" line is two numbers; far longer ones are no diagram, and an endless one (a device, a file
// without line breaks) must not fill the memory.
const size_t kLongestLine = 4096;

// Reads one line of at most kLongestLine characters into `line`; false at the end of the input. A longer line
// sets `tooLong` and stops there.
bool boundedLine(std::istream& in, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  bool any = false;
  for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
    any = true;
    if (c == '\n') return true;
    if (line.size() >= kLongestLine) {
      tooLong = true;
      return true;
    }
    line.push_back(static_cast<char>(c));
  }
  return any;
}

}  // namespace

bool readDiagramFile(const std::string& path, std::vector<DiagramPoint>& points, std::string& error) {
  points.clear();
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    error = path + ": is a directory, not a diagram file";
    return false;
  }
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be opened";
    return false;
  }
  std::string line;
  bool tooLong = false;
  for (size_t number = 1; boundedLine(in, line, tooLong); ++number) {
    if (tooLong) {
      error = path + ":" + std::to_string(number) + ": a line longer than " + std::to_string(kLongestLine) +
              " characters is no \"force strain\" line";
      return false;
    }
    if (blank(line)) continue;
    double force = 0, strain = 0;
    if (!parsePair(line, force, strain)) {
      error = path + ":" + std::to_string(number) + ": not a \"force strain\" line: " + line;
      return false;
    }
    // A diverged run writes nan strains; those are no measurement.
    if (!std::isfinite(force) || !std::isfinite(strain)) {
      error = path + ":" + std::to_string(number) + ": force or strain is not a finite number: " + line;
      return false;
    }
    points.push_back({force, strain});
  }
  if (in.bad()) {
    error = path + ": read error";
    return false;
  }
  return true;
}
