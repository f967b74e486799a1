// Removal of nodes from a network, with the links they hold.
#include "Network.h"

#include <cmath>
#include <limits>

// Compacts both arrays in place; keep needs an entry for every node, and links must be renumbered
// because node ids are positions.
void keepNodes(Network& net, const std::vector<bool>& keep) {
  const uint32_t gone = std::numeric_limits<uint32_t>::max();
  std::vector<uint32_t> newId(net.nodes.size(), gone);
  size_t kept = 0;
  for (size_t i = 0; i < net.nodes.size(); ++i) {
    if (!keep[i]) continue;
    newId[i] = static_cast<uint32_t>(kept);
    net.nodes[kept++] = net.nodes[i];
  }
  net.nodes.resize(kept);
  size_t links = 0;
  // The write index never passes the link being read, so no unread link is overwritten.
  for (const Link& l : net.links) {
    if (newId[l.first] == gone || newId[l.second] == gone) continue;
    net.links[links++] = Link(newId[l.first], newId[l.second]);
  }
  net.links.resize(links);
}

glm::dvec3 Network::linkVector(const Link& l) const {
  glm::dvec3 d = nodes[l.second] - nodes[l.first];
  // Subtracting the nearest whole number of boxes leaves d[k] in [-box/2, box/2): with box 10, 9
  // becomes -1 and 5 becomes -5.
  for (int k = 0; k < 3; ++k)
    if (periodic[k]) d[k] -= box[k] * std::floor(d[k] / box[k] + 0.5);
  return d;
}
