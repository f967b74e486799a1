// The system header common to solution and states files.
#include "SolutionFormat.h"

// The text ends without a line break after the last link, so whatever follows must begin with its
// own, as the state records of shear_main do. Without origin nodes their line stays empty.
void writeSystemHeader(TextBuffer& out, const INodeSystem& system) {
  const size_t count = system.getNumberOfNodes();
  out << "node_count " << count << '\n';
  out << "origin_node_count " << system.countNodes(kOriginAttribute) << '\n';
  for (size_t i = 0; i < count; ++i) {
    const INode& node = system.getNodeRef(i);
    if (node.hasAttribute(kOriginAttribute)) out << ' ' << node.getId();
  }
  out << "\nlink_count " << system.getNumberOfLinks();
  for (size_t i = 0; i < system.getNumberOfLinks(); ++i) {
    const auto link = system.getLink(i);
    out << '\n' << link.first << ' ' << link.second;
  }
}
