// The solver's drivers: entry modes and the integration loop; the output naming rule comes from flexon-io.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "INodeSystem.h"
#include "ISolutionStorage.h"
#include "OutputNames.h"

// Exit codes of the drivers; a finished run returns 0.
enum UsageError {
  UE_NOT_ENOUGH_ARGUMENTS = 1,
  UE_UNKNOWN_ARGUMENT = 2,
  UE_INCOMPLETE_SYSTEM = 3,
  // An option value that would make the run meaningless or endless (a step that is not positive, ...).
  UE_INVALID_ARGUMENT = 4,
  // An output file could not be created or written.
  UE_OUTPUT_FAILED = 5,
  // A position or velocity stopped being a finite number.
  UE_DIVERGED = 6,
  // Memory ran out while the system was built or run.
  UE_OUT_OF_MEMORY = 7,
  // A force level did not come to rest within the bound on its steps.
  UE_NO_REST = 8,
  // The run stopped before its --walltime limit, with a checkpoint to go on from.
  UE_WALLTIME = 9,
  // A --restart checkpoint that is torn, corrupt or of another run.
  UE_BAD_CHECKPOINT = 3,
  // A stop signal ends the run with 128 + the signal's number.
  UE_SIGNAL_BASE = 128,
};

void printUsage();
// GSL right-hand side: params is the run's IOdeSystem.
int derivativeFunction(double t, const double* y, double* dydt, void* params);

// How the steps are computed; every choice gives the same bits.
struct IntegrationSettings {
  enum class Stepper { Flexon, Gsl };
  // Our own step-doubling RK4, split across threads, or GSL's serial rk4 as the reference.
  Stepper stepper = Stepper::Flexon;
  // Threads of the run, the caller included; 0 takes defaultThreads.
  unsigned threads = 0;
};
// The threads a run of a system of this many nodes takes by default: the cores other processes leave idle (at
// least a quarter of those available to the process), and no more than the system keeps busy (a few thousand
// nodes each); at least 1. When `writerCores`, the run
// formats every step, and one core in nine, at least one, is left to the writer and its formatters: a writer
// alone beside 14 threads fell behind and held the integration up for 8 % of the run.
unsigned defaultThreads(size_t nodes, bool writerCores);
// The same for a given count of available cores, whatever their load.
unsigned defaultThreads(size_t nodes, bool writerCores, unsigned cores);
// The threads that format the frames of a run integrated on `threads` threads, while the writer waits:
// one formats a node in about a sixth of the time a thread integrates it for a step, so a quarter as many as
// integrate, but no more than the cores the integration leaves free, for threads that wait on each other
// slow down more when they share cores than one more formatter saves; at least 1.
unsigned formatThreads(unsigned threads, unsigned cores);
// Takes a thread count (0: the default) and a stepper name ("flexon" or "gsl") from the command line;
// false, after one message line on standard output, for a value that cannot be used.
bool readIntegrationSettings(long threads, const std::string& stepper, IntegrationSettings& settings);

// Fixed-step RK4 from startTime while endTime > time, handing every step to the storage.
void solve(std::shared_ptr<INodeSystem> theSystem, double startTime, double endTime, double delta,
           ISolutionStorage& storage, const IntegrationSettings& settings = IntegrationSettings());

// Told after every stored step: the time reached and the number of steps so far.
class StepObserver {
 public:
  virtual ~StepObserver() = default;
  virtual void afterStep(double time, size_t steps) = 0;
};

// How an integration ended, and where.
struct SolveOutcome {
  enum Reason { EndReached, StorageStopped, StepperFailed, Diverged, Signalled, PastContour, WallTime };
  Reason reason = EndReached;
  // the time reached; for Diverged, the start of the step whose result is not finite
  double time = 0.0;
  // Diverged: the first node whose state is not finite
  size_t node = 0;
  int signal = 0;
  // PastContour: the nodes of the first worm-like-chain spring stretched to or past its contour length
  std::pair<size_t, size_t> link{0, 0};
};

class RunCheckpoints;
// Where a restarted run goes on: the state after `steps` steps, and the loop's time then.
struct ResumePoint {
  std::vector<double> y;
  double time = 0.0;
  size_t steps = 0;
};

// solve, stopping also when a state is not finite (before storing it) and, between steps, on a stop signal.
// With `checkpoints`, a checkpoint is taken when due, at a stop signal, and before the wall-time limit, where the
// run stops; with `resume`, the run starts from there instead of from the nodes, and lists no start positions.
SolveOutcome solveChecked(std::shared_ptr<INodeSystem> theSystem, double startTime, double endTime, double delta,
                          ISolutionStorage& storage, StepObserver* observer,
                          const IntegrationSettings& settings = IntegrationSettings(),
                          RunCheckpoints* checkpoints = nullptr, const ResumePoint* resume = nullptr);

int solve_main(int argc, char** argv);
int diagram_main(int argc, char** argv);
// Quasi-static shear or extension of a periodic box, each step relaxed by minimisation.
int shear_main(int argc, char** argv);
