// Force-extension diagram (.grm) and rest states (.sta) of a quasi-static pull.
#include "ForceDiagramStorage.h"

#include <cmath>
#include <glm/geometric.hpp>
#include <iomanip>
#include <iostream>

#include "Constraints/StrainForce.h"
#include "TextBuffer.h"

ForceDiagramStorage::ForceDiagramStorage(std::shared_ptr<INodeSystem> a_system, const std::string& a_fileName)
    : system(std::move(a_system)),
      bn(a_fileName),
      forceDir(0.0),
      stepCounter(0),
      stepInterval(10),
      lastAvgPos(0),
      lastMainNodesAvgPos(0),
      vepsilon(0),
      forceMax(0),
      forceStep(0),
      forceValue(0),
      initialSize(0),
      lastSize(0),
      firstStep(true),
      elog(false) {
  statesOutput.open(bn + ".sta", std::ios::out | std::ios::trunc);
  TextBuffer header;
  const size_t count = system->getNumberOfNodes();
  header << "node_count " << count << "\n";
  header << "origin_node_count " << system->countNodes(kOriginAttribute) << "\n";
  for (size_t i = 0; i < count; ++i) {
    const INode& node = system->getNodeRef(i);
    if (node.hasAttribute(kOriginAttribute)) header << " " << node.getId();
  }
  header << "\nlink_count " << system->getNumberOfLinks();
  for (size_t i = 0; i < system->getNumberOfLinks(); ++i) {
    const auto link = system->getLink(i);
    header << "\n" << link.first << " " << link.second;
  }
  header.writeTo(statesOutput);
  statesOutput.flush();
  writesOk = statesOutput.good();
  statesOutput.close();
}

ForceDiagramStorage::~ForceDiagramStorage() {
  if (output.is_open()) output.close();
  if (statesOutput.is_open()) statesOutput.close();
}

bool ForceDiagramStorage::parametrize(double a_vepsilon, double a_forceStep, bool logon) {
  vepsilon = a_vepsilon;
  forceStep = a_forceStep;
  elog = logon;
  grip = system->getGrip();
  const glm::dvec3 G = grip->getForce();
  forceMax = glm::length(G);
  forceDir = glm::normalize(G);
  forceValue = 0;
  grip->setForce(forceDir * forceValue);
  return true;
}

void ForceDiagramStorage::setUpdateEachStep(size_t a_updateEachStep) { stepInterval = a_updateEachStep; }

bool ForceDiagramStorage::storePoint(double time, const gsl::vector& /*coords*/) {
  if (!firstStep) {
    stepCounter += 1;
    if (stepCounter % stepInterval != 0) return true;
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
  const double currentExtension = (currentSize - initialSize) / initialSize;
  lastSize = currentSize;
  const double delta = std::abs(currentExtension - lastExtension);

  std::cout << std::left << "t=" << std::setw(9) << time << "strain=" << std::setw(14) << currentExtension
            << "delta=" << std::setw(12) << delta << "\n";
  if (delta > vepsilon) return true;

  statesOutput.open(bn + ".sta", std::ios::out | std::ios::app);
  output.open(bn + ".grm", std::ios::out | std::ios::app);
  TextBuffer record;
  record << "\n\nforce " << forceValue << "\nstrain " << currentExtension << "\n";
  if (elog) system->LogState();
  for (size_t i = 0; i < system->getNumberOfNodes(); ++i) {
    const INode& node = system->getNodeRef(i);
    const glm::dvec3 p = node.getPosition();
    const glm::dvec3 v = node.getVelocity();
    record << "\n" << node.getId() << " " << p.x << " " << p.y << " " << p.z << " " << v.x << " " << v.y << " " << v.z;
  }
  record.writeTo(statesOutput);
  TextBuffer line;
  line << forceValue << " " << currentExtension << "\n";
  line.writeTo(output);
  output.flush();
  statesOutput.flush();
  const bool written = output.good() && statesOutput.good();
  output.close();
  statesOutput.close();
  std::cout << "*** one step completed ***\n\n";
  // A diagram that lost its records would report a failure as a success.
  if (!written) {
    writesOk = false;
    return false;
  }

  forceValue += forceStep;
  if (!(forceValue <= forceMax)) return false;
  grip->setForce(forceDir * forceValue);
  return true;
}

void ForceDiagramStorage::storeProgress(double /*percentage*/) {}
