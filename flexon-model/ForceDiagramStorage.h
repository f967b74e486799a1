// The diagram run's storage: detects rest under the current pull, records it and raises the force.
#pragma once

#include <fstream>
#include <glm/vec3.hpp>
#include <memory>
#include <string>

#include "INodeSystem.h"
#include "ISolutionStorage.h"

class StrainForce;

class ForceDiagramStorage : public ISolutionStorage {
 public:
  // Creates (truncates) a_fileName + ".sta" and writes its header; a_fileName + ".grm" is only appended to.
  ForceDiagramStorage(std::shared_ptr<INodeSystem> a_system, const std::string& a_fileName);
  ~ForceDiagramStorage() override;

  // Takes the system's grip; the scheme's grip force fixes the pulling direction and the largest force.
  bool parametrize(double a_vepsilon, double a_forceStep, bool logon);
  void setUpdateEachStep(size_t a_updateEachStep);

  // Checks for rest every stepInterval steps; false once the last force step is recorded.
  bool storePoint(double time, const gsl::vector& coords) override;
  void storeProgress(double percentage) override;

  // The structure had no extent along the pull at the first step, so no strain could be measured.
  bool strainUndefined() const { return undefinedStrain; }
  // Every file write so far went through.
  bool writesSucceeded() const { return writesOk; }

 private:
  std::shared_ptr<INodeSystem> system;
  std::shared_ptr<StrainForce> grip;
  std::ofstream output;
  std::ofstream statesOutput;
  std::string bn;
  glm::dvec3 forceDir;
  size_t stepCounter;
  size_t stepInterval;
  // Kept from the former rest test, which compared mean positions; nothing reads them now.
  [[maybe_unused]] double lastAvgPos;
  [[maybe_unused]] double lastMainNodesAvgPos;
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
};
