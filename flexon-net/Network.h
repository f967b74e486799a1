// A generated network: node positions and the links between them (from, to).
#pragma once

#include <cstdint>
#include <glm/vec3.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using Link = std::pair<uint32_t, uint32_t>;

struct Network {
  // 2 when every node lies in the xy plane (z = 0), 3 otherwise.
  int dim = 2;
  std::vector<glm::dvec3> nodes;
  std::vector<Link> links;
  // The box [0, box.x] x [0, box.y] x [0, box.z] and its periodic axes; no axis periodic: no box.
  glm::dvec3 box{0.0};
  bool periodic[3] = {false, false, false};

  bool anyPeriodic() const { return periodic[0] || periodic[1] || periodic[2]; }
  // The link's vector from its first node to its second, by the minimum image along the periodic axes.
  glm::dvec3 linkVector(const Link& l) const;
};

// Input flexon-net refuses: the message is shown as it is and the program exits with 2.
class NetInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Keeps only the nodes with keep[i], renumbered in their order, and the links between kept nodes.
void keepNodes(Network& net, const std::vector<bool>& keep);
