// The step-doubling RK4 step: eleven evaluations, element-wise updates in GSL's order of operations.
#include "Rk4Stepper.h"

#include <gsl/gsl_errno.h>

#include <atomic>

#include "WorkerPool.h"

Rk4Stepper::Rk4Stepper(size_t a_dim, WorkerPool* a_pool, size_t a_grain)
    : dim(a_dim), pool(a_pool), grain(a_grain), k(a_dim), k1(a_dim), y0(a_dim), ytmp(a_dim), yOnestep(a_dim) {}

template <class Loop>
void Rk4Stepper::forEach(const Loop& loop) {
  if (pool)
    pool->forEach(dim, grain, loop);
  else
    loop(size_t(0), dim);
}

template <class Loop>
int Rk4Stepper::evaluateThen(double t, const double* x, double* dxdt, const Loop& loop, bool& looped, bool stored,
                             const double* next) {
  // The loop runs inside the evaluation, on each range as soon as its derivative is final.
  struct Context {
    const Loop* loop;
    std::atomic<size_t> covered{0};
  } context{&loop};
  IOdeSystem::Evaluation how;
  how.pool = pool;
  how.nextInput = next;
  how.inputStored = stored;
  how.finished.context = &context;
  how.finished.call = [](const void* c, size_t begin, size_t end) {
    auto& ctx = *static_cast<Context*>(const_cast<void*>(c));
    (*ctx.loop)(begin, end);
    ctx.covered.fetch_add(end - begin, std::memory_order_relaxed);
  };
  const int s = system->evaluate(t, x, dxdt, how);
  const size_t covered = context.covered.load(std::memory_order_relaxed);
  looped = covered > 0;
  if (s != GSL_SUCCESS) return s;
  // A system that ran the loop on part of the state only would leave it half updated.
  return covered == dim ? GSL_SUCCESS : GSL_EBADFUNC;
}

int Rk4Stepper::apply(double t, double h, double* y, double* yerr, IOdeSystem& a_system,
                      const IOdeSystem::RangeHook& finished) {
  system = &a_system;
  double* const kk = k.data();
  double* const kStart = k1.data();
  double* const start = y0.data();
  double* const tmp = ytmp.data();
  double* const one = yOnestep.data();
  const double sixth = h / 6.0, third = h / 3.0, half = 0.5 * h;
  const double h2 = h / 2.0;
  const double sixth2 = h2 / 6.0, third2 = h2 / 3.0, half2 = 0.5 * h2;
  const double t2 = t + h / 2.0;
  bool looped = false;
  int s = GSL_SUCCESS;

  // The original state is kept in y0 until the midpoint replaces it, then in k1; a failed evaluation puts it
  // back into y. f at the start is kept in k1 for both the full step and the first half step.
  const auto fail = [&](int status, bool midpointSaved) {
    const double* saved = midpointSaved ? kStart : start;
    forEach([&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) y[i] = saved[i];
    });
    return status;
  };

  // Stages b and c of a pass: f at tmp, added into the pass's sum, and the next stage's point from the start.
  const auto middleStage = [&](double at, double* sum, double sumFactor, double pointFactor) {
    return evaluateThen(
        at, tmp, kk,
        [&](size_t begin, size_t end) {
          for (size_t i = begin; i < end; ++i) {
            sum[i] += sumFactor * kk[i];
            tmp[i] = start[i] + pointFactor * kk[i];
          }
        },
        looped, true, tmp);
  };

  // One full step into y_onestep: stage a, then b to g, each evaluation followed by its update. Stage a is
  // taken at y itself, which holds the start until the full step is done; the copy kept as y0 is made in its
  // update, so that the copy takes no pass of its own.
  s = evaluateThen(
      t, y, kStart,
      [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
          start[i] = y[i];
          one[i] = y[i];
          one[i] += sixth * kStart[i];
          tmp[i] = start[i] + half * kStart[i];
        }
      },
      looped, false, tmp);
  // y is untouched so far, and y0 may be only partly made.
  if (s != GSL_SUCCESS) return s;
  s = middleStage(t + 0.5 * h, one, third, half);
  if (s != GSL_SUCCESS) return fail(s, false);
  s = middleStage(t + 0.5 * h, one, third, h);
  if (s != GSL_SUCCESS) return fail(s, false);
  // Stage g of the full step, with stage a of the first half step from the same start.
  s = evaluateThen(
      t + h, tmp, kk,
      [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
          one[i] += sixth * kk[i];
          y[i] += sixth2 * kStart[i];
          tmp[i] = start[i] + half2 * kStart[i];
        }
      },
      looped, true, tmp);
  if (s != GSL_SUCCESS) return fail(s, false);

  // First half step into y.
  s = middleStage(t + 0.5 * h2, y, third2, half2);
  if (s != GSL_SUCCESS) return fail(s, false);
  s = middleStage(t + 0.5 * h2, y, third2, h2);
  if (s != GSL_SUCCESS) return fail(s, false);
  s = evaluateThen(
      t + h2, tmp, kk,
      [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) y[i] += sixth2 * kk[i];
      },
      looped, true, y);
  if (s != GSL_SUCCESS) return fail(s, false);

  // f at the midpoint, then stage a of the second half step from it; the original state moves to k1.
  s = evaluateThen(
      t2, y, kk,
      [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
          kStart[i] = start[i];
          start[i] = y[i];
          y[i] += sixth2 * kk[i];
          tmp[i] = start[i] + half2 * kk[i];
        }
      },
      looped, true, tmp);
  if (s != GSL_SUCCESS) return fail(s, looped);

  // Second half step, its stage g with the error of the full step against the two halves.
  s = middleStage(t2 + 0.5 * h2, y, third2, half2);
  if (s != GSL_SUCCESS) return fail(s, true);
  s = middleStage(t2 + 0.5 * h2, y, third2, h2);
  if (s != GSL_SUCCESS) return fail(s, true);
  s = evaluateThen(
      t2 + h2, tmp, kk,
      [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
          y[i] += sixth2 * kk[i];
          yerr[i] = 4.0 * (y[i] - one[i]) / 15.0;
        }
        if (finished.call) finished.call(finished.context, begin, end);
      },
      looped, true);
  if (s != GSL_SUCCESS) return fail(s, true);
  return GSL_SUCCESS;
}
