// Force-extension diagram (.grm) and rest states (.sta) of a quasi-static pull.
#include "ForceDiagramStorage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>
#include <iomanip>
#include <iostream>
#include <vector>

#include "Constraints/ResistanceForce.h"
#include "Constraints/StrainForce.h"
#include "NodeSystemImpl.h"
#include "Solver.h"
#include "SystemHeader.h"
#include "TextBuffer.h"

namespace {

// A level within this relative distance of the largest force is the largest force, reached by rounding.
const double kLevelRounding = 1e-9;
// A strain-test rest whose nodes are this many times past the equilibrium tolerances gets a warning.
const double kFarFromRest = 100.0;

}  // namespace

// A new run truncates the .sta and .stress files and writes their headers; a resumed run appends
// without a second header. The pull's direction, its largest value and the grip stay unset until
// parametrize().
ForceDiagramStorage::ForceDiagramStorage(std::shared_ptr<INodeSystem> a_system, const std::string& a_fileName,
                                         bool resume)
    : system(std::move(a_system)),
      bn(a_fileName),
      forceDir(0.0),
      stepCounter(0),
      stepInterval(10),
      vepsilon(0),
      forceMax(0),
      forceStep(0),
      forceValue(0),
      initialSize(0),
      lastSize(0),
      firstStep(true),
      elog(false) {
  std::ofstream statesOutput(bn + ".sta", resume ? std::ios::out | std::ios::app : std::ios::out | std::ios::trunc);
  if (!resume) {
    TextBuffer header;
    writeSystemHeader(header, *system);
    header.writeTo(statesOutput);
  }
  statesOutput.flush();
  // Read after the flush, so that a path that can't be written shows in writesSucceeded() before
  // any level is run.
  writesOk = statesOutput.good();
  // A network in a box also records its stress at every rest.
  if (auto* boxed = dynamic_cast<NodeSystemImpl*>(system.get()); boxed && boxed->getBox()) {
    // A plain pointer into the object that `system` keeps alive.
    stressed = boxed;
    std::ofstream stressOutput(bn + ".stress",
                               resume ? std::ios::out | std::ios::app : std::ios::out | std::ios::trunc);
    if (!resume)
      stressOutput << "# force sxx syy szz sxy sxz syz network_sxx network_syy network_szz network_sxy network_sxz "
                      "network_syz\n";
    stressOutput.flush();
    writesOk = writesOk && stressOutput.good();
  }
  // The drags add up because nodesAtRest() divides by their sum to turn a force into a speed;
  // without drag it divides by 1.
  for (size_t i = 0; i < system->getNumberOfConstraints(); ++i)
    if (auto drag = std::dynamic_pointer_cast<ResistanceForce>(system->getConstraint(i)))
      viscosity += drag->getViscosity();
}

ForceDiagramStorage::~ForceDiagramStorage() = default;

// Call this while the grip still holds the scheme's full force: direction and maximum are read
// from it, and then the grip is set to zero for level 0. restoreRestTest() has to come later, or
// its restored pull would be wiped here.
void ForceDiagramStorage::parametrize(double a_vepsilon, double a_forceStep, bool logon) {
  vepsilon = a_vepsilon;
  forceStep = a_forceStep;
  elog = logon;
  grip = system->getGrip();
  const glm::dvec3 G = grip->getForce();
  forceMax = glm::length(G);
  forceDir = glm::normalize(G);
  forceValue = 0;
  grip->setForce(forceDir * forceValue);
}

// The interval is a divisor in storePoint(), so it must be at least 1.
void ForceDiagramStorage::setUpdateEachStep(size_t a_updateEachStep) { stepInterval = a_updateEachStep; }

void ForceDiagramStorage::setGeometricLevels(double factor) { forceFactor = factor; }

void ForceDiagramStorage::setRestTolerances(double forceTolerance, double speedTolerance, bool equilibriumRest) {
  equilibrium = equilibriumRest;
  restForce = forceTolerance;
  restSpeed = speedTolerance;
}

void ForceDiagramStorage::setLevelStepBound(double steps) { stepBound = steps; }

// With a step of 2 the levels are 0, 2, 4, 6; with a factor of 3 as well they are 0, 2, 6, 18. A
// factor of 0 or less keeps the even steps.
double ForceDiagramStorage::levelForce(size_t index) const {
  if (index == 0) return 0.0;
  // Each level from its index, so that no rounding adds up along the staircase.
  if (forceFactor > 0.0) return forceStep * std::pow(forceFactor, static_cast<double>(index - 1));
  return static_cast<double>(index) * forceStep;
}

bool ForceDiagramStorage::nodesAtRest(double time, const gsl::vector& coords) {
  if (equilibrium) {
    const size_t dim = coords.size();
    // The buffer is kept between checks and made anew when the state's size changes.
    if (!derivative || derivative->size() != dim) derivative = std::make_unique<gsl::vector>(dim);
    // The nodes take the state after the step, and with it the net force that acts on them there; the strain
    // test alone keeps the state of the step's last evaluation, which its records have always held.
    IOdeSystem::Evaluation how;
    how.pool = workers;
    system->evaluate(time, coords.data(), derivative->data(), how);
  }
  // Level 0 has no pull, and limits scaled by it would be 0, so the force step stands in. With a
  // force tolerance of 0.001 and a step of 2, the limit is 0.002 at level 0 and 0.01 at a pull of
  // 10.
  const double pull = forceValue > 0.0 ? forceValue : forceStep;
  const double forceLimit = restForce * pull;
  const double speedLimit = restSpeed * pull / (viscosity > 0.0 ? viscosity : 1.0);
  double worstForce = 0.0, worstSpeed = 0.0;
  size_t forceNode = 0, speedNode = 0;
  for (size_t i = 0; i < system->getNumberOfNodes(); ++i) {
    const INode& node = system->getNodeRef(i);
    // A fixed node may bear a net force at rest, so it doesn't count.
    if (node.isFixed()) continue;
    const double f = glm::length(node.getForce());
    const double v = glm::length(node.getVelocity());
    if (!(f <= worstForce)) {
      worstForce = f;
      forceNode = i;
    }
    if (!(v <= worstSpeed)) {
      worstSpeed = v;
      speedNode = i;
    }
  }
  if (equilibrium) return worstForce <= forceLimit && worstSpeed <= speedLimit;
  if (restForce > 0 && restSpeed > 0 &&
      (worstForce > kFarFromRest * forceLimit || worstSpeed > kFarFromRest * speedLimit)) {
    std::cerr << "warning: the level at force " << forceValue << " was recorded as at rest while node " << forceNode
              << " still feels a net force of " << worstForce << " (" << worstForce / pull << " of the pull) and node "
              << speedNode << " moves at " << worstSpeed << "; --rest=equilibrium waits for real rest\n";
  }
  return true;
}

// False ends the run for one of four reasons: no extent along the pull, too many steps in a level,
// a failed write, or the last level done. The first three each leave their own flag; the last
// leaves none.
bool ForceDiagramStorage::storePoint(double time, const gsl::vector& coords) {
  levelSteps += 1;
  // The first call just measures the initial size and leaves stepCounter alone, so with an
  // interval of 10 the checks fall on calls 11, 21 and so on.
  if (!firstStep) {
    stepCounter += 1;
    if (stepCounter % stepInterval != 0) {
      // The bound is also tested between checks, so a level can time out at any step. On a check
      // step the rest test goes first, and a level that passes it is recorded even past the bound.
      if (stepBound > 0 && static_cast<double>(levelSteps) > stepBound) {
        timedOut = true;
        return false;
      }
      return true;
    }
  }
  const double currentSize = extentAlong(*system, forceDir);
  if (firstStep) {
    initialSize = lastSize = currentSize;
    firstStep = false;
    // Without extent along the pull every strain would be 0/0 and every check a false rest.
    if (!(initialSize > 0) || !std::isfinite(initialSize)) {
      undefinedStrain = true;
      return false;
    }
    return true;
  }
  const double lastExtension = (lastSize - initialSize) / initialSize;
  // From an initial size of 50, a last size of 55 and a current one of 55.5 give strains of 0.10
  // and 0.11, a delta of 0.01.
  const double currentExtension = (currentSize - initialSize) / initialSize;
  // Updated at failed checks too, so delta is the change over one interval, not since the level
  // began. A longer interval therefore makes the same vepsilon stricter for a steady creep.
  lastSize = currentSize;
  const double delta = std::abs(currentExtension - lastExtension);
  checks += 1;

  std::cout << std::left << "t=" << std::setw(9) << time << "strain=" << std::setw(14) << currentExtension
            << "delta=" << std::setw(12) << delta << "\n";
  // A strain that is not a number is never a rest.
  const bool strainAtRest = delta <= vepsilon;
  // The strain test comes first because the equilibrium test costs a further evaluation of all
  // forces.
  if (!strainAtRest || (equilibrium && !nodesAtRest(time, coords))) {
    if (stepBound > 0 && static_cast<double>(levelSteps) > stepBound) {
      timedOut = true;
      return false;
    }
    return true;
  }
  if (!record(currentExtension)) return false;
  // Called for its warning alone, and before raiseLevel(), since its limits depend on the force of
  // the level just recorded.
  if (!equilibrium) nodesAtRest(time, coords);
  return raiseLevel();
}

// Called after a successful record, so `level` is also the number of levels recorded. Past the
// largest force, forceValue already holds the next level while the grip keeps the last one
// applied.
bool ForceDiagramStorage::raiseLevel() {
  level += 1;
  levelSteps = 0;
  forceValue = levelForce(level);
  // Three steps of 0.1 give 0.30000000000000004, which a plain comparison with 0.3 would reject,
  // losing the last level.
  if (!(forceValue <= forceMax * (1.0 + kLevelRounding))) return false;
  grip->setForce(forceDir * forceValue);
  return true;
}

// Needs the direction from parametrize(), and must precede recordStaticRest(), which divides by
// the initial size set here.
bool ForceDiagramStorage::beginStaticLevels() {
  initialSize = lastSize = extentAlong(*system, forceDir);
  firstStep = false;
  if (!(initialSize > 0) || !std::isfinite(initialSize)) {
    undefinedStrain = true;
    return false;
  }
  return true;
}

double ForceDiagramStorage::restBound() const { return restForce * (forceValue > 0.0 ? forceValue : forceStep); }

bool ForceDiagramStorage::staticRestHolds(double& worst) {
  const size_t count = system->getNumberOfNodes();
  // Six values a node, position then velocity; the velocities stay 0, so the forces are those on
  // nodes standing still.
  std::vector<double> state(6 * count, 0.0), rates(6 * count);
  for (size_t i = 0; i < count; ++i) {
    const glm::dvec3 p = system->getNodeRef(i).getPosition();
    state[6 * i] = p.x;
    state[6 * i + 1] = p.y;
    state[6 * i + 2] = p.z;
  }
  IOdeSystem::Evaluation how;
  how.pool = workers;
  system->evaluate(0.0, state.data(), rates.data(), how);
  // The system's own grip comes first, then further ones among the constraints. One listed twice
  // does no harm, as just the largest force is kept.
  std::vector<std::shared_ptr<StrainForce>> grips{system->getGrip()};
  for (size_t i = 0; i < system->getNumberOfConstraints(); ++i)
    if (auto extra = std::dynamic_pointer_cast<StrainForce>(system->getConstraint(i))) grips.push_back(extra);
  std::vector<char> held(count, 0);
  worst = 0.0;
  for (const auto& g : grips) {
    glm::dvec3 sum(0.0);
    for (size_t k = 0; k < g->getNumberOfNodes(); ++k) {
      held[g->getNodeId(k)] = 1;
      // Forces within a grip may cancel: 3 and -3 on two held nodes sum to 0 and pass, whereas 3
      // on a free node counts in full.
      sum += system->getNodeRef(g->getNodeId(k)).getForce();
    }
    const double f = glm::length(sum);
    if (!(f <= worst)) worst = f;
  }
  for (size_t i = 0; i < count; ++i) {
    const INode& node = system->getNodeRef(i);
    if (held[i] || node.isFixed()) continue;
    const double f = glm::length(node.getForce());
    if (!(f <= worst)) worst = f;
  }
  return worst <= restBound();
}

// Doesn't test the rest itself; staticRestHolds() is there for that.
bool ForceDiagramStorage::recordStaticRest() {
  const double currentSize = extentAlong(*system, forceDir);
  if (!record((currentSize - initialSize) / initialSize)) return false;
  return raiseLevel();
}

// Opens its files anew for each level and closes them on return, so the levels already recorded
// don't depend on how the run ends.
bool ForceDiagramStorage::record(double currentExtension) {
  std::ofstream statesOutput(bn + ".sta", std::ios::out | std::ios::app);
  std::ofstream output(bn + ".grm", std::ios::out | std::ios::app);
  TextBuffer record;
  record << "\n\nforce " << forceValue << "\nstrain " << currentExtension << "\n";
  if (elog) system->LogState();
  for (size_t i = 0; i < system->getNumberOfNodes(); ++i) {
    const INode& node = system->getNodeRef(i);
    const glm::dvec3 p = node.getPosition();
    const glm::dvec3 v = node.getVelocity();
    const double state[6] = {p.x, p.y, p.z, v.x, v.y, v.z};
    writeNodeRecord(record, node.getId(), state);
  }
  record.writeTo(statesOutput);
  TextBuffer line;
  line << forceValue << " " << currentExtension << "\n";
  line.writeTo(output);
  output.flush();
  statesOutput.flush();
  // Buffered text may fail only when it is written out, so the streams are asked after their
  // flushes.
  bool written = output.good() && statesOutput.good();
  if (stressed) {
    std::array<double, 6> n{};
    const std::array<double, 6> s = stressed->stress(&n);
    // Thirteen numbers of at most 17 characters, each with a separator, take 234 characters and
    // the closing zero, well within 400.
    char text[400];
    std::snprintf(text, sizeof text, "%.10g %.10g %.10g %.10g %.10g %.10g %.10g %.10g %.10g %.10g %.10g %.10g %.10g\n",
                  forceValue, s[0], s[1], s[2], s[3], s[4], s[5], n[0], n[1], n[2], n[3], n[4], n[5]);
    std::ofstream stressOutput(bn + ".stress", std::ios::out | std::ios::app);
    stressOutput << text;
    stressOutput.flush();
    written = written && stressOutput.good();
  }
  std::cout << "*** one step completed ***\n\n";
  // A diagram that lost its records would report a failure as a success.
  if (!written) writesOk = false;
  return written;
}

void ForceDiagramStorage::storeProgress(double /*percentage*/) {}

// The order of both lists is shared with restoreRestTest(), so a change here needs the same change
// there. Tolerances, step and largest force aren't included and must be set again on a restart.
void ForceDiagramStorage::restTestState(std::vector<uint64_t>& counts, std::vector<double>& values) const {
  counts = {stepCounter, levelSteps, level, checks, firstStep ? 1u : 0u};
  const glm::dvec3 pull = grip ? grip->getForce() : glm::dvec3(0.0);
  values = {forceValue, initialSize, lastSize, pull.x, pull.y, pull.z};
}

// The shape is checked before anything is assigned, so a refused state leaves the object as it
// was. The grip must already have been taken by parametrize().
bool ForceDiagramStorage::restoreRestTest(const std::vector<uint64_t>& counts, const std::vector<double>& values) {
  if (counts.size() != 5 || values.size() != 6 || !grip) return false;
  stepCounter = counts[0];
  levelSteps = counts[1];
  level = counts[2];
  checks = counts[3];
  firstStep = counts[4] != 0;
  forceValue = values[0];
  initialSize = values[1];
  lastSize = values[2];
  // The saved force is put back as it was, not rebuilt from forceValue, because the two differ
  // once the last level is passed.
  grip->setForce(glm::dvec3(values[3], values[4], values[5]));
  return true;
}
