// The text shared by the solution (.sol) and states (.sta) files: the system header and one node record.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "TextBuffer.h"

// "node_count N\norigin_node_count M\n", the ids of the scheme's nodes each after a space, then
// "\nlink_count L" and "\nfrom to" per built edge; no line break after the last edge.
void writeSystemHeader(TextBuffer& out, size_t nodeCount, const std::vector<size_t>& originIds,
                       const std::vector<std::pair<size_t, size_t>>& links);

// "\nid x y z vx vy vz" from six state values.
inline void writeNodeRecord(TextBuffer& out, size_t id, const double* state) {
  out << '\n'
      << id << ' ' << state[0] << ' ' << state[1] << ' ' << state[2] << ' ' << state[3] << ' ' << state[4] << ' '
      << state[5];
}
