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
};
