// Runs the real programs (argument lists, no shell) in a private temporary folder for the fit and plot tests.
#pragma once

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "ProcessTestSupport.h"

namespace fittest {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::writeFile;

class TempDir : public testsupport::TempDir {
 public:
  TempDir() : testsupport::TempDir("flexon-fit") {}

  // Runs the program with the arguments in this folder, standard input empty; standard output and error are
  // collected. A non-empty `env` replaces the environment. A program that cannot be started, or is still
  // running after five minutes (and is killed), has code -1.
  RunResult run(const std::string& program, const std::vector<std::string>& args,
                std::vector<std::string> env = {}) const {
    if (access(program.c_str(), X_OK) != 0) return {};
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    testsupport::RunOptions options;
    options.env = std::move(env);
    options.nullStdin = true;
    return testsupport::run(path, all, options);
  }
};

// The number after "key": in a one-line JSON object; not a number when the key is missing or null.
inline double jsonNumber(const std::string& json, const std::string& key) {
  const std::string tag = "\"" + key + "\": ";
  const size_t at = json.find(tag);
  if (at == std::string::npos) return std::nan("");
  const char* start = json.c_str() + at + tag.size();
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  return end == start ? std::nan("") : value;
}

// A straight worm-like chain along x: `segments` links of `segmentLength`, node 0 fixed, the last node pulled
// with `force`; kB T / P = f0 in the scheme's force unit (P = 0: no temperature or persistence setting).
inline std::string straightChain(int segments, double segmentLength, double persistance, double multiplier,
                                 double force, double mass = 1, double resistance = 3) {
  std::ostringstream s;
  s.precision(17);
  s << "<data>\n  <nodes default-mass=\"" << mass << "\">";
  for (int i = 0; i <= segments; ++i) s << "<node>" << i * segmentLength << " 0 0</node>";
  s << "</nodes>\n  <links>";
  for (int i = 0; i < segments; ++i) s << "<link>" << i << " " << i + 1 << "</link>";
  s << "</links>\n  <settings><worm-like>yes</worm-like><use-extra-nodes>no</use-extra-nodes>";
  // Without a persistence setting the builder's own law applies (300 K, P = 1e-23).
  if (persistance > 0)
    s << "<absolute-temperature>300</absolute-temperature><persistance-length>" << persistance
      << "</persistance-length>";
  s << "<contour-length-multipler>" << multiplier << "</contour-length-multipler><resistance>" << resistance
    << "</resistance></settings>\n"
    << "  <force value=\"" << force << " 0 0\"><node>" << segments << "</node></force>\n"
    << "  <fixed><node>0</node></fixed>\n</data>\n";
  return s.str();
}

}  // namespace fittest
