// Assembles a node system from nodes and links: extra nodes along links, a spring on every edge, torsion springs.
#include "NodeSystemBuilder.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <iostream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "Constraints/SpringForce.h"
#include "Constraints/StrainForce.h"
#include "Constraints/TorsionSpringForce.h"
#include "Constraints/WormLikeChainForce.h"
#include "NodeSystemImpl.h"

namespace {

// The builder keeps roughly a kilobyte per node (node, graph entry, springs) and the integrator a few state
// vectors more, so ten million nodes is about as much as a machine can hold; beyond that create() refuses.
// The fuzz build lowers the limit so that every input builds quickly.
#ifdef FLEXON_MAX_NODES
constexpr size_t kMaxNodes = FLEXON_MAX_NODES;
#else
constexpr size_t kMaxNodes = 10000000;
#endif

std::string linkName(const std::pair<size_t, size_t>& link) {
  return std::to_string(link.first) + " " + std::to_string(link.second);
}

std::string numberText(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// A node's place in the directed edge graph: the nodes its edges lead to and come from, gathered as the edges
// are built, then sorted with each kept once. Element i of the builder's list is node i.
struct BuildNode {
  std::vector<size_t> next;
  std::vector<size_t> prev;
};

void sortOnce(std::vector<size_t>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace

std::list<glm::dvec3> fillSpace(glm::dvec3 from, glm::dvec3 to, size_t subNodes) {
  std::list<glm::dvec3> points;
  // segment = (to - from) / (k + 1); point i = from + segment i, i = 1 ... k
  const glm::dvec3 segment = (to - from) / (subNodes + 1.0);
  for (size_t i = 1; i <= subNodes; ++i) points.push_back(from + segment * static_cast<double>(i));
  return points;
}

class NodeSystemBuilder::Implementation {
 public:
  Implementation() : model(std::make_shared<NodeSystemImpl>()) { model->grip = std::make_shared<StrainForce>(); }

  // Checks what create() relies on; empty when the system can be built.
  std::string validate() const;
  // Extra nodes on a link from its length: floor(L / units + 0.5), as a double so that no setting can overflow it.
  double lengthBasedCount(const std::pair<size_t, size_t>& link) const;

  size_t addNode(double mass, glm::dvec3 pos, glm::dvec3 vel);
  void addConstraint(const std::shared_ptr<IConstraint>& constraint);
  void linkNodes(size_t a, size_t b);
  std::shared_ptr<INodeSystem> create();

  void linkBuildNodes(size_t a, size_t b);
  void putSpring(size_t a, size_t b);
  void putLinearSpring(size_t a, size_t b);
  void putWormLikeSpring(size_t a, size_t b);
  void putTorsionSpring(size_t left, size_t center, size_t right);
  double edgeLength(size_t a, size_t b) const;
  glm::dvec3 position(size_t id) const { return FLEXON_AT(model->nodes, id, "node").getPosition(); }
  // Where `to` lies as seen from `from`: its nearest image in a periodic box, else its position.
  glm::dvec3 farEnd(size_t from, size_t to) const {
    if (!periodic) return position(to);
    return position(from) + box.minimumImage(position(to) - position(from));
  }

  std::vector<BuildNode> buildNodes;
  std::set<std::pair<size_t, size_t>> links;
  std::shared_ptr<NodeSystemImpl> model;
  double defaultSubNodeMass = 1.0;
  double defaultSpringStiffness = 1.0;
  double defaultTorsionSpringStiffness = 1.0;
  double defaultTemperature = 300.0;
  double defaultPersistanceLength = 1e-23;
  double defaultContourLengthMultipler = 1.0;
  double defaultUnitsPerExtraNode = 1.0;
  size_t defaultExtraNodesPerEdge = 1;
  bool wormLikeEnabled = false;
  bool useExtraNodes = true;
  bool useConstantNumberOfExtraNodes = true;
  bool created = false;
  bool hasBox = false;
  bool periodic = false;
  PeriodicBox box;
};

size_t NodeSystemBuilder::Implementation::addNode(double mass, glm::dvec3 pos, glm::dvec3 vel) {
  const size_t id = model->nodes.size();
  buildNodes.emplace_back();
  model->nodes.emplace_back(id, mass, pos, vel);
  return id;
}

void NodeSystemBuilder::Implementation::addConstraint(const std::shared_ptr<IConstraint>& constraint) {
  model->addUserConstraint(constraint);
}

void NodeSystemBuilder::Implementation::linkNodes(size_t a, size_t b) {
  if (links.insert(std::make_pair(a, b)).second) model->originLinks.push_back(std::make_pair(a, b));
}

double NodeSystemBuilder::Implementation::lengthBasedCount(const std::pair<size_t, size_t>& link) const {
  const double L = glm::distance(position(link.first), farEnd(link.first, link.second));
  return std::floor(L / defaultUnitsPerExtraNode + 0.5);
}

std::string NodeSystemBuilder::Implementation::validate() const {
  const size_t nodeCount = model->nodes.size();
  if (nodeCount > kMaxNodes)
    return "the scheme declares " + std::to_string(nodeCount) + " nodes, more than the " + std::to_string(kMaxNodes) +
           " a system can hold";
  for (const auto& link : links) {
    if (link.first >= nodeCount || link.second >= nodeCount)
      return "link " + linkName(link) + " names a node that does not exist";
    // A link as long as half the box's width has two images of one length, and shears into the other.
    if (periodic) {
      const double length = glm::length(box.minimumImage(position(link.second) - position(link.first)));
      for (int k = 0; k < 3; ++k)
        if (box.periodic[k] && !(length < 0.5 * box.width(k)))
          return "link " + linkName(link) + " is " + numberText(length) + " long, not shorter than half the box's " +
                 "width " + numberText(box.width(k)) + " across " + "xyz"[k] +
                 ": across a periodic boundary it has no one nearest image";
    }
  }
  if (!useExtraNodes || links.empty()) return std::string();

  // Room left for extra nodes; a scheme may already hold more nodes than the limit, then no extra one fits.
  const size_t room = nodeCount < kMaxNodes ? kMaxNodes - nodeCount : 0;
  if (useConstantNumberOfExtraNodes) {
    // k (links) <= room, tested without forming the product
    if (defaultExtraNodesPerEdge > room / links.size())
      return "extra-nodes-per-edge " + std::to_string(defaultExtraNodesPerEdge) + " gives more nodes than the " +
             std::to_string(kMaxNodes) + " a system can hold";
    return std::string();
  }

  if (!(defaultUnitsPerExtraNode > 0.0))
    return "units-per-extra-node must be positive, not " + numberText(defaultUnitsPerExtraNode);
  double total = 0.0;
  for (const auto& link : links) {
    if (!std::isfinite(glm::distance(position(link.first), position(link.second))))
      return "link " + linkName(link) + " has no finite length to place extra nodes on";
    // A finite length over a tiny unit can still give an infinite count: that is too many nodes, below.
    total += lengthBasedCount(link);
  }
  if (total > static_cast<double>(room))
    return "units-per-extra-node " + numberText(defaultUnitsPerExtraNode) + " gives more nodes than the " +
           std::to_string(kMaxNodes) + " a system can hold";
  return std::string();
}

void NodeSystemBuilder::Implementation::linkBuildNodes(size_t a, size_t b) {
  // Both ends are checked before either is changed.
  FLEXON_AT(buildNodes, a, "node");
  FLEXON_AT(buildNodes, b, "node");
  buildNodes[a].next.push_back(b);
  buildNodes[b].prev.push_back(a);
  // Recorded even when the edge exists already: every call builds one edge.
  model->links.push_back(std::make_pair(a, b));
}

double NodeSystemBuilder::Implementation::edgeLength(size_t a, size_t b) const {
  return glm::length(position(a) - farEnd(a, b));
}

void NodeSystemBuilder::Implementation::putSpring(size_t a, size_t b) {
  if (wormLikeEnabled)
    putWormLikeSpring(a, b);
  else
    putLinearSpring(a, b);
}

void NodeSystemBuilder::Implementation::putLinearSpring(size_t a, size_t b) {
  // The built length is the rest length, so a fresh system carries no spring forces.
  model->springs.push_back(SpringLaw{a, b, edgeLength(a, b), defaultSpringStiffness});
}

void NodeSystemBuilder::Implementation::putWormLikeSpring(size_t a, size_t b) {
  model->wormLikeChains.push_back(WormLikeChainLaw{a, b, edgeLength(a, b), defaultTemperature, defaultPersistanceLength,
                                                   defaultContourLengthMultipler});
}

void NodeSystemBuilder::Implementation::putTorsionSpring(size_t left, size_t center, size_t right) {
  const glm::dvec3 p = farEnd(center, left) - position(center);
  const glm::dvec3 q = farEnd(center, right) - position(center);
  // cos theta = ((p.q) / |p|) / |q|; rounding can push a straight joint's cosine just past -1, which would leave
  // the rest angle not a number and the spring dead, so it is clamped (a zero arm stays not a number).
  const double cosTheta = std::clamp((glm::dot(p, q) / glm::length(p)) / glm::length(q), -1.0, 1.0);
  model->torsionSprings.push_back(
      TorsionSpringLaw{left, center, right, defaultTorsionSpringStiffness, std::acos(cosTheta)});
}

std::shared_ptr<INodeSystem> NodeSystemBuilder::Implementation::create() {
  if (created) return model;
  if (!validate().empty()) return nullptr;
  created = true;

  for (const auto& link : links) {
    const size_t from = link.first;
    const size_t to = link.second;
    if (!useExtraNodes) {
      linkBuildNodes(from, to);
      putSpring(from, to);
      continue;
    }
    // validate() has bounded the count, so the conversion cannot overflow.
    const size_t k =
        useConstantNumberOfExtraNodes ? defaultExtraNodesPerEdge : static_cast<size_t>(lengthBasedCount(link));
    if (k == 0)
      std::cout << "subnodes cannot be placed"
                << "\n";

    std::vector<size_t> ids;
    ids.reserve(k);
    for (const glm::dvec3& point : fillSpace(position(from), farEnd(from, to), k)) {
      std::cout << "sn:" << point.x << " " << point.y << "\n";
      ids.push_back(addNode(defaultSubNodeMass, point, glm::dvec3(0.0)));
    }
    if (k == 0) {
      // The link stays an origin link without edge or spring.
      std::cout << "subnodesCount = 0 after fillSpace"
                << "\n";
      continue;
    }

    for (size_t i = 0; i + 1 < ids.size(); ++i) {
      linkBuildNodes(ids[i], ids[i + 1]);
      putSpring(ids[i], ids[i + 1]);
    }
    linkBuildNodes(from, ids.front());
    linkBuildNodes(ids.back(), to);
    std::cout << "connect subnodes to link edges"
              << "\n";
    putSpring(from, ids.front());
    putSpring(ids.back(), to);
  }

  // One torsion spring per (incoming edge, outgoing edge) pair at every node.
  std::cout << "Torsion springs mounting"
            << "\n";
  for (size_t center = 0; center < buildNodes.size(); ++center) {
    BuildNode& buildNode = buildNodes[center];
    sortOnce(buildNode.prev);
    sortOnce(buildNode.next);
    for (size_t left : buildNode.prev)
      for (size_t right : buildNode.next) putTorsionSpring(left, center, right);
  }

  // Every law's images, from the positions as built: the extra nodes lie along the nearest image of their link.
  if (hasBox) model->setBox(box, true);
  const std::weak_ptr<INodeSystem> theSystem = model;
  for (const auto& constraint : model->userConstraints) constraint->assignToSystem(theSystem);
  model->grip->assignToSystem(theSystem);
  return model;
}

NodeSystemBuilder::NodeSystemBuilder() : me(new Implementation()) {}

NodeSystemBuilder::~NodeSystemBuilder() { delete me; }

size_t NodeSystemBuilder::addNode(double mass, glm::dvec3 pos, glm::dvec3 vel) { return me->addNode(mass, pos, vel); }

size_t NodeSystemBuilder::addNode(double mass, glm::dvec3 pos) { return me->addNode(mass, pos, glm::dvec3(0.0)); }

void NodeSystemBuilder::addConstraint(std::shared_ptr<IConstraint> constraint) { me->addConstraint(constraint); }

void NodeSystemBuilder::linkNodes(size_t a, size_t b) { me->linkNodes(a, b); }

void NodeSystemBuilder::setBox(const PeriodicBox& box) {
  me->hasBox = true;
  me->periodic = box.anyPeriodic();
  me->box = box;
}

void NodeSystemBuilder::gripTheNode(size_t node) { me->model->grip->addNode(node); }

void NodeSystemBuilder::setGripForce(const glm::dvec3& force) { me->model->grip->setForce(force); }

void NodeSystemBuilder::FixPullingDirection() { me->model->grip->FixAxe(); }

void NodeSystemBuilder::setDefaultSubNodeMass(double mass) { me->defaultSubNodeMass = mass; }

void NodeSystemBuilder::setDefaultSpringStiffness(double stiffness) { me->defaultSpringStiffness = stiffness; }

void NodeSystemBuilder::setDefaultTorsionSpringStiffness(double stiffness) {
  me->defaultTorsionSpringStiffness = stiffness;
}

void NodeSystemBuilder::setDefaultTemperature(double temperature) { me->defaultTemperature = temperature; }

void NodeSystemBuilder::setDefaultPersistanceLength(double length) { me->defaultPersistanceLength = length; }

void NodeSystemBuilder::setDefaultContourLengthMultiper(double multiplier) {
  me->defaultContourLengthMultipler = multiplier;
}

void NodeSystemBuilder::setDefaultUnitsPerExtraNode(double units) { me->defaultUnitsPerExtraNode = units; }

void NodeSystemBuilder::setDefaultExtraNodesPerEdge(size_t count) { me->defaultExtraNodesPerEdge = count; }

void NodeSystemBuilder::enableWormLikeChains(bool enable) { me->wormLikeEnabled = enable; }

void NodeSystemBuilder::useExtraNodes(bool use) { me->useExtraNodes = use; }

void NodeSystemBuilder::usingConstantNumberOfExtraNodes(bool use) { me->useConstantNumberOfExtraNodes = use; }

std::string NodeSystemBuilder::validate() const { return me->validate(); }

size_t NodeSystemBuilder::maxNodes() { return kMaxNodes; }

NodeSystemBuilder::PlannedSize NodeSystemBuilder::plannedSize() const {
  PlannedSize size;
  const size_t declared = me->model->nodes.size();
  size.nodes = static_cast<double>(declared);
  // A node with i incoming and o outgoing edges gets i * o torsion springs; an extra node has one of each.
  std::vector<double> incoming(declared, 0.0), outgoing(declared, 0.0);
  for (const auto& link : me->links) {
    if (link.first >= declared || link.second >= declared) continue;
    double k = 0.0;
    if (me->useExtraNodes)
      k = me->useConstantNumberOfExtraNodes ? static_cast<double>(me->defaultExtraNodesPerEdge)
                                            : me->lengthBasedCount(link);
    // A link without room for its extra nodes builds no edge at all.
    if (me->useExtraNodes && k == 0.0) continue;
    size.nodes += k;
    size.edges += k + 1.0;
    size.torsionSprings += k;
    outgoing[link.first] += 1.0;
    incoming[link.second] += 1.0;
  }
  for (size_t i = 0; i < declared; ++i) size.torsionSprings += incoming[i] * outgoing[i];
  return size;
}

std::shared_ptr<INodeSystem> NodeSystemBuilder::create() { return me->create(); }
