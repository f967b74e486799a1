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

// A square mesh of side x side nodes, linked right and down, with an extra node inside every link and
// worm-like-chain springs: many torsion springs per node, and laws whose nodes lie far apart in the node
// order, since the extra nodes come after the mesh's own; a central force sets every node moving.
inline std::string wormLikeMeshScheme(size_t side) {
  std::string s = "<data>\n<nodes default-mass=\"1\">\n";
  for (size_t r = 0; r < side; ++r)
    for (size_t c = 0; c < side; ++c) s += "<node>" + std::to_string(c) + " " + std::to_string(r) + " 0</node>\n";
  s += "</nodes>\n<links>\n";
  for (size_t r = 0; r < side; ++r)
    for (size_t c = 0; c < side; ++c) {
      const size_t n = r * side + c;
      if (c + 1 < side) s += "<link>" + std::to_string(n) + " " + std::to_string(n + 1) + "</link>\n";
      if (r + 1 < side) s += "<link>" + std::to_string(n) + " " + std::to_string(n + side) + "</link>\n";
    }
  s += "</links>\n<settings><worm-like>yes</worm-like><extra-nodes-per-edge>1</extra-nodes-per-edge>"
       "<absolute-temperature>300</absolute-temperature><persistance-length>4.1419464e-21</persistance-length>"
       "<contour-length-multipler>1.5</contour-length-multipler><torsion-stiffness>0.5</torsion-stiffness>"
       "<resistance>2</resistance></settings>\n";
  s += "<force value=\"1 0.5 0\"><node>" + std::to_string(side * side - 1) + "</node></force>\n";
  // Pulls every node towards the centre, so that every node moves from the first step.
  const std::string centre = std::to_string(0.5 * static_cast<double>(side - 1));
  s += "<forces><central center=\"" + centre + " " + centre +
       " 0\" small-radius=\"0\" big-radius=\"1e9\" stiffness=\"0.05\"/></forces>\n";
  s += "<fixed><node>0</node></fixed>\n</data>\n";
  return s;
}
