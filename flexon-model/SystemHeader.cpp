// The node system's part of the solution format: which nodes the scheme named, and the links built.
#include "SystemHeader.h"

void writeSystemHeader(TextBuffer& out, const INodeSystem& system) {
  const size_t count = system.getNumberOfNodes();
  std::vector<size_t> originIds;
  for (size_t i = 0; i < count; ++i) {
    const INode& node = system.getNodeRef(i);
    if (node.hasAttribute(kOriginAttribute)) originIds.push_back(node.getId());
  }
  std::vector<std::pair<size_t, size_t>> links(system.getNumberOfLinks());
  for (size_t i = 0; i < links.size(); ++i) links[i] = system.getLink(i);
  writeSystemHeader(out, count, originIds, links);
}
