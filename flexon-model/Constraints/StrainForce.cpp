// The grip: one total force on a group of nodes that move with a common acceleration.
#include "StrainForce.h"

#include <gsl/gsl_linalg.h>

#include <cmath>
#include <limits>
#include <set>

#include "INodeSystem.h"

// Gives a group of nodes one common acceleration by spreading a single applied force among them
// through internal forces that cancel in pairs. With two or more nodes, the first solve picks a
// main node and factorises a matrix of mass ratios; later solves reuse the factors and build new
// right-hand sides from the forces already on the nodes. Other forces must therefore be in place
// before this solve runs, since those added afterwards are not balanced. Adding a node discards
// the set-up.
StrainForce::StrainForce()
    : initialized(false),
      fixedAxe(false),
      matA(nullptr),
      vecX{nullptr, nullptr, nullptr},
      vecB{nullptr, nullptr, nullptr},
      permutation(nullptr),
      mainId(0),
      otherIds(nullptr),
      appliedForce(0.0),
      unusable(false) {}

StrainForce::~StrainForce() { release(); }

// Frees the solver's storage and nulls each pointer, so it can run from addNode and again from the
// destructor, and setup can allocate afresh. The node list stays, and clearing unusable makes the
// next solve judge the longer grip anew.
void StrainForce::release() {
  if (matA) gsl_matrix_free(matA);
  for (int k = 0; k < 3; ++k) {
    if (vecX[k]) gsl_vector_free(vecX[k]);
    if (vecB[k]) gsl_vector_free(vecB[k]);
    vecX[k] = vecB[k] = nullptr;
  }
  if (permutation) gsl_permutation_free(permutation);
  delete[] otherIds;
  matA = nullptr;
  permutation = nullptr;
  otherIds = nullptr;
  initialized = false;
  unusable = false;
}

void StrainForce::addNode(size_t node) {
  nodes.push_back(node);
  // The linear system is sized by the node count; a late node needs a fresh set-up.
  if (initialized) release();
}

// Once the system is gone nothing is summed, so a non-empty grip reports the origin.
glm::dvec3 StrainForce::getMidPoint() const {
  glm::dvec3 sum(0.0);
  if (auto theSystem = system.lock()) {
    for (size_t id : nodes) sum += theSystem->getNode(id)->getPosition();
  }
  return sum / static_cast<double>(nodes.size());
}

std::string StrainForce::validate(const INodeSystem& theSystem) const {
  std::set<size_t> seen;
  for (size_t id : nodes) {
    if (id >= theSystem.getNumberOfNodes()) return "grip node " + std::to_string(id) + " does not exist";
    if (!seen.insert(id).second) return "grip holds node " + std::to_string(id) + " twice";
    const double mass = theSystem.getNode(id)->getMass();
    // Written as a negation so that a mass that is not a number fails too.
    if (!(mass > 0.0) || !std::isfinite(mass))
      return "grip node " + std::to_string(id) + " needs a positive finite mass";
  }
  return std::string();
}

void StrainForce::setup() {
  const size_t n = nodes.size();
  if (n <= 1) return;
  const size_t N = n - 1;
  matA = gsl_matrix_alloc(N, N);
  for (int k = 0; k < 3; ++k) {
    vecX[k] = gsl_vector_alloc(N);
    vecB[k] = gsl_vector_alloc(N);
  }
  permutation = gsl_permutation_alloc(N);
  gsl_matrix_set_all(matA, 1.0);

  auto theSystem = system.lock();
  if (!theSystem) return;
  if (!validate(*theSystem).empty()) {
    // Zero or repeated masses make A singular or infinite: such a grip must not act.
    unusable = true;
    return;
  }

  glm::dvec3 avgpos(0.0);
  for (size_t id : nodes) avgpos += theSystem->getNode(id)->getPosition();
  avgpos /= static_cast<double>(n);

  // The main node is the one nearest the mean position; ties go to the first added.
  double minDistance = std::numeric_limits<double>::max();
  for (size_t id : nodes) {
    const glm::dvec3 d = theSystem->getNode(id)->getPosition() - avgpos;
    const double distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (minDistance > distance) {
      mainId = id;
      minDistance = distance;
    }
  }

  otherIds = new size_t[N];
  size_t k = 0;
  for (size_t id : nodes)
    if (id != mainId && k < N) otherIds[k++] = id;

  const double mainMass = theSystem->getNode(mainId)->getMass();
  for (size_t i = 0; i < N; ++i) {
    const double ratio = mainMass / theSystem->getNode(otherIds[i])->getMass();
    // Row i belongs to otherIds[i]; its diagonal becomes 1 + m(M)/m(o) while the other entries
    // stay 1. With m(M) = 2 and m(o) = 1 it is 3.
    gsl_matrix_set(matA, i, i, ratio + gsl_matrix_get(matA, i, i));
  }
  int signum = 0;
  gsl_linalg_LU_decomp(matA, permutation, &signum);
}

void StrainForce::solve(double /*time*/) {
  if (nodes.empty()) return;
  if (nodes.size() == 1) {
    // A single-node grip is a plain constant force.
    if (INodeSystem* theSystem = liveSystem()) theSystem->getNodeRef(nodes[0]).applyForce(appliedForce);
    return;
  }
  if (!initialized) {
    setup();
    initialized = true;
  }
  INodeSystem* theSystem = liveSystem();
  // otherIds is still null when setup left before choosing a main node.
  if (!theSystem || unusable || otherIds == nullptr) return;

  const size_t N = nodes.size() - 1;
  INode& mainNode = theSystem->getNodeRef(mainId);
  // Must come before mainForce is read, since b has to include the applied force.
  mainNode.applyForce(appliedForce);

  const glm::dvec3 mainForce = mainNode.getForce();
  const double mainMass = mainNode.getMass();
  for (size_t i = 0; i < N; ++i) {
    const INode& other = theSystem->getNodeRef(otherIds[i]);
    // b = G(M) - m(M)/m(o) G(o), with G(M) already holding the applied force
    const glm::dvec3 b = mainForce - (mainMass / other.getMass()) * other.getForce();
    gsl_vector_set(vecB[0], i, b.x);
    gsl_vector_set(vecB[1], i, b.y);
    gsl_vector_set(vecB[2], i, b.z);
  }
  for (int k = 0; k < 3; ++k) gsl_linalg_LU_solve(matA, permutation, vecB[k], vecX[k]);
  // Each f is matched by -f on the main node, so the group's total gains only the applied force.
  // With masses 2 (main) and 1, force 6 and no other load, b = 6 and f = 6 / 3 = 2; the
  // accelerations are (6 - 2) / 2 = 2 and 2 / 1 = 2.
  for (size_t i = 0; i < N; ++i) {
    const glm::dvec3 f(gsl_vector_get(vecX[0], i), gsl_vector_get(vecX[1], i), gsl_vector_get(vecX[2], i));
    theSystem->getNodeRef(otherIds[i]).applyForce(f);
    mainNode.applyForce(-f);
  }
  if (fixedAxe) {
    for (size_t id : nodes) theSystem->getNodeRef(id).FixDirection(appliedForce);
  }
}
