// The system header common to solution and states files.
#include "SolutionFormat.h"

// Writes each count ahead of its list, so that SolutionParser knows how many ids or pairs to read.
void writeSystemHeader(TextBuffer& out, size_t nodeCount, const std::vector<size_t>& originIds,
                       const std::vector<std::pair<size_t, size_t>>& links) {
  // Must precede the origin list: the parser refuses origin_node_count before node_count.
  out << "node_count " << nodeCount << '\n';
  out << "origin_node_count " << originIds.size() << '\n';
  for (const size_t id : originIds) out << ' ' << id;
  out << "\nlink_count " << links.size();
  for (const auto& link : links) out << '\n' << link.first << ' ' << link.second;
}
