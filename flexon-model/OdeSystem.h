// The right-hand side of a system of ordinary differential equations, as the integrator calls it.
#pragma once

#include <cstddef>

#include "VectorMath.h"

class WorkerPool;

class IOdeSystem {
 public:
  virtual ~IOdeSystem() = default;
  // Writes into outputDerivs the time derivative of inputCoords at time t; returns 0 on success.
  virtual int getDerivative(double t, gsl::base_const_vector& inputCoords, gsl::base_vector& outputDerivs) = 0;
  // Length of the state vector.
  virtual size_t getDimension() const = 0;
  // Threads the evaluation may split its work across, or null for none; the result must not depend on them.
  virtual void useWorkers(WorkerPool* /*pool*/) {}

  // Work on ranges of the derivative's elements, to be done as soon as each range is final.
  struct RangeHook {
    void (*call)(const void* context, size_t begin, size_t end) = nullptr;
    const void* context = nullptr;
    // The state the next evaluation will be given, or null: call makes each range of it final, and it stays
    // as it is until that evaluation, so the system may take it in while the range is at hand.
    const double* nextInput = nullptr;
  };
  // Asks the evaluations that follow to call hook.call on disjoint ranges covering every element once,
  // each as soon as the evaluation no longer reads the input or writes the derivative there, from any of its
  // threads; or on none at all. An empty hook stops it. Returns false when the system never calls a hook.
  virtual bool setRangeHook(const RangeHook& /*hook*/) { return false; }
};
