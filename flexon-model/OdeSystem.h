// The right-hand side of a system of ordinary differential equations, as the integrator calls it.
#pragma once

#include <cstddef>

#include "VectorMath.h"
#include "WorkerPool.h"

class IOdeSystem {
 public:
  virtual ~IOdeSystem() = default;
  // Writes into outputDerivs the time derivative of inputCoords at time t; returns 0 on success.
  virtual int getDerivative(double t, gsl::base_const_vector& inputCoords, gsl::base_vector& outputDerivs) = 0;
  // Length of the state vector.
  virtual size_t getDimension() const = 0;

  // Work on a range [begin, end) of the derivative's elements.
  struct RangeHook {
    void (*call)(const void* context, size_t begin, size_t end) = nullptr;
    const void* context = nullptr;
  };
  // What one evaluation is given besides its state.
  struct Evaluation {
    // Threads the evaluation may split its work across, or null; the result must not depend on them.
    WorkerPool* pool = nullptr;
    // Called on disjoint ranges covering every element once, each as soon as the evaluation no longer reads
    // the input or writes the derivative there, from any of its threads.
    RangeHook finished;
    // The state the next evaluation will be given, or null: `finished` makes each range of it final, and it
    // stays as it is until that evaluation, so the system may take it in while the range is at hand.
    const double* nextInput = nullptr;
    // This input was the evaluation before's nextInput, so a system that took it in then has it already.
    bool inputStored = false;
  };
  // The derivative of the getDimension() values at y into dydt, as `how` asks; returns 0 on success. This
  // form evaluates the whole state through getDerivative, then calls `finished` on its ranges.
  virtual int evaluate(double t, const double* y, double* dydt, const Evaluation& how) {
    const size_t dim = getDimension();
    gsl::vector_const_view in(gsl_vector_const_view_array(y, dim));
    gsl::vector_view out(gsl_vector_view_array(dydt, dim));
    const int status = getDerivative(t, in, out);
    if (status != 0 || !how.finished.call) return status;
    const auto finish = [&how](size_t begin, size_t end) { how.finished.call(how.finished.context, begin, end); };
    if (how.pool)
      how.pool->forEach(dim, kFinishGrain, finish);
    else
      finish(0, dim);
    return 0;
  }

 private:
  // Fewer elements than this per thread cost more in hand-over than they save.
  static constexpr size_t kFinishGrain = 16384;
};
