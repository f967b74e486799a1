// The step-doubling RK4 step: eleven evaluations, element-wise updates in GSL's order of operations.
#include "Rk4Stepper.h"

#include <gsl/gsl_errno.h>

#include "WorkerPool.h"

namespace {
inline int evaluate(const gsl_odeiv_system& sys, double t, const double* y, double* dydt) {
  return sys.function(t, y, dydt, sys.params);
}
}  // namespace

Rk4Stepper::Rk4Stepper(size_t a_dim, WorkerPool* a_pool, size_t a_grain)
    : dim(a_dim), pool(a_pool), grain(a_grain), k(a_dim), k1(a_dim), y0(a_dim), ytmp(a_dim), yOnestep(a_dim) {}

template <class Loop>
void Rk4Stepper::forEach(const Loop& loop) {
  if (pool)
    pool->forEach(dim, grain, loop);
  else
    loop(size_t(0), dim);
}

int Rk4Stepper::stagesAfterFirst(double* Y, double h, double t, const gsl_odeiv_system& sys) {
  double* const kk = k.data();
  double* const tmp = ytmp.data();
  const double* const start = y0.data();
  const double third = h / 3.0, half = 0.5 * h;
  int s = evaluate(sys, t + 0.5 * h, tmp, kk);
  if (s != GSL_SUCCESS) return s;
  forEach([&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      Y[i] += third * kk[i];
      tmp[i] = start[i] + half * kk[i];
    }
  });
  s = evaluate(sys, t + 0.5 * h, tmp, kk);
  if (s != GSL_SUCCESS) return s;
  forEach([&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      Y[i] += third * kk[i];
      tmp[i] = start[i] + h * kk[i];
    }
  });
  return evaluate(sys, t + h, tmp, kk);
}

int Rk4Stepper::apply(double t, double h, double* y, double* yerr, const gsl_odeiv_system& sys) {
  double* const kk = k.data();
  double* const kStart = k1.data();
  double* const start = y0.data();
  double* const tmp = ytmp.data();
  double* const one = yOnestep.data();

  // f at the start is kept in k1 for both the full step and the first half step.
  forEach([&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) start[i] = y[i];
  });
  int s = evaluate(sys, t, start, kStart);
  if (s != GSL_SUCCESS) return s;

  // One full step into y_onestep.
  {
    const double sixth = h / 6.0, half = 0.5 * h;
    forEach([&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        one[i] = y[i];
        one[i] += sixth * kStart[i];
        tmp[i] = start[i] + half * kStart[i];
      }
    });
    s = stagesAfterFirst(one, h, t, sys);
    if (s != GSL_SUCCESS) return s;
  }

  // Its stage g, fused with stage a of the first half step.
  const double h2 = h / 2.0;
  const double sixth2 = h2 / 6.0, half2 = 0.5 * h2;
  {
    const double sixth = h / 6.0;
    forEach([&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        one[i] += sixth * kk[i];
        y[i] += sixth2 * kStart[i];
        tmp[i] = start[i] + half2 * kStart[i];
      }
    });
  }
  const auto restore = [&](const double* saved) {
    forEach([&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) y[i] = saved[i];
    });
  };
  s = stagesAfterFirst(y, h2, t, sys);
  if (s == GSL_SUCCESS) {
    forEach([&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) y[i] += sixth2 * kk[i];
    });
    s = evaluate(sys, t + h / 2.0, y, kk);
  }
  if (s != GSL_SUCCESS) {
    restore(start);
    return s;
  }

  // Second half step from the midpoint; the original state moves to k1 in case an evaluation fails.
  forEach([&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      kStart[i] = start[i];
      start[i] = y[i];
      y[i] += sixth2 * kk[i];
      tmp[i] = start[i] + half2 * kk[i];
    }
  });
  s = stagesAfterFirst(y, h2, t + h / 2.0, sys);
  if (s != GSL_SUCCESS) {
    restore(kStart);
    return s;
  }

  // Stage g of the second half, and the error of the full step against the two halves.
  forEach([&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      y[i] += sixth2 * kk[i];
      yerr[i] = 4.0 * (y[i] - one[i]) / 15.0;
    }
  });
  return GSL_SUCCESS;
}
