// The animation run: options, scheme, one solution file with every integration step.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "SchemeReader.h"
#include "Solver.h"
#include "TextFileStorage.h"

namespace {

// A run whose time never reaches the end would store steps without end.
bool timesAreUsable(double startTime, double endTime, double delta) {
  if (!(delta > 0) || !std::isfinite(delta)) {
    std::cout << "invalid step -d=" << delta << ": the integration step must be a positive number" << std::endl;
    return false;
  }
  if (!std::isfinite(startTime) || !std::isfinite(endTime)) {
    std::cout << "invalid times -s=" << startTime << " -e=" << endTime << ": start and end must be finite numbers"
              << std::endl;
    return false;
  }
  if (endTime > startTime && startTime + delta == startTime) {
    std::cout << "invalid step -d=" << delta << ": too small to advance the time from " << startTime << std::endl;
    return false;
  }
  return true;
}

}  // namespace

int solve_main(int argc, char** argv) {
  if (argc < 1) {
    printUsage();
    std::cout << "solve_main" << std::endl;
    return UE_NOT_ENOUGH_ARGUMENTS;
  }
  std::cout << "solve_main" << std::endl;

  double startTime = 0.0;
  double endTime = 15.0;
  double delta = 0.015;
  bool dumpNodecoordsEncountered = false;
  bool dumpExtraNodecoordsEncountered = false;
  bool LogState = false;
  IntegrationSettings integration;
  bool integrationUsable = true;

  for (int i = 0; i < argc - 1; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    bool known = true;
    if (eq == std::string::npos) {
      if (arg == "--nodecoords")
        dumpNodecoordsEncountered = true;
      else if (arg == "--dumpextra")
        dumpExtraNodecoordsEncountered = true;
      else if (arg == "--logstate")
        LogState = true;
      else
        known = false;
    } else {
      const std::string key = arg.substr(0, eq);
      const char* value = argv[i] + eq + 1;
      if (key == "-s")
        startTime = atof(value);
      else if (key == "-e")
        endTime = atof(value);
      else if (key == "-d")
        delta = atof(value);
      else
        known = parseIntegrationOption(key, value, integration, integrationUsable);
    }
    if (!known) {
      std::cout << "UNKNOWN ARG " << arg << std::endl;
      printUsage();
      return UE_UNKNOWN_ARGUMENT;
    }
  }
  if (!timesAreUsable(startTime, endTime, delta) || !integrationUsable) return UE_INVALID_ARGUMENT;

  const char* schemeFile = argv[argc - 1];
  std::shared_ptr<INodeSystem> system = createNodeSystem(schemeFile);
  if (!system) return UE_INCOMPLETE_SYSTEM;

  const std::string outputFileName = generateOutputFileName(schemeFile);
  TextFileStorage storage(system, outputFileName + ".sol", LogState);
  if (!storage.good()) {
    std::cout << "cannot create the solution file " << outputFileName << ".sol" << std::endl;
    return UE_OUTPUT_FAILED;
  }
  if (dumpNodecoordsEncountered &&
      !dumpNodecoords(system, outputFileName + "_start.layout", dumpExtraNodecoordsEncountered)) {
    std::cout << "cannot write the layout file " << outputFileName << "_start.layout" << std::endl;
    return UE_OUTPUT_FAILED;
  }
  storage.writeHeader(startTime, endTime, delta);
  solve(system, startTime, endTime, delta, storage, integration);
  if (dumpNodecoordsEncountered &&
      !dumpNodecoords(system, outputFileName + "_finish.layout", dumpExtraNodecoordsEncountered)) {
    std::cout << "cannot write the layout file " << outputFileName << "_finish.layout" << std::endl;
    return UE_OUTPUT_FAILED;
  }
  if (!storage.finish()) {
    std::cout << "writing the solution file " << outputFileName << ".sol failed; the solution is incomplete"
              << std::endl;
    return UE_OUTPUT_FAILED;
  }
  return 0;
}
