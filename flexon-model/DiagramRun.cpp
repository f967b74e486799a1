// The diagram run: raises the grip's pull in steps, waits for rest each time and records force against strain.
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <glm/geometric.hpp>
#include <iostream>
#include <limits>
#include <string>

#include "Constraints/StrainForce.h"
#include "ForceDiagramStorage.h"
#include "SchemeReader.h"
#include "Solver.h"
#include "TextFileStorage.h"

// Log the node system's state at every record ("--logstate" of the diagram run).
bool LogState = false;

namespace {

// Settings under which the run could never end by itself, or would fill its files without bound.
bool diagramSettingsUsable(double forceStep, double vepsilon, int updateEachStep, bool updateEachStepEncountered,
                           double solveDelta) {
  if (!(forceStep > 0) || !std::isfinite(forceStep)) {
    std::cout << "invalid force step -df=" << forceStep << ": it must be a positive number" << std::endl;
    return false;
  }
  if (!(vepsilon >= 0)) {
    std::cout << "invalid tolerance -eps=" << vepsilon << ": it must be zero or a positive number" << std::endl;
    return false;
  }
  if (updateEachStepEncountered && updateEachStep < 1) {
    std::cout << "invalid --compare_step_interval=" << updateEachStep << ": it must be at least 1" << std::endl;
    return false;
  }
  if (!(solveDelta > 0) || !std::isfinite(solveDelta)) {
    std::cout << "invalid step -d=" << solveDelta << ": the integration step must be a positive number" << std::endl;
    return false;
  }
  return true;
}

// The pull needs a direction and something to act on.
bool gripUsable(const INodeSystem& system) {
  const auto grip = system.getGrip();
  const glm::dvec3 force = grip->getForce();
  const double magnitude = glm::length(force);
  if (!(magnitude > 0) || !std::isfinite(magnitude)) {
    std::cout << "scheme error: the diagram needs a finite, non-zero grip force (\"force\" element), got " << force.x
              << " " << force.y << " " << force.z << std::endl;
    return false;
  }
  if (grip->getNumberOfNodes() == 0) {
    std::cout << "scheme error: the grip (\"force\" element) holds no node" << std::endl;
    return false;
  }
  if (!(extentAlong(system, glm::normalize(force)) > 0)) {
    std::cout << "scheme error: the structure has no extent along the pull, so its strain is undefined" << std::endl;
    return false;
  }
  return true;
}

}  // namespace

int diagram_main(int argc, char** argv) {
  const time_t t0 = time(nullptr);
  std::cout << "inside diagram_main " << asctime(localtime(&t0)) << "\n";
  if (argc <= 2) {
    std::cout << "not enough parameters"
              << "\n";
    printUsage();
    return UE_NOT_ENOUGH_ARGUMENTS;
  }
  std::cout << "diagram_main started"
            << "\n";

  double forceStep = 0;
  double vepsilon = 0;
  double solveDelta = 0.01;
  int updateEachStep = 10;
  bool dumpNodecoordsEncountered = false;
  bool dumpExtraNodecoordsEncountered = false;
  bool VolumeReduce = false;
  bool FixedDirection = false;
  bool forceStepEncountered = false;
  bool vepsilonEncountered = false;
  bool updateEachStepEncountered = false;
  IntegrationSettings integration;
  bool integrationUsable = true;

  for (int i = 0; i < argc - 1; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) {
      if (arg == "--nodecoords")
        dumpNodecoordsEncountered = true;
      else if (arg == "--logstate")
        LogState = true;
      else if (arg == "--volumereduce")
        VolumeReduce = true;
      else if (arg == "--fixeddir")
        FixedDirection = true;
      else if (arg == "--dumpextra")
        dumpExtraNodecoordsEncountered = true;
      else {
        std::cout << "UNKNOWN ARG " << arg << "\n";
        printUsage();
        return UE_UNKNOWN_ARGUMENT;
      }
      continue;
    }
    const std::string key = arg.substr(0, eq);
    const char* value = argv[i] + eq + 1;
    if (key == "-df") {
      forceStep = atof(value);
      forceStepEncountered = true;
    } else if (key == "-eps") {
      vepsilon = atof(value);
      vepsilonEncountered = true;
    } else if (key == "-d") {
      solveDelta = atof(value);
    } else if (key == "--compare_step_interval") {
      updateEachStep = atoi(value);
      updateEachStepEncountered = true;
    } else if (!parseIntegrationOption(key, value, integration, integrationUsable)) {
      printUsage();
      return UE_UNKNOWN_ARGUMENT;
    }
  }
  if (!forceStepEncountered || !vepsilonEncountered) {
    printUsage();
    std::cout << "not enough parameters: df and eps requred"
              << "\n";
    return UE_NOT_ENOUGH_ARGUMENTS;
  }
  if (!diagramSettingsUsable(forceStep, vepsilon, updateEachStep, updateEachStepEncountered, solveDelta) ||
      !integrationUsable)
    return UE_INVALID_ARGUMENT;

  const char* schemeFile = argv[argc - 1];
  std::shared_ptr<INodeSystem> system = createNodeSystem(schemeFile);
  if (!system) return UE_INCOMPLETE_SYSTEM;
  if (!gripUsable(*system)) return UE_INCOMPLETE_SYSTEM;

  const std::string outputFileName = generateOutputFileName(schemeFile);
  if (VolumeReduce) system->SetVolumeReduce();
  if (FixedDirection) system->FixPullingDirection();

  ForceDiagramStorage storage(system, outputFileName);
  if (!storage.writesSucceeded()) {
    std::cout << "cannot create the states file " << outputFileName << ".sta" << std::endl;
    return UE_OUTPUT_FAILED;
  }
  storage.parametrize(vepsilon, forceStep, LogState);
  if (updateEachStepEncountered) storage.setUpdateEachStep(static_cast<size_t>(updateEachStep));

  if (dumpNodecoordsEncountered &&
      !dumpNodecoords(system, outputFileName + "_start.layout", dumpExtraNodecoordsEncountered)) {
    std::cout << "cannot write the layout file " << outputFileName << "_start.layout" << std::endl;
    return UE_OUTPUT_FAILED;
  }
  solve(system, 0.0, std::numeric_limits<double>::max(), solveDelta, storage, integration);
  if (storage.strainUndefined()) {
    std::cout << "the structure has no extent along the pull, so its strain is undefined" << std::endl;
    return UE_INCOMPLETE_SYSTEM;
  }
  if (!storage.writesSucceeded()) {
    std::cout << "writing the diagram files " << outputFileName << ".grm/.sta failed; the diagram is incomplete"
              << std::endl;
    return UE_OUTPUT_FAILED;
  }
  if (dumpNodecoordsEncountered &&
      !dumpNodecoords(system, outputFileName + "_finish.layout", dumpExtraNodecoordsEncountered)) {
    std::cout << "cannot write the layout file " << outputFileName << "_finish.layout" << std::endl;
    return UE_OUTPUT_FAILED;
  }

  const time_t t1 = time(nullptr);
  const long total = static_cast<long>(difftime(t1, t0));
  const long hours = total / 3600;
  const long min = (total % 3600) / 60;
  const long sec = (total % 3600) % 60;
  std::cout << "Total time hh: " << hours << " mm:" << min << " ss:" << sec << "\n";
  return 0;
}
