// The right-hand side of a system of ordinary differential equations, as the integrator calls it.
#pragma once

#include <cstddef>

#include "VectorMath.h"

class IOdeSystem {
 public:
  virtual ~IOdeSystem() = default;
  // Writes into outputDerivs the time derivative of inputCoords at time t; returns 0 on success.
  virtual int getDerivative(double t, gsl::base_const_vector& inputCoords, gsl::base_vector& outputDerivs) = 0;
  // Length of the state vector.
  virtual size_t getDimension() const = 0;
};
