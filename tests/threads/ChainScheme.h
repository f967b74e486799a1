// A zig-zag bead chain as a scheme: linear springs, a torsion spring at every inner bead, drag, bead 0 fixed
// and a pull on the last bead; large enough to split across threads in every loop.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

inline std::string zigzagChainScheme(size_t nodes) {
  std::string s = "<data>\n<nodes default-mass=\"1\">\n";
  char line[128];
  const double angle = 3.141592653589793 / 6.0;
  for (size_t i = 0; i < nodes; ++i) {
    std::snprintf(line, sizeof line, "<node>%.17g %.17g 0</node>\n", static_cast<double>(i) * std::cos(angle),
                  i % 2 == 0 ? 0.0 : std::sin(angle));
    s += line;
  }
  s += "</nodes>\n<links>\n";
  for (size_t i = 0; i + 1 < nodes; ++i) s += "<link>" + std::to_string(i) + " " + std::to_string(i + 1) + "</link>\n";
  s += "</links>\n<settings><use-extra-nodes>no</use-extra-nodes><spring-stiffness>10</spring-stiffness>"
       "<torsion-stiffness>1</torsion-stiffness><resistance>1</resistance></settings>\n";
  s += "<force value=\"1 0 0\"><node>" + std::to_string(nodes - 1) + "</node></force>\n";
  s += "<fixed><node>0</node></fixed>\n</data>\n";
  return s;
}
