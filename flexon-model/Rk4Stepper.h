// Classical fourth-order Runge-Kutta step with an error estimate by step doubling, element-wise loops split
// across a worker pool. Every element goes through exactly the operations of GSL's rk4 stepper in the same
// order, and its right-hand side is called at the same states and times in the same order, so results match
// gsl_odeiv_step_apply with gsl_odeiv_step_rk4 bit for bit. The file is built without contraction into fused
// multiply-adds, as GSL's baseline build is. Copies GSL makes only to keep a value are folded into the loops.
#pragma once

#include <cstddef>
#include <vector>

#include "OdeSystem.h"

class WorkerPool;

class Rk4Stepper {
 public:
  // Fewer elements than this per thread cost more in hand-over than they save.
  static constexpr size_t kDefaultGrain = 16384;
  // pool may be null: every loop then runs on the caller. Each thread takes at least grain elements of a loop.
  Rk4Stepper(size_t dim, WorkerPool* pool, size_t grain = kDefaultGrain);

  // Advances y from t by h; yerr = 4 (y - y_onestep) / 15. After a failed evaluation y is restored and its
  // status returned. The last evaluation is at t + h with the final stage state, not at the returned y.
  // Each update runs inside the evaluation before it, range by range as the system finishes them, which saves
  // a pass over the vectors and a hand-over between threads per evaluation; every evaluation is split across
  // the stepper's pool. `finished`, when it has a call, is called on disjoint ranges covering the state once y
  // and yerr are final there and the system's last evaluation is done with it.
  int apply(double t, double h, double* y, double* yerr, IOdeSystem& system,
            const IOdeSystem::RangeHook& finished = IOdeSystem::RangeHook());

 private:
  // f(t, x) -> dxdt, with loop(begin, end) over every element as each range is final; `looped` tells whether
  // it ran on any range, also when the evaluation failed. `stored`: x was the evaluation before's `next`.
  // next: the state the evaluation after this one is given, when the loop makes it final; null otherwise.
  template <class Loop>
  int evaluateThen(double t, const double* x, double* dxdt, const Loop& loop, bool& looped, bool stored,
                   const double* next = nullptr);
  template <class Loop>
  void forEach(const Loop& loop);

  size_t dim;
  WorkerPool* pool;
  size_t grain;
  IOdeSystem* system = nullptr;
  std::vector<double> k, k1, y0, ytmp, yOnestep;
};
