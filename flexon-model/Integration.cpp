// The integration driver over GSL's fixed-step fourth-order Runge-Kutta stepper.
#include <gsl/gsl_errno.h>
#include <gsl/gsl_odeiv.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <iostream>
#include <new>

#include "Checkpoint.h"
#include "Rk4Stepper.h"
#include "RunSignals.h"
#include "Solver.h"
#include "TextBuffer.h"
#include "WorkerPool.h"

void printUsage() { std::cout << "Usage1: <program-name> [params] <scheme-file>" << std::endl; }

int derivativeFunction(double t, const double* y, double* dydt, void* params) {
  IOdeSystem* theSystem = static_cast<IOdeSystem*>(params);
  const size_t dim = theSystem->getDimension();
  gsl::vector_const_view inputCoords(gsl_vector_const_view_array(y, dim));
  gsl::vector_view outputDerivs(gsl_vector_view_array(dydt, dim));
  return theSystem->getDerivative(t, inputCoords, outputDerivs);
}

unsigned defaultThreads(size_t nodes, bool writerCores) {
  const unsigned cores = availableCores();
  const unsigned most = defaultThreads(nodes, writerCores, cores);
  // A system too small to keep two threads busy needs no look at the machine's load.
  if (most <= 1) return most;
  // Threads beyond the cores others leave idle share cores, and each evaluation waits for the thread that was
  // taken off its core. Yet a loaded machine shares its cores out among the threads that want them, and as many
  // threads as a quarter of the cores get a share that one thread would not.
  const unsigned idle = std::max(idleCores(), (cores + 3) / 4);
  return std::min(most, defaultThreads(nodes, writerCores, idle));
}

unsigned defaultThreads(size_t nodes, bool writerCores, unsigned cores) {
  // Below this many nodes per thread the hand-overs at every evaluation cost more than another thread saves: on
  // 15 idle cores a 20 000-node animation ran fastest on 8 to 10 threads, and took up to 1.8 times as long on 13.
  const size_t kNodesPerThread = 2500;
  const unsigned kept = writerCores ? std::max(1u, (cores + 8) / 9) : 0;
  const unsigned usable = cores > kept ? cores - kept : 1;
  return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(usable, nodes / kNodesPerThread)));
}

unsigned formatThreads(unsigned threads, unsigned cores) {
  const unsigned wanted = (threads + 3) / 4;
  const unsigned free = cores > threads ? cores - threads : 1;
  return std::max(1u, std::min(wanted, free));
}

bool readIntegrationSettings(long threads, const std::string& stepper, IntegrationSettings& settings) {
  if (threads < 0 || threads > 1024) {
    std::cout << "invalid --threads=" << threads << ": the thread count must be from 1 to 1024 (0: every core)"
              << std::endl;
    return false;
  }
  settings.threads = static_cast<unsigned>(threads);
  if (stepper == "flexon") {
    settings.stepper = IntegrationSettings::Stepper::Flexon;
  } else if (stepper == "gsl") {
    settings.stepper = IntegrationSettings::Stepper::Gsl;
  } else {
    std::cout << "invalid --stepper=" << stepper << ": the stepper is flexon or gsl" << std::endl;
    return false;
  }
  return true;
}

void solve(std::shared_ptr<INodeSystem> theSystem, double startTime, double endTime, double delta,
           ISolutionStorage& storage, const IntegrationSettings& settings) {
  solveChecked(std::move(theSystem), startTime, endTime, delta, storage, nullptr, settings);
}

namespace {

// What the integration does with each range of a step's state as soon as it is final, on the thread that has
// just integrated it: it looks for the first value that is not finite, and hands the storage the nodes of the
// range. A node goes with the range that holds its first element.
struct StepFinish {
  const double* y;
  ISolutionStorage& storage;
  std::atomic<size_t> firstBad;

  void range(size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (std::isfinite(y[i])) continue;
      size_t seen = firstBad.load(std::memory_order_relaxed);
      while (i < seen && !firstBad.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
      }
      break;
    }
    storage.copyNodes((begin + 5) / 6, (end + 5) / 6);
  }
  IOdeSystem::RangeHook hook() {
    IOdeSystem::RangeHook h;
    h.context = this;
    h.call = [](const void* self, size_t begin, size_t end) {
      static_cast<StepFinish*>(const_cast<void*>(self))->range(begin, end);
    };
    return h;
  }
};

}  // namespace

SolveOutcome solveChecked(std::shared_ptr<INodeSystem> theSystem, double startTime, double endTime, double delta,
                          ISolutionStorage& storage, StepObserver* observer, const IntegrationSettings& settings,
                          RunCheckpoints* checkpoints, const ResumePoint* resume) {
  const size_t dim = theSystem->getDimension();
  IOdeSystem* odeSystem = theSystem.get();
  const bool useGsl = settings.stepper == IntegrationSettings::Stepper::Gsl;
  std::shared_ptr<gsl_odeiv_step> odeivStep(useGsl ? gsl_odeiv_step_alloc(gsl_odeiv_step_rk4, dim) : nullptr,
                                            [](gsl_odeiv_step* s) {
                                              if (s) gsl_odeiv_step_free(s);
                                            });
  // GSL answers a failed allocation with a null stepper.
  if (useGsl && !odeivStep) throw std::bad_alloc();
  WorkerPool pool(settings.threads > 0 ? settings.threads : defaultThreads(theSystem->getNumberOfNodes(), false));
  Rk4Stepper ownStepper(useGsl ? 0 : dim, &pool);
  // GSL's stepper reaches the system through its callback, each evaluation split across the same threads.
  struct GslCall {
    IOdeSystem* system;
    IOdeSystem::Evaluation how;
  } gslCall{odeSystem, IOdeSystem::Evaluation()};
  gslCall.how.pool = &pool;
  gsl_odeiv_system odeivSystem = {[](double t, const double* y, double* dydt, void* params) {
                                    auto* call = static_cast<GslCall*>(params);
                                    return call->system->evaluate(t, y, dydt, call->how);
                                  },
                                  nullptr, dim, &gslCall};
  // The storage works on the state of every step on the same threads while this run lasts.
  struct Workers {
    ISolutionStorage& storage;
    ~Workers() { storage.useWorkers(nullptr); }
  } workers{storage};
  storage.useWorkers(&pool);
  gsl::vector y(dim);
  gsl::vector yerr(dim);

  double timeStamp = startTime;
  size_t steps = 0;
  if (resume) {
    // A restarted run's start positions were listed by the run it goes on from.
    std::copy(resume->y.begin(), resume->y.end(), y.ptr()->data);
    timeStamp = resume->time;
    steps = resume->steps;
  }
  // The start positions go to standard output as the stream would format them, gathered in large pieces.
  TextBuffer startLines;
  for (size_t i = 0; !resume && i < theSystem->getNumberOfNodes(); ++i) {
    const INode& node = theSystem->getNodeRef(i);
    const dvec3 p = node.getPosition();
    const dvec3 v = node.getVelocity();
    startLines << p.x << ' ' << p.y << '\n';
    if (startLines.size() >= 1 << 16) startLines.writeTo(std::cout);
    y[6 * i] = p.x;
    y[6 * i + 1] = p.y;
    y[6 * i + 2] = p.z;
    y[6 * i + 3] = v.x;
    y[6 * i + 4] = v.y;
    y[6 * i + 5] = v.z;
  }
  startLines.writeTo(std::cout);

  SolveOutcome outcome;
  // A time-limited run has a checkpoint from its start on, which also measures what one costs.
  if (checkpoints && checkpoints->timeLimited()) checkpoints->save(steps, timeStamp, y.ptr()->data, dim);
  while (endTime > timeStamp) {
    if (const int signal = stopSignal()) {
      if (checkpoints) checkpoints->save(steps, timeStamp, y.ptr()->data, dim);
      outcome.reason = SolveOutcome::Signalled;
      outcome.signal = signal;
      outcome.time = timeStamp;
      return outcome;
    }
    if (checkpoints && checkpoints->outOfTime()) {
      checkpoints->save(steps, timeStamp, y.ptr()->data, dim);
      outcome.reason = SolveOutcome::WallTime;
      outcome.time = timeStamp;
      return outcome;
    }
    double* const state = y.ptr()->data;
    StepFinish finish{state, storage, {dim}};
    int status = 0;
    if (useGsl) {
      status = gsl_odeiv_step_apply(odeivStep.get(), timeStamp, delta, state, yerr.ptr()->data, nullptr, nullptr,
                                    &odeivSystem);
      if (status == 0)
        pool.forEach(dim, Rk4Stepper::kDefaultGrain, [&](size_t begin, size_t end) { finish.range(begin, end); });
    } else {
      status = ownStepper.apply(timeStamp, delta, state, yerr.ptr()->data, *odeSystem, finish.hook());
    }
    if (status != 0) {
      outcome.reason = SolveOutcome::StepperFailed;
      outcome.time = timeStamp;
      return outcome;
    }
    theSystem->Invalidate();
    const size_t bad = finish.firstBad.load(std::memory_order_relaxed);
    if (bad < dim) {
      outcome.reason = SolveOutcome::Diverged;
      outcome.time = timeStamp;
      outcome.node = bad / 6;
      return outcome;
    }
    // A worm-like chain's force is infinite at its contour length and meaningless past it.
    if (theSystem->chainPastContour(state, outcome.link)) {
      outcome.reason = SolveOutcome::PastContour;
      outcome.time = timeStamp;
      return outcome;
    }
    if (!storage.storePoint(timeStamp, y)) {
      outcome.reason = SolveOutcome::StorageStopped;
      outcome.time = timeStamp;
      return outcome;
    }
    timeStamp += delta;
    ++steps;
    if (observer) observer->afterStep(timeStamp, steps);
    if (checkpoints && checkpoints->due(steps)) checkpoints->save(steps, timeStamp, y.ptr()->data, dim);
  }
  storage.storeProgress(1.0);
  outcome.time = timeStamp;
  return outcome;
}
