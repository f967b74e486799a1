// Nodes and the node system's evaluation of the equations of motion.
#include "NodeSystemImpl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <glm/geometric.hpp>
#include <iostream>
#include <limits>
#include <typeinfo>

#include "Constraints/ResistanceForce.h"
#include "Constraints/StrainForce.h"
#include "Constraints/TorsionSpringLanes.h"
#include "WorkerPool.h"

Node::Node(size_t a_id, double a_mass, dvec3 pos, dvec3 vel)
    : id(a_id), fixed(false), mass(a_mass), totalForce(0.0), position(pos), velocity(vel), acceleration(0.0) {}

void Node::addAttribute(char attr) {
  if (!hasAttribute(attr)) attributes.push_back(attr);
}

void Node::removeAttribute(char attr) {
  const size_t at = attributes.find(attr);
  if (at != std::string::npos) attributes.erase(at, 1);
}

void Node::FixDirection(const dvec3& dir) {
  if (dir.x == 0.0) totalForce.x = 0.0;
  if (dir.y == 0.0) totalForce.y = 0.0;
  if (dir.z == 0.0) totalForce.z = 0.0;
}

double extentAlong(const INodeSystem& system, const dvec3& dir) {
  double sum = 0.0;
  for (size_t i = 0; i < system.getNumberOfLinks(); ++i) {
    const auto link = system.getLink(i);
    sum += std::fabs(
        glm::dot(system.getNodeRef(link.first).getPosition() - system.getNodeRef(link.second).getPosition(), dir));
  }
  return sum;
}

NodeSystemImpl::NodeSystemImpl()
    : FDir(0.0),
      enableVolumeReduce(false),
      DefUpdated(false),
      InitState(true),
      VolumeFactor(0.0),
      curExtension(0.0),
      curCompression(0.0),
      InitVolumeFactor(0.0),
      initialSize(0.0) {}

NodeSystemImpl::~NodeSystemImpl() = default;

size_t NodeSystemImpl::countNodes(char attr) const {
  size_t count = 0;
  for (const auto& node : nodes)
    if (node.hasAttribute(attr)) ++count;
  return count;
}

void NodeSystemImpl::FixPullingDirection() { grip->FixAxe(); }

void NodeSystemImpl::LogState() {
  std::cout << "Log sys state:"
            << "\n";
  LogDefs();
}

void NodeSystemImpl::LogDefs() {
  std::cout << "VolumeFactor: " << VolumeFactor << "\n";
  std::cout << "strain = " << curExtension << "\t\t\t";
  std::cout << "compression = " << curCompression << "\n";
}

void NodeSystemImpl::UpdateDef() {
  if (DefUpdated) return;
  const dvec3 mp = grip->getMidPoint();
  const dvec3 F = grip->getForce();
  const double forceLength = glm::length(F);
  if (forceLength == 0.0) return;

  double l = 0.0;
  double cMin = std::numeric_limits<double>::max();
  double cMax = -cMin;
  for (const auto& node : nodes) {
    const dvec3 r = node.getPosition() - mp;
    const double rLength = glm::length(r);
    if (rLength != 0.0) {
      // Rounding can push the cosine just outside [-1, 1] for a node near the axis.
      const double cosBeta = std::clamp(glm::dot(F, r) / (rLength * forceLength), -1.0, 1.0);
      const double beta = std::acos(cosBeta);
      l += rLength * std::sin(beta);
      const double a = rLength * std::cos(beta);
      cMin = std::min(cMin, a);
      cMax = std::max(cMax, a);
    }
  }
  l = l / static_cast<double>(nodes.size());
  DefUpdated = true;
  VolumeFactor = 3.141592653589793 * l * l * (cMax - cMin);
  if (forceLength > 0.0) FDir = glm::normalize(F);

  const double size = extentAlong(*this, FDir);

  if (InitState) {
    InitVolumeFactor = VolumeFactor;
    initialSize = size;
    InitState = false;
  }
  // A structure without extent along the pull has no measurable strain, and a vanished volume no ratio:
  // report neutral values instead of letting infinities into the squeezing forces.
  curExtension = initialSize != 0.0 ? (size - initialSize) / initialSize : 0.0;
  curCompression = VolumeFactor != 0.0 ? InitVolumeFactor / VolumeFactor : 1.0;
}

void NodeSystemImpl::addUserConstraint(const std::shared_ptr<IConstraint>& constraint) {
  if (std::find(userConstraints.begin(), userConstraints.end(), constraint) != userConstraints.end()) return;
  userConstraints.push_back(constraint);
  IConstraint* law = constraint.get();
  const UserLaw entry{law, dynamic_cast<ISwitchableConstraint*>(law)};
  if (dynamic_cast<StrainForce*>(law))
    extraGrips.push_back(entry);
  else
    userLaws.push_back(entry);
}

void NodeSystemImpl::solveUserLaw(const UserLaw& entry, double t) {
  if (entry.switchable) {
    if (IConstraintSwitcher* switcher = entry.switchable->switcherPointer()) switcher->switchConstraint(t);
  }
  entry.law->solve(t);
}

namespace {

// Below this many nodes an evaluation stays on one thread: the hand-overs would cost more than the split saves.
const size_t kParallelNodes = 4096;
// Least laws or nodes one thread takes from a loop.
const size_t kLawGrain = 1024;

// Stands in for a node while a law is found: positions from the node; the force straight into the node's sum,
// or into the law's own slot when the node is a boundary node.
struct PlannedNode {
  Node& node;
  dvec3* slot;
  dvec3 getPosition() const { return node.getPosition(); }
  void applyForce(const dvec3& f) {
    if (slot)
      *slot = f;
    else
      node.applyForce(f);
  }
};

// Orders the laws of one kind by the range that finds them, each range's in build order; a law whose nodes lie
// in several ranges goes to the range of its first node and makes all its nodes boundary nodes.
template <class Law, class NodesOf>
void planKind(const std::vector<Law>& laws, const std::vector<unsigned>& rangeOf, unsigned parts,
              const NodesOf& nodesOf, std::vector<char>& boundary, std::vector<size_t>& start,
              std::vector<size_t>& order) {
  std::vector<unsigned> finder(laws.size());
  start.assign(parts + 1, 0);
  for (size_t i = 0; i < laws.size(); ++i) {
    const auto ids = nodesOf(laws[i]);
    const unsigned first = rangeOf[ids[0]];
    bool crossing = false;
    for (size_t id : ids) crossing = crossing || rangeOf[id] != first;
    if (crossing)
      for (size_t id : ids) boundary[id] = 1;
    finder[i] = first;
    ++start[first + 1];
  }
  for (unsigned p = 0; p < parts; ++p) start[p + 1] += start[p];
  order.resize(laws.size());
  std::vector<size_t> next(start.begin(), start.end() - 1);
  for (size_t i = 0; i < laws.size(); ++i) order[next[finder[i]]++] = i;
}

}  // namespace

void NodeSystemImpl::planGather(unsigned parts) {
  ForceGather& g = gather;
  g.springs = springs.size();
  g.chains = wormLikeChains.size();
  g.joints = torsionSprings.size();
  g.nodes = nodes.size();
  g.parts = parts;
  g.springSlots.assign(2 * g.springs, dvec3(0.0));
  g.chainSlots.assign(2 * g.chains, dvec3(0.0));
  g.jointSlots.assign(3 * g.joints, dvec3(0.0));
  // The serial loops' order: springs, worm-like chains, joints, each in build order, and within a law the
  // order its act applies the forces (first, second; left, right, centre).
  std::vector<std::pair<size_t, const dvec3*>> byNode;
  byNode.reserve(2 * g.springs + 2 * g.chains + 3 * g.joints);
  for (size_t i = 0; i < g.springs; ++i) {
    byNode.emplace_back(springs[i].first, &g.springSlots[2 * i]);
    byNode.emplace_back(springs[i].second, &g.springSlots[2 * i + 1]);
  }
  for (size_t i = 0; i < g.chains; ++i) {
    byNode.emplace_back(wormLikeChains[i].first, &g.chainSlots[2 * i]);
    byNode.emplace_back(wormLikeChains[i].second, &g.chainSlots[2 * i + 1]);
  }
  for (size_t i = 0; i < g.joints; ++i) {
    byNode.emplace_back(torsionSprings[i].left, &g.jointSlots[3 * i]);
    byNode.emplace_back(torsionSprings[i].right, &g.jointSlots[3 * i + 1]);
    byNode.emplace_back(torsionSprings[i].center, &g.jointSlots[3 * i + 2]);
  }
  // A stable sort by node keeps each node's terms in the serial order.
  std::stable_sort(byNode.begin(), byNode.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  g.start.assign(g.nodes + 1, 0);
  g.terms.resize(byNode.size());
  for (size_t i = 0; i < byNode.size(); ++i) {
    ++g.start[byNode[i].first + 1];
    g.terms[i] = byNode[i].second;
  }
  for (size_t n = 0; n < g.nodes; ++n) g.start[n + 1] += g.start[n];

  g.nodeStart.resize(parts + 1);
  std::vector<unsigned> rangeOf(g.nodes);
  for (unsigned p = 0; p <= parts; ++p) g.nodeStart[p] = g.nodes * p / parts;
  for (unsigned p = 0; p < parts; ++p)
    for (size_t n = g.nodeStart[p]; n < g.nodeStart[p + 1]; ++n) rangeOf[n] = p;
  g.boundary.assign(g.nodes, 0);
  planKind(
      springs, rangeOf, parts,
      [](const SpringLaw& l) {
        return std::array<size_t, 2>{l.first, l.second};
      },
      g.boundary, g.springStart, g.springOrder);
  planKind(
      wormLikeChains, rangeOf, parts,
      [](const WormLikeChainLaw& l) {
        return std::array<size_t, 2>{l.first, l.second};
      },
      g.boundary, g.chainStart, g.chainOrder);
  planKind(
      torsionSprings, rangeOf, parts,
      [](const TorsionSpringLaw& l) {
        return std::array<size_t, 3>{l.left, l.right, l.center};
      },
      g.boundary, g.jointStart, g.jointOrder);
  g.boundaryNodes.clear();
  for (size_t n = 0; n < g.nodes; ++n)
    if (g.boundary[n]) g.boundaryNodes.push_back(n);
}

void NodeSystemImpl::actOwnLawsInParallel(size_t drags) {
  const unsigned parts = workers->size();
  if (gather.springs != springs.size() || gather.chains != wormLikeChains.size() ||
      gather.joints != torsionSprings.size() || gather.nodes != nodes.size() || gather.parts != parts)
    planGather(parts);
  ForceGather& g = gather;
  Node* const base = nodes.data();
  const char* const boundary = g.boundary.data();
  // A boundary node's slot starts at zero, so that a law that applies nothing (coinciding ends, a straight
  // joint) adds zero; a sum that starts at +0 never becomes -0, so adding that zero changes no bit.
  const auto at = [&](size_t id, dvec3& slot) {
    if (!boundary[id]) return PlannedNode{base[id], nullptr};
    slot = dvec3(0.0);
    return PlannedNode{base[id], &slot};
  };
  const auto position = [base](size_t id) -> const dvec3& { return base[id].positionRef(); };
  const auto drag = [&](Node& node) {
    for (size_t d = 0; d < drags; ++d) static_cast<const ResistanceForce*>(userLaws[d].law)->act(node);
  };
  workers->forEachThread([&](unsigned p) {
    for (size_t k = g.springStart[p]; k < g.springStart[p + 1]; ++k) {
      const size_t i = g.springOrder[k];
      const SpringLaw& law = springs[i];
      PlannedNode a = at(law.first, g.springSlots[2 * i]), b = at(law.second, g.springSlots[2 * i + 1]);
      law.act(a, b);
    }
    for (size_t k = g.chainStart[p]; k < g.chainStart[p + 1]; ++k) {
      const size_t i = g.chainOrder[k];
      const WormLikeChainLaw& law = wormLikeChains[i];
      PlannedNode a = at(law.first, g.chainSlots[2 * i]), b = at(law.second, g.chainSlots[2 * i + 1]);
      law.act(a, b);
    }
    const size_t* const joints = g.jointOrder.data() + g.jointStart[p];
    actTorsionSprings(
        g.jointStart[p + 1] - g.jointStart[p],
        [&](size_t k) -> const TorsionSpringLaw& { return torsionSprings[joints[k]]; }, position,
        [&](size_t k, bool acts, const dvec3& fLeft, const dvec3& fRight) {
          const size_t i = joints[k];
          const TorsionSpringLaw& law = torsionSprings[i];
          // A boundary node's slots are cleared whether or not the joint applies anything.
          PlannedNode left = at(law.left, g.jointSlots[3 * i]), right = at(law.right, g.jointSlots[3 * i + 1]),
                      center = at(law.center, g.jointSlots[3 * i + 2]);
          if (acts) TorsionSpringLaw::applyForces(left, center, right, fLeft, fRight);
        });
    // Every law on this range's inner nodes has been found here, so their drag comes next, as in the serial order.
    for (size_t n = g.nodeStart[p]; n < g.nodeStart[p + 1]; ++n)
      if (!boundary[n]) drag(base[n]);
  });
  workers->forEach(g.boundaryNodes.size(), kLawGrain, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      const size_t n = g.boundaryNodes[k];
      Node& node = base[n];
      for (size_t t = g.start[n]; t < g.start[n + 1]; ++t) node.applyForce(*g.terms[t]);
      drag(node);
    }
  });
}

int NodeSystemImpl::getDerivative(double t, gsl::base_const_vector& inputCoords, gsl::base_vector& outputDerivs) {
  const size_t count = nodes.size();
  gsl::vector_const_view x(inputCoords, X, CoordsNum, count), y(inputCoords, Y, CoordsNum, count),
      z(inputCoords, Z, CoordsNum, count), u(inputCoords, U, CoordsNum, count), v(inputCoords, V, CoordsNum, count),
      w(inputCoords, W, CoordsNum, count);
  gsl::vector_view dx(outputDerivs, X, CoordsNum, count), dy(outputDerivs, Y, CoordsNum, count),
      dz(outputDerivs, Z, CoordsNum, count), du(outputDerivs, U, CoordsNum, count),
      dv(outputDerivs, V, CoordsNum, count), dw(outputDerivs, W, CoordsNum, count);

  // The views were checked on construction to hold count elements each, so their elements are read and
  // written directly in the node loops.
  const size_t in = x.ptr()->stride, out = dx.ptr()->stride;
  const double *xs = x.ptr()->data, *ys = y.ptr()->data, *zs = z.ptr()->data, *us = u.ptr()->data, *vs = v.ptr()->data,
               *ws = w.ptr()->data;
  double *dxs = dx.ptr()->data, *dys = dy.ptr()->data, *dzs = dz.ptr()->data, *dus = du.ptr()->data,
         *dvs = dv.ptr()->data, *dws = dw.ptr()->data;

  // Every force law sees the state being differentiated. The acceleration an update would derive here from
  // the previous forces is overwritten below before anyone reads it, so only the state is stored, and storing
  // and clearing share one pass over the nodes.
  const bool parallel = workers && workers->size() > 1 && count >= kParallelNodes;
  // Stores the state of nodes [begin, end) from the six components, each with the given stride, and clears
  // their forces.
  const auto storeAndClear = [this](const double* const(&c)[CoordsNum], size_t stride, size_t begin, size_t end) {
    for (size_t n = begin; n < end; ++n) {
      Node& node = nodes[n];
      const size_t i = n * stride;
      node.storeState(dvec3(c[X][i], c[Y][i], c[Z][i]), dvec3(c[U][i], c[V][i], c[W][i]));
      node.resetForce();
    }
  };
  // The evaluation before may have stored this very state already, range by range as it was made.
  const bool stored = storedInput && storedInput == xs && in == CoordsNum && xs + 1 == ys && X == 0;
  storedInput = nullptr;
  if (!stored) {
    const double* const input[CoordsNum] = {xs, ys, zs, us, vs, ws};
    const auto store = [&](size_t begin, size_t end) { storeAndClear(input, in, begin, end); };
    if (parallel)
      workers->forEach(count, kLawGrain, store);
    else
      store(0, count);
  }

  // The system's own laws, then the user's, each in a fixed order, so that every node sums its forces in the
  // same order whatever the heap layout.
  size_t firstUserLaw = 0;
  if (parallel) {
    // Drag on this system as the first user laws is one more term per node, taken in the same pass.
    const auto isOwnDrag = [this](const UserLaw& entry) {
      const IConstraint& law = *entry.law;
      return !entry.switchable && typeid(law) == typeid(ResistanceForce) &&
             static_cast<const ResistanceForce&>(law).actsOn(this);
    };
    while (firstUserLaw < userLaws.size() && isOwnDrag(userLaws[firstUserLaw])) ++firstUserLaw;
    actOwnLawsInParallel(firstUserLaw);
  } else {
    Node* const base = nodes.data();
    for (const SpringLaw& law : springs) law.act(base[law.first], base[law.second]);
    for (const WormLikeChainLaw& law : wormLikeChains) law.act(base[law.first], base[law.second]);
    actTorsionSprings(
        torsionSprings.size(), [this](size_t k) -> const TorsionSpringLaw& { return torsionSprings[k]; },
        [base](size_t id) -> const dvec3& { return base[id].positionRef(); },
        [&](size_t k, bool acts, const dvec3& fLeft, const dvec3& fRight) {
          if (!acts) return;
          const TorsionSpringLaw& law = torsionSprings[k];
          TorsionSpringLaw::applyForces(base[law.left], base[law.center], base[law.right], fLeft, fRight);
        });
  }
  for (size_t i = firstUserLaw; i < userLaws.size(); ++i) solveUserLaw(userLaws[i], t);

  if (enableVolumeReduce && t > 0.0) {
    const dvec3 mp = grip->getMidPoint();
    const dvec3 F = grip->getForce();
    for (Node& node : nodes) {
      const dvec3 r = node.getPosition() - mp;
      const dvec3 c = glm::cross(F, r);
      if (glm::length(c) > 0.0) {
        // Unit vector from the node towards the pulling axis through the grip's midpoint.
        const dvec3 towardsAxis = glm::normalize(glm::cross(F, c));
        UpdateDef();
        const double k = 10.0 * curExtension - curCompression;
        if (k > 0.0) node.applyForce(k * towardsAxis);
      }
    }
  }

  // The grips act last so that each balances every other force on its nodes: the user's in the order added,
  // then the system's own.
  for (const UserLaw& entry : extraGrips) solveUserLaw(entry, t);
  grip->solve(t);

  // The derivative is written from scalars read before any store: reading back the node's fields just stored,
  // the compiler merges the loads across the narrower stores and stalls on every node, and a store into the
  // derivative could otherwise alias the force and force it to be read and divided again.
  // The hook gets element ranges, which are node ranges only in a state vector without gaps.
  const bool hookable = rangeHook.call && in == CoordsNum && out == CoordsNum && xs + 1 == ys && dxs + 1 == dys &&
                        X == 0 && W == CoordsNum - 1;
  const auto writeDerivative = [&](size_t begin, size_t end) {
    for (size_t n = begin; n < end; ++n) {
      Node& node = nodes[n];
      const size_t i = n * in, o = n * out;
      const double vx = us[i], vy = vs[i], vz = ws[i];
      const double fx = node.forceRef().x, fy = node.forceRef().y, fz = node.forceRef().z, mass = node.getMass();
      // The node holds this state since the start of the evaluation; only its acceleration is new.
      node.deriveAcceleration();
      if (node.isFixed()) {
        dxs[o] = dys[o] = dzs[o] = dus[o] = dvs[o] = dws[o] = 0.0;
        continue;
      }
      dxs[o] = vx;
      dys[o] = vy;
      dzs[o] = vz;
      dus[o] = fx / mass;
      dvs[o] = fy / mass;
      dws[o] = fz / mass;
    }
    // A node's six elements are read and written by its own pass only, so they are final here.
    if (!hookable) return;
    rangeHook.call(rangeHook.context, begin * CoordsNum, end * CoordsNum);
    // The next evaluation's state is final on these nodes now, and they are at hand.
    if (const double* next = rangeHook.nextInput) {
      const double* const input[CoordsNum] = {next + X, next + Y, next + Z, next + U, next + V, next + W};
      storeAndClear(input, CoordsNum, begin, end);
    }
  };
  if (parallel)
    workers->forEach(count, kLawGrain, writeDerivative);
  else
    writeDerivative(0, count);
  if (hookable) storedInput = rangeHook.nextInput;
  return 0;
}
