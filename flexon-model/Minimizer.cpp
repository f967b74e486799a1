// Damped Newton minimisation of a node system's energy, for the rest states of quasi-static loading.
#include "Minimizer.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <limits>
#include <set>
#include <stdexcept>

#include "Constraints/CentralForce.h"
#include "Constraints/ResistanceForce.h"
#include "Constraints/SingleNodeConstantForce.h"
#include "Constraints/StrainForce.h"
#include "NodeSystemImpl.h"
#include "RunSignals.h"
#include "Solver.h"
#include "SparseCholesky.h"
#include "WorkerPool.h"

namespace {

// Laws are summed in blocks of this many, whatever the thread count, so that every sum has the same bits.
const size_t kSumBlock = 4096;
// Joints whose Hessian is found at once, in parallel, before it is added in the serial order.
const size_t kJointChunk = 16384;
// Armijo's sufficient decrease, and the energy's rounding allowed when a step is judged.
const double kArmijo = 1e-4;
const double kEnergyRounding = 1e-12;
// Halvings of a step before the Hessian is shifted further towards steepest descent.
const int kHalvings = 40;
// A Hessian that needs a shift above this share of its mean diagonal is replaced by its convex part.
const double kConvexAbove = 1e-1;
// Doublings of a full step whose Hessian needed a shift.
const int kDoublings = 30;
// A step from an old factorisation that shrinks the largest force at least this much lets the next one reuse it.
const double kReuse = 0.25;
// Steps in a row that find no smaller largest force before the minimisation counts as stalled.
const size_t kStallSteps = 200;
// Steps without a smaller largest force, from a shifted Hessian, after which a saddle is looked for.
const size_t kEscapeAfter = 5;

int popcount(uint8_t axes) { return (axes & 1) + ((axes >> 1) & 1) + ((axes >> 2) & 1); }

}  // namespace

std::string Minimizer::refusal(const NodeSystemImpl& system, bool volumeReduce) {
  if (volumeReduce)
    return "--volumereduce adds lateral contraction forces that have no energy, so --rest=minimize cannot find "
           "their rest; use --rest=equilibrium with it";
  std::vector<const StrainForce*> grips;
  if (system.getGrip() && system.getGrip()->getNumberOfNodes() > 0) grips.push_back(system.getGrip().get());
  for (size_t i = 0; i < system.getNumberOfConstraints(); ++i) {
    IConstraint* law = system.getConstraint(i).get();
    if (auto grip = dynamic_cast<const StrainForce*>(law)) {
      if (grip->getNumberOfNodes() > 0) grips.push_back(grip);
      continue;
    }
    if (dynamic_cast<const ResistanceForce*>(law) || dynamic_cast<const CentralForce*>(law)) continue;
    auto constant = dynamic_cast<const SingleNodeConstantForce*>(law);
    if (constant && !constant->getSwitcher()) continue;
    return "the system has a force law without an energy --rest=minimize knows (constraint " + std::to_string(i) +
           "); use --rest=equilibrium";
  }
  std::set<size_t> held;
  for (const StrainForce* grip : grips) {
    const std::string fault = grip->validate(system);
    if (!fault.empty()) return fault;
    for (size_t k = 0; k < grip->getNumberOfNodes(); ++k) {
      const size_t id = grip->getNodeId(k);
      if (system.getNodeRef(id).isFixed())
        return "node " + std::to_string(id) + " is both fixed and held by a grip, which --rest=minimize cannot move";
      if (!held.insert(id).second)
        return "node " + std::to_string(id) + " is held by two grips, which --rest=minimize cannot move as one";
    }
  }
  return std::string();
}

Minimizer::Minimizer(NodeSystemImpl& a_system, WorkerPool* a_pool, bool fixedDirection, const dvec3& pull)
    : system(a_system), pool(a_pool), nodeCount(a_system.getNumberOfNodes()) {
  const std::string fault = refusal(system, false);
  if (!fault.empty()) throw std::invalid_argument(fault);
  reference.resize(nodeCount);
  for (size_t i = 0; i < nodeCount; ++i) reference[i] = system.getNodeRef(i).getPosition();
  positions = reference;
  state.assign(6 * nodeCount, 0.0);
  derivative.assign(6 * nodeCount, 0.0);
  for (size_t i = 0; i < system.getNumberOfConstraints(); ++i) {
    IConstraint* law = system.getConstraint(i).get();
    if (auto central = dynamic_cast<const CentralForce*>(law)) centrals.push_back(central);
    if (auto constant = dynamic_cast<const SingleNodeConstantForce*>(law)) constantForces.push_back(constant);
  }
  mapUnknowns(fixedDirection, pull);
  planHessian();
  // The links' mean rest length: how far a search along one direction may move a node.
  double total = 0.0;
  for (const SpringLaw& law : system.getSprings()) total += law.length;
  for (const WormLikeChainLaw& law : system.getWormLikeChains()) total += law.lengthZero;
  const size_t links = system.getSprings().size() + system.getWormLikeChains().size();
  lengthScale = links > 0 && total > 0.0 && std::isfinite(total) ? total / double(links) : 1.0;
}

Minimizer::~Minimizer() = default;

void Minimizer::mapUnknowns(bool fixedDirection, const dvec3& pull) {
  // The grips: the system's own first, then the user's in the order added.
  std::vector<const StrainForce*> gripLaws;
  const auto ownGrip = system.getGrip();
  if (ownGrip && ownGrip->getNumberOfNodes() > 0) gripLaws.push_back(ownGrip.get());
  for (size_t i = 0; i < system.getNumberOfConstraints(); ++i)
    if (auto grip = dynamic_cast<const StrainForce*>(system.getConstraint(i).get()))
      if (grip->getNumberOfNodes() > 0) gripLaws.push_back(grip);

  // An axis stays as it is when every node lies at one coordinate along it and no force has a component there:
  // every law's force along it is then exactly zero, as its differences of positions are.
  uint8_t moving = 0;
  for (int k = 0; k < 3; ++k) {
    bool flat = true;
    const double level = nodeCount > 0 ? reference[0][k] : 0.0;
    for (size_t i = 0; i < nodeCount && flat; ++i) flat = reference[i][k] == level;
    if (pull[k] != 0.0) flat = false;
    for (const StrainForce* grip : gripLaws)
      if (grip != ownGrip.get() && grip->getForce()[k] != 0.0) flat = false;
    for (const CentralForce* central : centrals)
      if (central->getCenter()[k] != level) flat = false;
    for (const SingleNodeConstantForce* constant : constantForces)
      if (constant->getForce()[k] != 0.0) flat = false;
    if (!flat) moving |= static_cast<uint8_t>(1u << k);
  }

  bodyOf.assign(nodeCount, -1);
  std::vector<int> gripOf(nodeCount, -1);
  for (size_t g = 0; g < gripLaws.size(); ++g)
    for (size_t k = 0; k < gripLaws[g]->getNumberOfNodes(); ++k) gripOf[gripLaws[g]->getNodeId(k)] = int(g);
  grips.clear();
  for (const StrainForce* law : gripLaws) grips.push_back(Grip{law, -1, {}});
  int bodies = 0;
  for (size_t i = 0; i < nodeCount; ++i) {
    if (system.getNodeRef(i).isFixed()) continue;
    const int g = gripOf[i];
    if (g < 0) {
      bodyOf[i] = bodies++;
      bodyAxes.push_back(moving);
      continue;
    }
    Grip& grip = grips[g];
    if (grip.body < 0) {
      grip.body = bodies++;
      uint8_t axes = moving;
      // A held pulling direction keeps a grip of several nodes on the axes its force acts along.
      if (fixedDirection && grip.law == ownGrip.get() && grip.law->getNumberOfNodes() > 1)
        for (int k = 0; k < 3; ++k)
          if (pull[k] == 0.0) axes &= static_cast<uint8_t>(~(1u << k));
      bodyAxes.push_back(axes);
    }
    grip.nodes.push_back(i);
    bodyOf[i] = grip.body;
  }
  bodyStart.assign(bodies + 1, 0);
  for (int b = 0; b < bodies; ++b) bodyStart[b + 1] = bodyStart[b] + popcount(bodyAxes[b]);
  dofCount = bodyStart[bodies];
  gradient.assign(dofCount, 0.0);
  step.assign(dofCount, 0.0);
}

void Minimizer::planHessian() {
  const auto& springs = system.getSprings();
  const auto& chains = system.getWormLikeChains();
  const auto& joints = system.getTorsionSprings();
  const size_t bodies = bodyAxes.size();
  // Every pair of bodies that a law couples, and each body with itself.
  std::vector<uint64_t> pairs;
  pairs.reserve(bodies + 3 * springs.size() + 3 * chains.size() + 6 * joints.size());
  const auto pair = [this, &pairs](size_t u, size_t v) {
    const int a = bodyOf[u], b = bodyOf[v];
    if (a < 0 || b < 0) return;
    pairs.push_back(uint64_t(std::min(a, b)) << 32 | uint64_t(std::max(a, b)));
  };
  for (size_t b = 0; b < bodies; ++b) pairs.push_back(uint64_t(b) << 32 | b);
  for (const SpringLaw& law : springs) pair(law.first, law.second);
  for (const WormLikeChainLaw& law : chains) pair(law.first, law.second);
  // A joint without stiffness couples nothing, and its arms' far ends stay out of the pattern.
  for (const TorsionSpringLaw& law : joints) {
    if (law.stiffness == 0.0) continue;
    pair(law.left, law.center);
    pair(law.left, law.right);
    pair(law.center, law.right);
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  if (pairs.size() >= kBoth) throw std::length_error("the system couples too many pairs of nodes");
  std::vector<size_t> rowStart(bodies + 1, 0);
  for (uint64_t p : pairs) ++rowStart[(p >> 32) + 1];
  for (size_t b = 0; b < bodies; ++b) rowStart[b + 1] += rowStart[b];
  // The block of nodes u and v: M = d2E / dx_u dx_v goes in as it is, transposed, or as M + M^T when both
  // nodes move as one body.
  const auto blockOf = [&](size_t u, size_t v) -> uint32_t {
    const int a = bodyOf[u], b = bodyOf[v];
    if (a < 0 || b < 0) return kNone;
    const uint64_t key = uint64_t(std::min(a, b)) << 32 | uint64_t(std::max(a, b));
    const auto first = pairs.begin() + rowStart[std::min(a, b)], last = pairs.begin() + rowStart[std::min(a, b) + 1];
    const uint32_t index = static_cast<uint32_t>(std::lower_bound(first, last, key) - pairs.begin());
    if (u != v && a == b) return index | kBoth;
    return a > b ? index | kTransposed : index;
  };
  springBlocks.resize(3 * springs.size());
  for (size_t i = 0; i < springs.size(); ++i) {
    springBlocks[3 * i] = blockOf(springs[i].first, springs[i].first);
    springBlocks[3 * i + 1] = blockOf(springs[i].second, springs[i].second);
    springBlocks[3 * i + 2] = blockOf(springs[i].first, springs[i].second);
  }
  chainBlocks.resize(3 * chains.size());
  for (size_t i = 0; i < chains.size(); ++i) {
    chainBlocks[3 * i] = blockOf(chains[i].first, chains[i].first);
    chainBlocks[3 * i + 1] = blockOf(chains[i].second, chains[i].second);
    chainBlocks[3 * i + 2] = blockOf(chains[i].first, chains[i].second);
  }
  jointBlocks.resize(6 * joints.size());
  stiffJoints.clear();
  for (size_t i = 0; i < joints.size(); ++i) {
    const TorsionSpringLaw& law = joints[i];
    if (law.stiffness == 0.0) {
      std::fill(&jointBlocks[6 * i], &jointBlocks[6 * i] + 6, kNone);
      continue;
    }
    stiffJoints.push_back(i);
    const size_t ids[3] = {law.left, law.center, law.right};
    jointBlocks[6 * i] = blockOf(ids[0], ids[0]);
    jointBlocks[6 * i + 1] = blockOf(ids[1], ids[1]);
    jointBlocks[6 * i + 2] = blockOf(ids[2], ids[2]);
    jointBlocks[6 * i + 3] = blockOf(ids[0], ids[1]);
    jointBlocks[6 * i + 4] = blockOf(ids[0], ids[2]);
    jointBlocks[6 * i + 5] = blockOf(ids[1], ids[2]);
  }
  nodeBlocks.resize(nodeCount);
  for (size_t i = 0; i < nodeCount; ++i) nodeBlocks[i] = blockOf(i, i);
  blocks.assign(9 * pairs.size(), 0.0);

  // The matrix in compressed columns, upper triangle: column (b, kb) holds the rows (a, ka) of the blocks
  // (a, b), a <= b, in increasing order.
  std::vector<size_t> byColumn(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) byColumn[i] = i;
  std::stable_sort(byColumn.begin(), byColumn.end(),
                   [&pairs](size_t x, size_t y) { return (pairs[x] & 0xffffffffu) < (pairs[y] & 0xffffffffu); });
  std::vector<int> columnStart(1, 0), rows;
  blockEntries.assign(9 * pairs.size(), -1);
  diagonalEntries.assign(dofCount, -1);
  size_t next = 0;
  for (size_t b = 0; b < bodies; ++b) {
    const size_t from = next;
    while (next < byColumn.size() && (pairs[byColumn[next]] & 0xffffffffu) == b) ++next;
    for (int kb = 0; kb < 3; ++kb) {
      if (!(bodyAxes[b] >> kb & 1)) continue;
      for (size_t j = from; j < next; ++j) {
        const size_t index = byColumn[j];
        const size_t a = pairs[index] >> 32;
        int row = static_cast<int>(bodyStart[a]);
        for (int ka = 0; ka < 3; ++ka) {
          if (!(bodyAxes[a] >> ka & 1)) continue;
          if (a == b && ka > kb) break;
          if (a == b && ka == kb) diagonalEntries[row] = static_cast<int>(rows.size());
          blockEntries[9 * index + 3 * ka + kb] = static_cast<int>(rows.size());
          rows.push_back(row++);
        }
      }
      columnStart.push_back(static_cast<int>(rows.size()));
    }
  }
  cholesky = std::make_unique<SparseCholesky>(dofCount, columnStart, rows, pool);
}

double Minimizer::sumInBlocks(size_t count, const std::function<double(size_t, size_t)>& blockSum) {
  const size_t blockCount = (count + kSumBlock - 1) / kSumBlock;
  std::vector<double> partial(blockCount, 0.0);
  const auto sumBlocks = [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) partial[k] = blockSum(k * kSumBlock, std::min(count, (k + 1) * kSumBlock));
  };
  if (pool)
    pool->forEach(blockCount, 1, sumBlocks);
  else
    sumBlocks(0, blockCount);
  double sum = 0.0;
  for (double p : partial) sum += p;
  return sum;
}

namespace {
// A law's far end at its image in a periodic box; `shifts` is empty otherwise.
inline dvec3 imageAt(const std::vector<dvec3>& at, size_t id, const std::vector<dvec3>& shifts, size_t law) {
  return shifts.empty() ? at[id] : at[id] + shifts[law];
}
}  // namespace

double Minimizer::energyAt(const std::vector<dvec3>& at) {
  const auto& springShift = system.springShifts();
  const auto& chainShift = system.chainShifts();
  const auto& leftShift = system.jointLeftShifts();
  const auto& rightShift = system.jointRightShifts();
  const auto& springs = system.getSprings();
  const auto& chains = system.getWormLikeChains();
  const auto& joints = system.getTorsionSprings();
  double sum = sumInBlocks(springs.size(), [&](size_t begin, size_t end) {
    double s = 0.0;
    for (size_t i = begin; i < end; ++i)
      s += springs[i].energy(at[springs[i].first], imageAt(at, springs[i].second, springShift, i));
    return s;
  });
  sum += sumInBlocks(chains.size(), [&](size_t begin, size_t end) {
    double s = 0.0;
    for (size_t i = begin; i < end; ++i)
      s += chains[i].energy(at[chains[i].first], imageAt(at, chains[i].second, chainShift, i));
    return s;
  });
  // A joint without stiffness has no energy; its arc cosine would be most of the sum's cost.
  sum += sumInBlocks(stiffJoints.size(), [&](size_t begin, size_t end) {
    double s = 0.0;
    for (size_t k = begin; k < end; ++k) {
      const size_t i = stiffJoints[k];
      s += joints[i].energy(imageAt(at, joints[i].left, leftShift, i), at[joints[i].center],
                            imageAt(at, joints[i].right, rightShift, i));
    }
    return s;
  });
  for (const CentralForce* central : centrals)
    sum += sumInBlocks(nodeCount, [&](size_t begin, size_t end) {
      double s = 0.0;
      for (size_t i = begin; i < end; ++i) s += central->energyAt(at[i]);
      return s;
    });
  // The work of each grip's force on the translation of its nodes, and of each constant force.
  for (const Grip& grip : grips) {
    dvec3 moved(0.0);
    for (size_t id : grip.nodes) moved += at[id] - reference[id];
    sum -= glm::dot(grip.law->getForce(), moved / double(grip.nodes.size()));
  }
  for (const SingleNodeConstantForce* constant : constantForces)
    sum -= glm::dot(constant->getForce(), at[constant->getNode()] - reference[constant->getNode()]);
  return sum;
}

double Minimizer::evaluate(const std::vector<dvec3>& at) {
  for (size_t i = 0; i < nodeCount; ++i) {
    state[6 * i] = at[i].x;
    state[6 * i + 1] = at[i].y;
    state[6 * i + 2] = at[i].z;
  }
  IOdeSystem::Evaluation how;
  how.pool = pool;
  system.evaluate(0.0, state.data(), derivative.data(), how);
  std::fill(gradient.begin(), gradient.end(), 0.0);
  for (size_t i = 0; i < nodeCount; ++i) {
    const int b = bodyOf[i];
    if (b < 0) continue;
    const dvec3 f = system.getNodeRef(i).getForce();
    size_t dof = bodyStart[b];
    for (int k = 0; k < 3; ++k)
      if (bodyAxes[b] >> k & 1) gradient[dof++] -= f[k];
  }
  return worstOfGradient();
}

double Minimizer::worstOfGradient() const {
  double worst = 0.0;
  for (size_t b = 0; b + 1 < bodyStart.size(); ++b) {
    double squared = 0.0;
    for (size_t d = bodyStart[b]; d < bodyStart[b + 1]; ++d) squared += gradient[d] * gradient[d];
    const double norm = std::sqrt(squared);
    if (!(norm <= worst)) worst = norm;
  }
  return worst;
}

double Minimizer::gradientNorm() const {
  // In the order of the unknowns: the same bits for any threads.
  double squared = 0.0;
  for (double g : gradient) squared += g * g;
  return std::sqrt(squared);
}

bool Minimizer::insideContours(const std::vector<dvec3>& at) const {
  const auto& chains = system.getWormLikeChains();
  for (size_t i = 0; i < chains.size(); ++i)
    if (chains[i].pastContour(
            glm::length(at[chains[i].first] - imageAt(at, chains[i].second, system.chainShifts(), i))))
      return false;
  return true;
}

namespace {

// Adds the 3x3 block m (row-major) into a block of the Hessian as the index says.
inline void addBlock(double* blocks, uint32_t index, const double* m, uint32_t transposed, uint32_t both) {
  if (index == 0xffffffffu) return;
  double* out = blocks + 9 * size_t(index & ~(transposed | both));
  if (index & both) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) out[3 * r + c] += m[3 * r + c] + m[3 * c + r];
  } else if (index & transposed) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) out[3 * r + c] += m[3 * c + r];
  } else {
    for (int e = 0; e < 9; ++e) out[e] += m[e];
  }
}

// The stiffness of a two-node law along and across its link: K = k uu^T + (f / L)(I - uu^T), u = d / L. With
// `convex`, a compressed link's negative stiffness across it is left out, which keeps K positive semidefinite.
template <class Law>
bool pairStiffness(const Law& law, const dvec3& first, const dvec3& second, double (&k)[9], bool convex) {
  const dvec3 d = first - second;
  const double L = glm::length(d);
  if (!(L > 0.0)) return false;
  double along = 0.0, force = 0.0;
  law.tangent(L, along, force);
  const dvec3 u = d / L;
  const double across = convex ? std::max(force / L, 0.0) : force / L;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) k[3 * r + c] = (along - across) * u[r] * u[c] + (r == c ? across : 0.0);
  return true;
}

// The Gauss-Newton part of a joint's Hessian, (k / 2) g g^T with g the gradient of its angle: positive
// semidefinite. A straight or folded joint's angle has no gradient, and gives nothing.
void jointGaussNewton(const TorsionSpringLaw& law, const dvec3& left, const dvec3& center, const dvec3& right,
                      double* h) {
  std::fill(h, h + 81, 0.0);
  if (std::isnan(law.defaultAngle) || law.stiffness == 0.0) return;
  const dvec3 a = left - center, b = right - center;
  const double aLength = glm::length(a), bLength = glm::length(b);
  const dvec3 axb = glm::cross(a, b);
  const dvec3 c1 = glm::cross(axb, a), c2 = glm::cross(b, axb);
  const double c1Length = glm::length(c1), c2Length = glm::length(c2);
  if (!(aLength > 0.0 && bLength > 0.0 && c1Length > 0.0 && c2Length > 0.0)) return;
  // Opening the joint moves each end away from the other arm.
  const dvec3 gLeft = -(c1 / c1Length) / aLength, gRight = -(c2 / c2Length) / bLength;
  const dvec3 g[3] = {gLeft, -(gLeft + gRight), gRight};
  const double half = 0.5 * law.stiffness;
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c) h[9 * r + c] = half * g[r / 3][r % 3] * g[c / 3][c % 3];
}

// The 9x9 Hessian of a joint (left, centre, right), symmetric, by central differences of its forces.
void jointHessian(const TorsionSpringLaw& law, const dvec3& left, const dvec3& center, const dvec3& right, double* h) {
  std::fill(h, h + 81, 0.0);
  const double shortest = std::min(glm::length(left - center), glm::length(right - center));
  // A joint without stiffness applies no force anywhere.
  if (!(shortest > 0.0) || std::isnan(law.defaultAngle) || law.stiffness == 0.0) return;
  // The difference step balances truncation (h^2) against rounding (eps / h).
  const double step = 5e-6 * shortest;
  double column[2][9];
  for (int q = 0; q < 9; ++q) {
    for (int side = 0; side < 2; ++side) {
      dvec3 p[3] = {left, center, right};
      p[q / 3][q % 3] += side == 0 ? step : -step;
      dvec3 fLeft(0.0), fRight(0.0);
      if (!law.forces(p[0], p[1], p[2], fLeft, fRight)) fLeft = fRight = dvec3(0.0);
      const dvec3 fCenter = (-fLeft) - fRight;
      for (int k = 0; k < 3; ++k) {
        column[side][k] = fLeft[k];
        column[side][3 + k] = fCenter[k];
        column[side][6 + k] = fRight[k];
      }
    }
    // H = d2E/dx2 = -dF/dx
    for (int r = 0; r < 9; ++r) h[9 * r + q] = (column[1][r] - column[0][r]) / (step + step);
  }
  for (int r = 0; r < 9; ++r)
    for (int c = r + 1; c < 9; ++c) h[9 * r + c] = h[9 * c + r] = 0.5 * (h[9 * r + c] + h[9 * c + r]);
}

}  // namespace

void Minimizer::assembleHessian(const std::vector<dvec3>& at, bool convex) {
  std::fill(blocks.begin(), blocks.end(), 0.0);
  double* const out = blocks.data();
  const auto addPair = [&](const uint32_t* index, const double(&k)[9]) {
    double negative[9];
    for (int e = 0; e < 9; ++e) negative[e] = -k[e];
    addBlock(out, index[0], k, kTransposed, kBoth);
    addBlock(out, index[1], k, kTransposed, kBoth);
    addBlock(out, index[2], negative, kTransposed, kBoth);
  };
  const auto& springs = system.getSprings();
  for (size_t i = 0; i < springs.size(); ++i) {
    double k[9];
    if (pairStiffness(springs[i], at[springs[i].first], imageAt(at, springs[i].second, system.springShifts(), i), k,
                      convex))
      addPair(&springBlocks[3 * i], k);
  }
  const auto& chains = system.getWormLikeChains();
  for (size_t i = 0; i < chains.size(); ++i) {
    double k[9];
    if (pairStiffness(chains[i], at[chains[i].first], imageAt(at, chains[i].second, system.chainShifts(), i), k,
                      convex))
      addPair(&chainBlocks[3 * i], k);
  }
  const auto& joints = system.getTorsionSprings();
  // Only the joints with stiffness: the others have no Hessian.
  jointHessians.resize(81 * std::min(kJointChunk, stiffJoints.size()));
  for (size_t start = 0; start < stiffJoints.size(); start += kJointChunk) {
    const size_t count = std::min(kJointChunk, stiffJoints.size() - start);
    const auto find = [&](size_t begin, size_t end) {
      for (size_t j = begin; j < end; ++j) {
        const size_t i = stiffJoints[start + j];
        const TorsionSpringLaw& law = joints[i];
        const dvec3 left = imageAt(at, law.left, system.jointLeftShifts(), i);
        const dvec3 right = imageAt(at, law.right, system.jointRightShifts(), i);
        if (convex)
          jointGaussNewton(law, left, at[law.center], right, &jointHessians[81 * j]);
        else
          jointHessian(law, left, at[law.center], right, &jointHessians[81 * j]);
      }
    };
    if (pool)
      pool->forEach(count, 256, find);
    else
      find(0, count);
    for (size_t j = 0; j < count; ++j) {
      const double* h = &jointHessians[81 * j];
      const uint32_t* index = &jointBlocks[6 * stiffJoints[start + j]];
      // blocks ll, cc, rr, lc, lr, cr of the 9x9 matrix in node order left, centre, right
      static const int kRow[6] = {0, 1, 2, 0, 0, 1}, kColumn[6] = {0, 1, 2, 1, 2, 2};
      for (int b = 0; b < 6; ++b) {
        double m[9];
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) m[3 * r + c] = h[9 * (3 * kRow[b] + r) + 3 * kColumn[b] + c];
        addBlock(out, index[b], m, kTransposed, kBoth);
      }
    }
  }
  for (const CentralForce* central : centrals) {
    const double c = central->getStiffness();
    const double m[9] = {c, 0, 0, 0, c, 0, 0, 0, c};
    for (size_t i = 0; i < nodeCount; ++i)
      if (central->actsAt(at[i])) addBlock(out, nodeBlocks[i], m, kTransposed, kBoth);
  }
  double* values = cholesky->values();
  for (size_t e = 0; e < blockEntries.size(); ++e)
    if (blockEntries[e] >= 0) values[blockEntries[e]] = blocks[e];
}

void Minimizer::moveAlong(const std::vector<double>& direction, double t, std::vector<dvec3>& to) const {
  for (size_t i = 0; i < nodeCount; ++i) {
    to[i] = positions[i];
    const int b = bodyOf[i];
    if (b < 0) continue;
    size_t dof = bodyStart[b];
    for (int k = 0; k < 3; ++k)
      if (bodyAxes[b] >> k & 1) to[i][k] = positions[i][k] + t * direction[dof++];
  }
}

bool Minimizer::escapeSaddle(double energyHere) {
  // Inverse iterations with the shifted factorisation turn a start towards the eigenvector of the lowest
  // eigenvalue, the direction of negative curvature when the shift was needed to factorise.
  std::vector<double> v(dofCount), w(dofCount);
  uint64_t seed = 0x9e3779b97f4a7c15ull;
  for (double& x : v) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    x = double(seed >> 11) / double(1ull << 53) - 0.5;
  }
  for (int k = 0; k < 4; ++k) {
    cholesky->solve(v.data(), w.data());
    double norm = 0.0;
    for (double x : w) norm += x * x;
    norm = std::sqrt(norm);
    if (!(norm > 0.0) || !std::isfinite(norm)) return false;
    for (size_t d = 0; d < dofCount; ++d) v[d] = w[d] / norm;
  }
  // Along it, both ways, steps that double while the energy keeps falling beyond its rounding.
  const auto along = [&](double t, std::vector<dvec3>& to) { moveAlong(v, t, to); };
  std::vector<dvec3> trial(nodeCount), best;
  double lowest = energyHere;
  for (const double sign : {1.0, -1.0}) {
    double reached = energyHere;
    for (double t = 1e-6 * lengthScale; t <= lengthScale; t *= 2.0) {
      along(sign * t, trial);
      if (!insideContours(trial)) break;
      const double e = energyAt(trial);
      if (!(e < reached - kEnergyRounding * (std::fabs(reached) + std::fabs(e)))) {
        if (reached < energyHere) break;
        continue;
      }
      reached = e;
      if (e < lowest) {
        lowest = e;
        best = trial;
      }
    }
  }
  if (best.empty()) return false;
  positions.swap(best);
  return true;
}

double Minimizer::energy() {
  for (size_t i = 0; i < nodeCount; ++i) positions[i] = system.getNodeRef(i).getPosition();
  return energyAt(positions);
}

double Minimizer::worstForce() {
  for (size_t i = 0; i < nodeCount; ++i) positions[i] = system.getNodeRef(i).getPosition();
  return evaluate(positions);
}

void Minimizer::factorise(const std::vector<dvec3>& at, bool assemble, bool mayConvexify) {
  // The smallest shift tried that makes the Hessian positive definite: floppy or compressed parts need one.
  const auto shiftUntilDefinite = [&] {
    int tries = 0;
    while (!cholesky->factorise(shift)) {
      // Ten times more, and at the second failure at least a tenth of the shift the last raise ended at: an
      // indefinite Hessian tends to need about as much as the last one did.
      shift = std::max({shift * 10.0, 1e-10 * shiftScale, tries == 1 ? 0.1 * lastRaise * shiftScale : 0.0});
      if (++tries > 60) throw std::runtime_error("the Hessian cannot be shifted to a positive definite matrix");
    }
  };
  if (assemble) {
    assembleHessian(at, false);
    double sum = 0.0;
    for (int entry : diagonalEntries) sum += std::fabs(cholesky->values()[entry]);
    shiftScale = dofCount > 0 && sum > 0.0 ? sum / double(dofCount) : 1.0;
    // A fresh Hessian first tries a tenth of the last shift when that one was enough at once, and the same shift
    // when it was found by raising it; once an unshifted Hessian has failed, never below the first raise (the
    // floppy modes that made it fail stay).
    const double least = zeroFailed ? 1e-10 * shiftScale : 1e-12 * shiftScale;
    if (!raised) shift = shift * 0.1 < least ? (zeroFailed ? least : 0.0) : shift * 0.1;
  }
  const double first = shift;
  shiftUntilDefinite();
  if (first == 0.0 && shift > 0.0) zeroFailed = true;
  raised = shift > first;
  if (raised) lastRaise = shift / shiftScale;
  // Far from a rest the Hessian can be strongly indefinite (many links in compression, short ones most): a
  // shift that large turns Newton's step into a short steepest descent. The convex part of every law's
  // Hessian instead still knows each law's stiffness.
  convexified = false;
  if (assemble && mayConvexify && shift > kConvexAbove * shiftScale) {
    assembleHessian(at, true);
    convexified = true;
    shift = 0.0;
    shiftUntilDefinite();
  }
  factorReady = true;
}

Minimizer::Outcome Minimizer::relax(double bound, double maxIterations,
                                    const std::function<void(size_t, double)>& progress) {
  Outcome outcome;
  for (size_t i = 0; i < nodeCount; ++i) positions[i] = system.getNodeRef(i).getPosition();
  double worst = evaluate(positions);
  if (progress) progress(0, worst);
  double best = worst;
  size_t sinceBest = 0;
  std::vector<dvec3> trial(nodeCount), longer(nodeCount);
  // The positions a step of `alpha` times the Newton step reaches.
  const auto stepTo = [&](double alpha, std::vector<dvec3>& to) { moveAlong(step, alpha, to); };
  std::vector<double> descent(dofCount);
  while (true) {
    outcome.worstForce = worst;
    if (worst <= bound) return outcome;
    if (maxIterations > 0 && static_cast<double>(outcome.iterations) >= maxIterations) {
      outcome.reason = Outcome::IterationBound;
      return outcome;
    }
    if (const int signal = stopSignal()) {
      outcome.reason = Outcome::Signalled;
      outcome.signal = signal;
      return outcome;
    }
    outcome.iterations += 1;
    const double energyBefore = energyAt(positions);
    for (size_t d = 0; d < dofCount; ++d) descent[d] = -gradient[d];
    // A Newton step from the Hessian factorised at an earlier iterate, as long as such steps keep shrinking the
    // forces fast: a solve costs a small part of a factorisation.
    bool fresh = !factorReady || !reuseFactor;
    if (fresh) factorise(positions, true);
    bool accepted = false;
    // whether the forces at the accepted trial are evaluated already
    bool evaluated = false;
    for (int attempt = 0; attempt < 12 && !accepted;) {
      cholesky->solve(descent.data(), step.data());
      double slope = 0.0;
      for (size_t d = 0; d < dofCount; ++d) slope += gradient[d] * step[d];
      double stepLength = 0.0;
      for (size_t d = 0; d < dofCount; ++d) stepLength = std::max(stepLength, std::fabs(step[d]));
      double alpha = 1.0;
      for (int halving = 0; halving < kHalvings; ++halving, alpha *= 0.5) {
        stepTo(alpha, trial);
        // The worm-like chains' energy is infinite from their contour length on: the step stays inside it.
        if (!insideContours(trial)) continue;
        const double energyAfter = energyAt(trial);
        if (!std::isfinite(energyAfter)) continue;
        const double allowed = kEnergyRounding * (std::fabs(energyBefore) + std::fabs(energyAfter));
        const double armijo = energyBefore + kArmijo * alpha * slope;
        if (energyAfter <= armijo - allowed) {
          accepted = true;
          // A Hessian shifted past a negative curvature gives steps far shorter than the way down along it, as
          // from a saddle: a full step that lowers the energy is lengthened while that lowers it further.
          if (halving == 0 && shift > 0.0 && !convexified) {
            double reached = energyAfter;
            for (int doubling = 0; doubling < kDoublings && alpha * stepLength < lengthScale; ++doubling) {
              stepTo(alpha * 2.0, longer);
              if (!insideContours(longer)) break;
              const double further = energyAt(longer);
              if (!(further < reached - kEnergyRounding * (std::fabs(reached) + std::fabs(further)))) break;
              reached = further;
              alpha *= 2.0;
              trial.swap(longer);
            }
          }
          break;
        }
        // Near the rest the energy's change drowns in its rounding and cannot judge a step: the forces do, and
        // a step is taken only when it shrinks their norm.
        if (energyAfter <= armijo + allowed) {
          const double normBefore = gradientNorm();
          evaluate(trial);
          if (gradientNorm() < normBefore) {
            accepted = evaluated = true;
            break;
          }
          evaluate(positions);
          // Shorter steps are as far below the rounding: the shift has to change instead.
          break;
        }
        // An old factorisation gets no halvings: the Hessian here is factorised instead.
        if (!fresh) break;
      }
      if (accepted) break;
      if (!fresh) {
        fresh = true;
        factorise(positions, true);
        continue;
      }
      // a larger shift turns the step towards steepest descent and shortens it
      shift = std::max(shift * 100.0, 1e-6 * shiftScale);
      factorise(positions, false);
      ++attempt;
    }
    if (!accepted) {
      // No step lowers the energy or the forces: at a saddle only its negative curvature leads down, found
      // with the least shift that factorises the Hessian here.
      shift = 0.0;
      factorise(positions, true, false);
      if (shift > 0.0 && escapeSaddle(energyBefore)) {
        worst = evaluate(positions);
        factorReady = false;
        if (progress) progress(outcome.iterations, worst);
        continue;
      }
      outcome.reason = Outcome::Stalled;
      return outcome;
    }
    positions.swap(trial);
    const double before = worst;
    worst = evaluated ? worstOfGradient() : evaluate(positions);
    reuseFactor = worst <= kReuse * before;
    if (progress) progress(outcome.iterations, worst);
    if (worst < best) {
      best = worst;
      sinceBest = 0;
    } else if (++sinceBest % kEscapeAfter == 0 && shift > 0.0 && escapeSaddle(energyAt(positions))) {
      // Stuck where the Hessian needs a shift: a saddle, left along its negative curvature.
      worst = evaluate(positions);
      if (progress) progress(outcome.iterations, worst);
      best = worst;
      sinceBest = 0;
      factorReady = false;
    } else if (sinceBest >= kStallSteps) {
      outcome.worstForce = worst;
      outcome.reason = Outcome::Stalled;
      return outcome;
    }
  }
}
