// The diagram run's storage: detects rest under the current pull, records it and raises the force.
#pragma once

#include <fstream>
#include <glm/vec3.hpp>
#include <memory>
#include <string>
#include <vector>

#include "INodeSystem.h"
#include "ISolutionStorage.h"

class NodeSystemImpl;
class StrainForce;

class ForceDiagramStorage : public ISolutionStorage {
 public:
  // Creates (truncates) a_fileName + ".sta" and writes its header; a_fileName + ".grm" is only appended to.
  // With `resume` the files are a restarted run's own: both are only appended to.
  ForceDiagramStorage(std::shared_ptr<INodeSystem> a_system, const std::string& a_fileName, bool resume = false);
  ~ForceDiagramStorage() override;

  // Takes the system's grip; the scheme's grip force fixes the pulling direction and the largest force.
  void parametrize(double a_vepsilon, double a_forceStep, bool logon);
  void setUpdateEachStep(size_t a_updateEachStep);
  // Levels after the first grow by `factor` (df, df R, df R^2, ...) instead of by df.
  void setGeometricLevels(double factor);
  // The tolerances of equilibrium: every free node's net force below forceTolerance * pull and its speed below
  // speedTolerance * pull / drag, the pull being the level's force (the force step at level 0). With
  // `equilibriumRest` a level is at rest only when they hold besides the strain test; without it, a level
  // recorded far outside them gets a warning.
  void setRestTolerances(double forceTolerance, double speedTolerance, bool equilibriumRest);
  // A level that takes more than this many steps to come to rest stops the run; 0: no bound.
  void setLevelStepBound(double steps);

  // Checks for rest every stepInterval steps; false once the last force step is recorded.
  bool storePoint(double time, const gsl::vector& coords) override;
  void storeProgress(double percentage) override;
  // The run's threads, for the evaluations of the equilibrium tests.
  void useWorkers(WorkerPool* pool) override { workers = pool; }

  // For rests found by minimisation instead of integration: measures the extent the strains are taken against,
  // from the nodes as they are; false when the structure has no extent along the pull.
  bool beginStaticLevels();
  // The largest net force a rest may leave on a free node or a grip: the rest tolerance times the level's pull.
  double restBound() const;
  // Evaluates the forces at the nodes' state and tests the rest on its own: every free node that no grip holds,
  // and each grip's summed force, within restBound(). `worst` gets the largest of these forces.
  bool staticRestHolds(double& worst);
  // Records the nodes' state as the rest of the current level and raises the pull; false once the last level
  // is recorded or a write failed.
  bool recordStaticRest();

  // The structure had no extent along the pull at the first step, so no strain could be measured.
  bool strainUndefined() const { return undefinedStrain; }
  // Every file write so far went through.
  bool writesSucceeded() const { return writesOk; }
  // The current level did not come to rest within the bound on its steps.
  bool levelTimedOut() const { return timedOut; }
  // The force of the level being settled, the number of levels recorded and of rest checks so far.
  double currentForce() const { return forceValue; }
  double largestForce() const { return forceMax; }
  size_t recordedLevels() const { return level; }
  size_t restChecks() const { return checks; }

  // The rest test's state between two steps, for a checkpoint: its counters, and its values with the grip's
  // force; restoreRestTest is false for a state of another shape.
  void restTestState(std::vector<uint64_t>& counts, std::vector<double>& values) const;
  bool restoreRestTest(const std::vector<uint64_t>& counts, const std::vector<double>& values);

 private:
  double levelForce(size_t index) const;
  // The net force and speed test of equilibrium rest at the state `coords`.
  bool nodesAtRest(double time, const gsl::vector& coords);
  bool record(double currentExtension);
  // Moves on to the next level's force; false past the largest.
  bool raiseLevel();

  std::shared_ptr<INodeSystem> system;
  std::shared_ptr<StrainForce> grip;
  std::string bn;
  glm::dvec3 forceDir;
  size_t stepCounter;
  size_t stepInterval;
  double vepsilon;
  double forceMax;
  double forceStep;
  double forceValue;
  double initialSize;
  double lastSize;
  bool firstStep;
  bool elog;
  bool undefinedStrain = false;
  bool writesOk = true;
  double forceFactor = 0.0;
  bool equilibrium = false;
  double restForce = 0.0;
  double restSpeed = 0.0;
  double viscosity = 0.0;
  double stepBound = 0.0;
  size_t levelSteps = 0;
  bool timedOut = false;
  size_t level = 0;
  size_t checks = 0;
  std::unique_ptr<gsl::vector> derivative;
  WorkerPool* workers = nullptr;
  // the system, when it has a box whose stress every rest records in BASE.stress
  NodeSystemImpl* stressed = nullptr;
};
