// Nodes and the node system's evaluation of the equations of motion.
#include "NodeSystemImpl.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <iostream>
#include <limits>

#include "Constraints/StrainForce.h"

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
  for (size_t n = 0; n < count; ++n) {
    Node& node = nodes[n];
    const size_t i = n * in;
    node.storeState(dvec3(xs[i], ys[i], zs[i]), dvec3(us[i], vs[i], ws[i]));
    node.resetForce();
  }

  // The system's own laws, then the user's, each in a fixed order, so that every node sums its forces in the
  // same order whatever the heap layout.
  Node* const base = nodes.data();
  for (const SpringLaw& law : springs) law.act(base[law.first], base[law.second]);
  for (const WormLikeChainLaw& law : wormLikeChains) law.act(base[law.first], base[law.second]);
  for (const TorsionSpringLaw& law : torsionSprings) law.act(base[law.left], base[law.center], base[law.right]);
  for (const UserLaw& entry : userLaws) solveUserLaw(entry, t);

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
  for (size_t n = 0; n < count; ++n) {
    Node& node = nodes[n];
    const size_t i = n * in, o = n * out;
    const double vx = us[i], vy = vs[i], vz = ws[i];
    const double fx = node.forceRef().x, fy = node.forceRef().y, fz = node.forceRef().z, mass = node.getMass();
    node.updateWithNewState(dvec3(xs[i], ys[i], zs[i]), dvec3(vx, vy, vz));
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
  return 0;
}
