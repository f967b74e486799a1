// The solver's drivers: entry modes, the integration loop and the output naming rule.
#pragma once

#include <memory>
#include <string>

#include "INodeSystem.h"
#include "ISolutionStorage.h"

// Exit codes of the drivers; a finished run returns 0.
enum UsageError {
  UE_NOT_ENOUGH_ARGUMENTS = 1,
  UE_UNKNOWN_ARGUMENT = 2,
  UE_INCOMPLETE_SYSTEM = 3,
  // An option value that would make the run meaningless or endless (a step that is not positive, ...).
  UE_INVALID_ARGUMENT = 4,
  // An output file could not be created or written.
  UE_OUTPUT_FAILED = 5,
};

void printUsage();
// The scheme path followed by "_%Y.%m.%d_%H-%M-%S" of the current UTC time; empty when the clock fails.
std::string generateOutputFileName(std::string inputFileName);
// GSL right-hand side: params is the run's IOdeSystem.
int derivativeFunction(double t, const double* y, double* dydt, void* params);

// How the steps are computed; every choice gives the same bits.
struct IntegrationSettings {
  enum class Stepper { Flexon, Gsl };
  // Our own step-doubling RK4, split across threads, or GSL's serial rk4 as the reference.
  Stepper stepper = Stepper::Flexon;
  // Threads of the run, the caller included; 0 takes the cores available to the process.
  unsigned threads = 0;
};
// Reads "--threads=N" or "--stepper=flexon|gsl" into settings. Returns false for any other key; a bad value
// is reported on standard error and clears ok.
bool parseIntegrationOption(const std::string& key, const char* value, IntegrationSettings& settings, bool& ok);

// Fixed-step RK4 from startTime while endTime > time, handing every step to the storage.
void solve(std::shared_ptr<INodeSystem> theSystem, double startTime, double endTime, double delta,
           ISolutionStorage& storage, const IntegrationSettings& settings = IntegrationSettings());

int solve_main(int argc, char** argv);
int diagram_main(int argc, char** argv);
