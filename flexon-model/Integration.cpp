// The integration driver over GSL's fixed-step fourth-order Runge-Kutta stepper, and the output naming rule.
#include <gsl/gsl_errno.h>
#include <gsl/gsl_odeiv.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

#include "Rk4Stepper.h"
#include "Solver.h"
#include "WorkerPool.h"

namespace {
const size_t MAX_DATE = 64;
}

void printUsage() { std::cout << "Usage1: <program-name> [params] <scheme-file>" << std::endl; }

std::string generateOutputFileName(std::string inputFileName) {
  const time_t now = time(nullptr);
  if (now == static_cast<time_t>(-1)) return std::string();
  char theDate[MAX_DATE];
  struct tm utc;
  gmtime_r(&now, &utc);
  strftime(theDate, MAX_DATE, "_%Y.%m.%d_%H-%M-%S", &utc);
  return inputFileName + theDate;
}

int derivativeFunction(double t, const double* y, double* dydt, void* params) {
  IOdeSystem* theSystem = static_cast<IOdeSystem*>(params);
  const size_t dim = theSystem->getDimension();
  gsl::vector_const_view inputCoords(gsl_vector_const_view_array(y, dim));
  gsl::vector_view outputDerivs(gsl_vector_view_array(dydt, dim));
  return theSystem->getDerivative(t, inputCoords, outputDerivs);
}

bool parseIntegrationOption(const std::string& key, const char* value, IntegrationSettings& settings, bool& ok) {
  if (key == "--threads") {
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || n < 1 || n > 1024) {
      std::cerr << "invalid --threads=" << value << ": the thread count must be a whole number from 1 to 1024"
                << std::endl;
      ok = false;
    } else {
      settings.threads = static_cast<unsigned>(n);
    }
    return true;
  }
  if (key == "--stepper") {
    if (std::strcmp(value, "flexon") == 0) {
      settings.stepper = IntegrationSettings::Stepper::Flexon;
    } else if (std::strcmp(value, "gsl") == 0) {
      settings.stepper = IntegrationSettings::Stepper::Gsl;
    } else {
      std::cerr << "invalid --stepper=" << value << ": the stepper is flexon or gsl" << std::endl;
      ok = false;
    }
    return true;
  }
  return false;
}

void solve(std::shared_ptr<INodeSystem> theSystem, double startTime, double endTime, double delta,
           ISolutionStorage& storage, const IntegrationSettings& settings) {
  const size_t dim = theSystem->getDimension();
  IOdeSystem* odeSystem = theSystem.get();
  gsl_odeiv_system odeivSystem = {derivativeFunction, nullptr, dim, odeSystem};
  const bool useGsl = settings.stepper == IntegrationSettings::Stepper::Gsl;
  std::shared_ptr<gsl_odeiv_step> odeivStep(useGsl ? gsl_odeiv_step_alloc(gsl_odeiv_step_rk4, dim) : nullptr,
                                            [](gsl_odeiv_step* s) {
                                              if (s) gsl_odeiv_step_free(s);
                                            });
  WorkerPool pool(useGsl ? 1 : settings.threads > 0 ? settings.threads : availableCores());
  Rk4Stepper ownStepper(useGsl ? 0 : dim, &pool);
  gsl::vector y(dim);
  gsl::vector yerr(dim);

  double timeStamp = startTime;
  for (size_t i = 0; i < theSystem->getNumberOfNodes(); ++i) {
    auto node = theSystem->getNode(i);
    const dvec3 p = node->getPosition();
    const dvec3 v = node->getVelocity();
    std::cout << p.x << " " << p.y << "\n";
    y[6 * i] = p.x;
    y[6 * i + 1] = p.y;
    y[6 * i + 2] = p.z;
    y[6 * i + 3] = v.x;
    y[6 * i + 4] = v.y;
    y[6 * i + 5] = v.z;
  }

  while (endTime > timeStamp) {
    double* const state = y.ptr()->data;
    const int status = useGsl ? gsl_odeiv_step_apply(odeivStep.get(), timeStamp, delta, state, yerr.ptr()->data,
                                                     nullptr, nullptr, &odeivSystem)
                              : ownStepper.apply(timeStamp, delta, state, yerr.ptr()->data, odeivSystem);
    if (status != 0) return;
    theSystem->Invalidate();
    if (!storage.storePoint(timeStamp, y)) return;
    timeStamp += delta;
  }
  storage.storeProgress(1.0);
}
