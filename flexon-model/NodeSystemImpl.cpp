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

void copyNodeStates(const INodeSystem& system, size_t begin, size_t end, double* states, size_t* ids) {
  double* state = states + 6 * begin;
  for (size_t i = begin; i < end; ++i, state += 6) {
    const INode& node = system.getNodeRef(i);
    const dvec3 p = node.getPosition();
    const dvec3 v = node.getVelocity();
    if (ids) ids[i] = node.getId();
    state[0] = p.x;
    state[1] = p.y;
    state[2] = p.z;
    state[3] = v.x;
    state[4] = v.y;
    state[5] = v.z;
  }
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

std::vector<double> NodeSystemImpl::carriedState() const {
  return {InitState ? 1.0 : 0.0, InitVolumeFactor, initialSize, VolumeFactor, curExtension, curCompression};
}

bool NodeSystemImpl::restoreCarried(const std::vector<double>& values) {
  if (values.size() != 6) return false;
  InitState = values[0] != 0.0;
  InitVolumeFactor = values[1];
  initialSize = values[2];
  VolumeFactor = values[3];
  curExtension = values[4];
  curCompression = values[5];
  // The measures of the step under way are taken again from the state it starts from.
  DefUpdated = false;
  return true;
}

void NodeSystemImpl::LogState() {
  std::cout << "Log sys state:"
            << "\n";
  LogDefs();
  if (hasBox) {
    const std::array<double, 6> s = stress();
    std::cout << "stress: " << s[0] << " " << s[1] << " " << s[2] << " " << s[3] << " " << s[4] << " " << s[5] << "\n";
  }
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

  const double size = periodic() ? periodicExtentAlong(FDir) : extentAlong(*this, FDir);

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

bool NodeSystemImpl::chainPastContour(const double* state, std::pair<size_t, size_t>& ends) const {
  for (size_t i = 0; i < wormLikeChains.size(); ++i) {
    const WormLikeChainLaw& law = wormLikeChains[i];
    const double* a = state + CoordsNum * law.first;
    const double* b = state + CoordsNum * law.second;
    const dvec3 far = chainShift.empty() ? dvec3(b[X], b[Y], b[Z]) : dvec3(b[X], b[Y], b[Z]) + chainShift[i];
    if (law.pastContour(glm::length(dvec3(a[X], a[Y], a[Z]) - far))) {
      ends = {law.first, law.second};
      return true;
    }
  }
  return false;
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

// Least nodes one thread takes from a loop.
const size_t kNodeGrain = 1024;

}  // namespace

int NodeSystemImpl::getDerivative(double t, gsl::base_const_vector& inputCoords, gsl::base_vector& outputDerivs) {
  const size_t count = nodes.size();
  // The views check that both vectors hold six values a node.
  gsl::vector_const_view x(inputCoords, X, CoordsNum, count), y(inputCoords, Y, CoordsNum, count),
      z(inputCoords, Z, CoordsNum, count), u(inputCoords, U, CoordsNum, count), v(inputCoords, V, CoordsNum, count),
      w(inputCoords, W, CoordsNum, count);
  gsl::vector_view dx(outputDerivs, X, CoordsNum, count), dy(outputDerivs, Y, CoordsNum, count),
      dz(outputDerivs, Z, CoordsNum, count), du(outputDerivs, U, CoordsNum, count),
      dv(outputDerivs, V, CoordsNum, count), dw(outputDerivs, W, CoordsNum, count);
  const StateLayout in{{x.ptr()->data, y.ptr()->data, z.ptr()->data, u.ptr()->data, v.ptr()->data, w.ptr()->data},
                       x.ptr()->stride};
  const DerivativeLayout out{
      {dx.ptr()->data, dy.ptr()->data, dz.ptr()->data, du.ptr()->data, dv.ptr()->data, dw.ptr()->data},
      dx.ptr()->stride};
  return evaluateNodes(t, in, out, Evaluation());
}

int NodeSystemImpl::evaluate(double t, const double* state, double* derivative, const Evaluation& how) {
  const StateLayout in{{state + X, state + Y, state + Z, state + U, state + V, state + W}, CoordsNum};
  const DerivativeLayout out{
      {derivative + X, derivative + Y, derivative + Z, derivative + U, derivative + V, derivative + W}, CoordsNum};
  return evaluateNodes(t, in, out, how);
}

int NodeSystemImpl::evaluateNodes(double t, const StateLayout& in, const DerivativeLayout& out, const Evaluation& how) {
  WorkerPool* const pool = how.pool && how.pool->size() > 1 && nodes.size() >= kParallelNodes ? how.pool : nullptr;
  lastEvaluated = t;
  if (!how.inputStored) storeStates(in, 0, nodes.size(), pool);
  actOwnLaws(pool);
  // The plan applies the leading drags with the own laws; the periodic laws' pass leaves them to the user laws.
  actUserLaws(t, pool != nullptr && !periodic());
  if (enableVolumeReduce && t > 0.0) squeezeTowardsAxis();
  actGrips(t);
  writeDerivative(in, out, how, pool);
  return 0;
}

void NodeSystemImpl::storeStates(const StateLayout& in, size_t begin, size_t end, WorkerPool* pool) {
  // Every force law sees the state being differentiated. The acceleration an update would derive here from
  // the previous forces is overwritten before anyone reads it, so only the state is stored, and storing and
  // clearing share one pass over the nodes.
  const auto store = [this, &in](size_t from, size_t to) {
    for (size_t n = from; n < to; ++n) {
      Node& node = nodes[n];
      const size_t i = n * in.stride;
      node.storeState(dvec3(in.c[X][i], in.c[Y][i], in.c[Z][i]), dvec3(in.c[U][i], in.c[V][i], in.c[W][i]));
      node.resetForce();
    }
  };
  if (pool)
    pool->forEach(end - begin, kNodeGrain, [&](size_t from, size_t to) { store(begin + from, begin + to); });
  else
    store(begin, end);
}

void NodeSystemImpl::actOwnLaws(WorkerPool* pool) {
  // The system's own laws, each kind in build order, so that every node sums its forces in the same order
  // whatever the heap layout; on several threads the plan keeps that order.
  if (periodic()) {
    if (pool)
      actOwnLawsPeriodic(*pool);
    else
      actOwnLawsPeriodic();
    return;
  }
  Node* const base = nodes.data();
  if (pool) {
    if (!plan.fits(springs.size(), wormLikeChains.size(), torsionSprings.size(), nodes.size(), pool->size()))
      plan.make(springs, wormLikeChains, torsionSprings, nodes.size(), pool->size());
    plan.act(base, springs, wormLikeChains, torsionSprings, leadingDrags(), *pool);
    return;
  }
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

const std::vector<const ResistanceForce*>& NodeSystemImpl::leadingDrags() {
  // Drag on this system as the first user laws is one more term per node, which the plan takes in its own
  // pass. The laws are assigned to the system only once it is built, so they are looked at on first use.
  if (dragsFound != userLaws.size()) {
    ownDrags.clear();
    for (const UserLaw& entry : userLaws) {
      const IConstraint& law = *entry.law;
      if (entry.switchable || typeid(law) != typeid(ResistanceForce)) break;
      const auto& drag = static_cast<const ResistanceForce&>(law);
      if (!drag.actsOn(this)) break;
      ownDrags.push_back(&drag);
    }
    dragsFound = userLaws.size();
  }
  return ownDrags;
}

void NodeSystemImpl::actUserLaws(double t, bool dragsActed) {
  // The user's laws in the order added, but the grips, and but the drags the plan has applied already.
  for (size_t i = dragsActed ? ownDrags.size() : 0; i < userLaws.size(); ++i) solveUserLaw(userLaws[i], t);
}

void NodeSystemImpl::squeezeTowardsAxis() {
  const dvec3 mp = grip->getMidPoint();
  const dvec3 F = grip->getForce();
  // The deformation is measured once, when a node off the axis first needs it.
  bool measured = false;
  for (Node& node : nodes) {
    const dvec3 r = node.getPosition() - mp;
    const dvec3 c = glm::cross(F, r);
    if (glm::length(c) > 0.0) {
      // Unit vector from the node towards the pulling axis through the grip's midpoint.
      const dvec3 towardsAxis = glm::normalize(glm::cross(F, c));
      if (!measured) UpdateDef();
      measured = true;
      const double k = 10.0 * curExtension - curCompression;
      if (k > 0.0) node.applyForce(k * towardsAxis);
    }
  }
}

void NodeSystemImpl::actGrips(double t) {
  // The grips act last so that each balances every other force on its nodes: the user's in the order added,
  // then the system's own.
  for (const UserLaw& entry : extraGrips) solveUserLaw(entry, t);
  grip->solve(t);
}

void NodeSystemImpl::writeDerivative(const StateLayout& in, const DerivativeLayout& out, const Evaluation& how,
                                     WorkerPool* pool) {
  // The derivative is written from scalars read before any store: reading back the node's fields just stored,
  // the compiler merges the loads across the narrower stores and stalls on every node, and a store into the
  // derivative could otherwise alias the force and force it to be read and divided again.
  const double *const us = in.c[U], *const vs = in.c[V], *const ws = in.c[W];
  double *const dxs = out.c[X], *const dys = out.c[Y], *const dzs = out.c[Z], *const dus = out.c[U],
                *const dvs = out.c[V], *const dws = out.c[W];
  const auto write = [&](size_t begin, size_t end) {
    for (size_t n = begin; n < end; ++n) {
      Node& node = nodes[n];
      const size_t i = n * in.stride, o = n * out.stride;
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
    // A node's six elements are read and written by its own pass only, so they are final here; the hook's
    // element ranges are node ranges, as evaluate's vectors have no gaps.
    if (!how.finished.call) return;
    how.finished.call(how.finished.context, begin * CoordsNum, end * CoordsNum);
    // The next evaluation's state is final on these nodes now, and they are at hand.
    if (const double* next = how.nextInput) {
      const StateLayout following{{next + X, next + Y, next + Z, next + U, next + V, next + W}, CoordsNum};
      storeStates(following, begin, end, nullptr);
    }
  };
  if (pool)
    pool->forEach(nodes.size(), kNodeGrain, write);
  else
    write(0, nodes.size());
}
