// Worm-like-chain fit with GSL's trust-region nonlinear least squares.
#include "WormLikeChainFit.h"

#include <gsl/gsl_blas.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "MarkoSiggia.h"

namespace {

// Fits the logarithms of two or three chain parameters to force-extension points. fitWormLikeChain
// filters the points, startValues scans contour lengths for a first guess, and solve runs GSL's
// solver, which calls residuals and jacobian back with the shared Problem. Problem's scale must be
// set before the scan and the solve, because their residuals are divided by it and the final
// figures multiply it back. GSL's error handler is global state, switched off for the fit and put
// back on each return path. A converged fit is still turned down when the points leave Lc or K0
// undetermined.
std::string formatG(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

struct Problem {
  std::vector<ForceExtensionPoint> points;
  double kT;
  double scale;  // residuals are divided by it: sigma, or the largest extension
  bool extensible;
};

// The order Lp, Lc, K0 is shared with the start vectors and the Jacobian columns. Element 2 exists
// only for the extensible law; otherwise the infinite modulus makes the F / K0 term vanish.
WormLikeChain chainOf(const gsl_vector* p, const Problem& problem) {
  return {std::exp(gsl_vector_get(p, 0)), std::exp(gsl_vector_get(p, 1)),
          problem.extensible ? std::exp(gsl_vector_get(p, 2)) : std::numeric_limits<double>::infinity(), problem.kT};
}

// Model minus measurement: the Jacobian differentiates exactly this sign and scale, so a change
// here needs the same change there.
int residuals(const gsl_vector* p, void* data, gsl_vector* f) {
  const auto& problem = *static_cast<const Problem*>(data);
  const WormLikeChain chain = chainOf(p, problem);
  for (size_t i = 0; i < problem.points.size(); ++i) {
    const auto& point = problem.points[i];
    gsl_vector_set(f, i, (chain.extension(point.force) - point.extension) / problem.scale);
  }
  return GSL_SUCCESS;
}

// z = Lc (x(F Lp / kT) + F / K0): dz/dln Lp = Lc x' F Lp / kT, dz/dln Lc = z, dz/dln K0 = -Lc F / K0.
int jacobian(const gsl_vector* p, void* data, gsl_matrix* J) {
  const auto& problem = *static_cast<const Problem*>(data);
  const WormLikeChain chain = chainOf(p, problem);
  for (size_t i = 0; i < problem.points.size(); ++i) {
    const double F = problem.points[i].force;
    const double phi = F * chain.persistenceLength / problem.kT;
    const double x = inverseMarkoSiggia(phi);
    const double Lc = chain.contourLength;
    gsl_matrix_set(J, i, 0, Lc * inverseMarkoSiggiaSlope(x) * phi / problem.scale);
    // With an infinite modulus F / K0 is 0, so the line serves both laws.
    gsl_matrix_set(J, i, 1, Lc * (x + F / chain.stretchModulus) / problem.scale);
    // The matrix has only two columns for the inextensible law, so this write must stay
    // conditional.
    if (problem.extensible) gsl_matrix_set(J, i, 2, -Lc * F / chain.stretchModulus / problem.scale);
  }
  return GSL_SUCCESS;
}

double sumOfSquares(const Problem& problem, const WormLikeChain& chain) {
  double sum = 0;
  for (const auto& point : problem.points) {
    const double r = (chain.extension(point.force) - point.extension) / problem.scale;
    sum += r * r;
  }
  return sum;
}

// Start for the inextensible law: for trial contour lengths above the largest extension, the force scale
// kT / Lp follows linearly from F = (kT / Lp) bracket(z / Lc); the trial with the least extension residual wins.
WormLikeChain startValues(const Problem& problem) {
  double zmax = 0;
  for (const auto& point : problem.points) zmax = std::max(zmax, point.extension);
  // Reached when no extension is positive; the scale then serves as a length for the scan.
  if (!(zmax > 0)) zmax = problem.scale;
  WormLikeChain best{1, 1, std::numeric_limits<double>::infinity(), problem.kT};
  double bestSum = std::numeric_limits<double>::infinity();
  for (int k = 0; k <= 160; ++k) {
    // Trials are spaced logarithmically in their excess over zmax: k = 0 gives 1.00001 zmax, k =
    // 100 gives 2 zmax and k = 160 gives 1001 zmax. Staying above zmax keeps z / Lc below 1, where
    // the law diverges.
    const double Lc = zmax * (1.0 + std::pow(10.0, -5.0 + 0.05 * k));
    double fphi = 0, phiphi = 0;
    for (const auto& point : problem.points) {
      const double phi = markoSiggia(std::max(point.extension, 0.0) / Lc);
      // Sums for a straight line through the origin, with slope kT / Lp = fphi / phiphi. For kT =
      // 4, brackets 1 and 2 and forces 2 and 4, they are 10 and 5, so the slope is 2 and Lp = 4 *
      // 5 / 10 = 2.
      fphi += point.force * phi;
      phiphi += phi * phi;
    }
    // Without a positive slope there is no positive Lp. If all trials are skipped, the initial
    // lengths of 1 are returned, whose logarithms are still finite.
    if (!(fphi > 0) || !(phiphi > 0)) continue;
    const WormLikeChain trial{problem.kT * phiphi / fphi, Lc, std::numeric_limits<double>::infinity(), problem.kT};
    const double sum = sumOfSquares(problem, trial);
    if (sum < bestSum) {
      bestSum = sum;
      best = trial;
    }
  }
  return best;
}

struct Attempt {
  bool converged = false;
  std::vector<double> logValue;
  std::vector<double> logCovariance;  // p x p, unscaled
  // Infinite at first, so that the first converged attempt with a finite sum replaces the empty
  // one.
  double chiSquare = std::numeric_limits<double>::infinity();
  size_t iterations = 0;
};

Attempt solve(Problem& problem, const std::vector<double>& start) {
  const size_t n = problem.points.size(), p = start.size();
  Attempt attempt;
  gsl_multifit_nlinear_parameters parameters = gsl_multifit_nlinear_default_parameters();
  parameters.scale = gsl_multifit_nlinear_scale_more;
  gsl_multifit_nlinear_workspace* w = gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &parameters, n, p);
  if (!w) return attempt;
  gsl_multifit_nlinear_fdf fdf{};
  fdf.f = residuals;
  fdf.df = jacobian;
  fdf.fvv = nullptr;
  fdf.n = n;
  fdf.p = p;
  fdf.params = &problem;
  gsl_vector* x = gsl_vector_alloc(p);
  for (size_t i = 0; i < p; ++i) gsl_vector_set(x, i, start[i]);
  int info = 0;
  int status = gsl_multifit_nlinear_init(x, &fdf, w);
  // At most 500 iterations. The tolerances lie close to double rounding, so a nearly perfect fit
  // can end with GSL_ENOPROG, which is judged separately below.
  if (status == GSL_SUCCESS) status = gsl_multifit_nlinear_driver(500, 1e-14, 1e-14, 0.0, nullptr, nullptr, &info, w);
  attempt.iterations = gsl_multifit_nlinear_niter(w);
  // Position and residual belong to the workspace, so what is needed from them must be copied
  // before it is freed.
  const gsl_vector* position = gsl_multifit_nlinear_position(w);
  const gsl_vector* f = gsl_multifit_nlinear_residual(w);
  double chi = 0;
  gsl_blas_ddot(f, f, &chi);
  // No progress from a point where the residuals vanish to rounding is convergence, not failure.
  const bool atRounding = status == GSL_ENOPROG && chi <= 1e-24 * static_cast<double>(n);
  bool finite = std::isfinite(chi);
  for (size_t i = 0; i < p; ++i) finite = finite && std::isfinite(gsl_vector_get(position, i));
  if ((status == GSL_SUCCESS || atRounding) && finite) {
    gsl_matrix* covariance = gsl_matrix_alloc(p, p);
    if (gsl_multifit_nlinear_covar(gsl_multifit_nlinear_jac(w), 0.0, covariance) == GSL_SUCCESS) {
      attempt.converged = true;
      attempt.chiSquare = chi;
      for (size_t i = 0; i < p; ++i) attempt.logValue.push_back(gsl_vector_get(position, i));
      // The flat copy relies on a freshly allocated GSL matrix having no padding between its rows.
      for (size_t i = 0; i < p * p; ++i) attempt.logCovariance.push_back(covariance->data[i]);
    }
    gsl_matrix_free(covariance);
  }
  gsl_vector_free(x);
  gsl_multifit_nlinear_free(w);
  return attempt;
}

}  // namespace

// The fit loops index the solver's results up to this count, so it must equal the length of the
// start vector for the same model.
size_t parameterCount(WormLikeModel model) { return model == WormLikeModel::Extensible ? 3 : 2; }

WormLikeFit fitWormLikeChain(const std::vector<ForceExtensionPoint>& points, WormLikeModel model, double kT,
                             double sigma) {
  // Failures come back as status codes; GSL's default handler would abort the process.
  gsl_error_handler_t* previousHandler = gsl_set_error_handler_off();
  WormLikeFit fit;
  Problem problem{{}, kT, 1.0, model == WormLikeModel::Extensible};
  double zmax = 0, fmax = 0;
  for (const auto& point : points) {
    // Written as a negation so that a NaN force is dropped too.
    if (!(point.force > 0)) continue;
    problem.points.push_back(point);
    zmax = std::max(zmax, std::abs(point.extension));
    fmax = std::max(fmax, point.force);
  }
  const size_t p = parameterCount(model);
  fit.points = problem.points.size();
  // At least one degree of freedom must remain, since the reduced chi-square divides by it: with
  // three parameters, three points are refused and four leave dof = 1.
  if (fit.points <= p) {
    fit.status = WormLikeFit::TooFewPoints;
    fit.message = "too few points: " + std::to_string(fit.points) + " with a positive force, and the law has " +
                  std::to_string(p) + " parameters; at least " + std::to_string(p + 1) + " are needed";
    gsl_set_error_handler(previousHandler);
    return fit;
  }
  if (!(zmax > 0) || !(kT > 0) || !std::isfinite(kT)) {
    fit.status = WormLikeFit::NoConvergence;
    fit.message = !(zmax > 0) ? "every extension is zero: the points show no stretching to fit"
                              : "the thermal energy kT is not a positive number";
    gsl_set_error_handler(previousHandler);
    return fit;
  }
  // Either choice is positive here and makes the residuals dimensionless.
  problem.scale = sigma > 0 ? sigma : zmax;
  fit.dof = fit.points - p;

  const WormLikeChain start = startValues(problem);
  Attempt best;
  if (model == WormLikeModel::Inextensible) {
    best = solve(problem, {std::log(start.persistenceLength), std::log(start.contourLength)});
  } else {
    // The stretch modulus has no cheap estimate: try moduli from the largest force up and keep the best fit.
    for (double factor : {1e1, 1e2, 1e3, 1e4}) {
      Attempt attempt =
          solve(problem, {std::log(start.persistenceLength), std::log(start.contourLength), std::log(fmax * factor)});
      // Each attempt starts from the same Lp and Lc, so only the starting modulus differs between
      // them.
      if (attempt.converged && attempt.chiSquare < best.chiSquare) best = attempt;
    }
  }
  if (!best.converged) {
    fit.status = WormLikeFit::NoConvergence;
    fit.message = "the fit did not converge";
    gsl_set_error_handler(previousHandler);
    return fit;
  }

  fit.iterations = best.iterations;
  const double scale2 = problem.scale * problem.scale;
  // The solver's sum is in units of scale squared. Without sigma, zmax = 100 and a sum of 0.0004
  // give chiSquare = 0.0004 * 10000 = 4, and over four points an rms residual of 1.
  fit.chiSquare = sigma > 0 ? best.chiSquare : best.chiSquare * scale2;
  fit.reducedChiSquare = fit.chiSquare / static_cast<double>(fit.dof);
  fit.rmsResidual = std::sqrt(best.chiSquare * scale2 / static_cast<double>(fit.points));
  // Without a given sigma the scatter of the residuals estimates it.
  const double covarianceScale = sigma > 0 ? 1.0 : best.chiSquare / static_cast<double>(fit.dof);
  // The diagonal of the p x p covariance sits at i * p + i, which is 0, 4 and 8 for three
  // parameters.
  for (size_t i = 0; i < p; ++i) {
    const double value = std::exp(best.logValue[i]);
    fit.value.push_back(value);
    // Through the logarithm: sigma(v) = v sigma(ln v).
    fit.error.push_back(value * std::sqrt(best.logCovariance[i * p + i] * covarianceScale));
  }
  // Exponentiating a large logarithm can overflow, and a negative variance gives NaN under the
  // root.
  bool finite = true;
  for (size_t i = 0; i < p; ++i) finite = finite && std::isfinite(fit.value[i]) && std::isfinite(fit.error[i]);
  if (!finite) {
    fit.status = WormLikeFit::NoConvergence;
    fit.message = "the fit gave no finite parameters and errors";
    fit.value.clear();
    fit.error.clear();
  } else if (fit.value[1] > 1e4 * zmax) {
    // Far below the contour length the law is linear, F = 3 kT z / (2 Lp Lc): only the product is measured.
    fit.status = WormLikeFit::NoConvergence;
    // With a largest extension of 500, a fitted Lc above 5000000 ends here.
    fit.message = "the points show no approach to a contour length (the largest extension is " + formatG(zmax) +
                  ", the fit drives Lc to " + formatG(fit.value[1]) +
                  "): they stay in the linear regime, where only Lp x Lc is determined; pull further";
    fit.value.clear();
    fit.error.clear();
  } else if (model == WormLikeModel::Extensible) {
    // Stretching by F / K0 below a millionth of the contour length leaves no trace in six-digit data.
    const double K0 = fit.value[2];
    // A largest force of 10 with K0 = 2e7 stretches by 5e-7 and is refused; so is a standard error
    // as large as K0 itself.
    if (fmax / K0 < 1e-6 || !(fit.error[2] < K0)) {
      fit.status = WormLikeFit::NoConvergence;
      fit.message = "the points determine no stretch modulus (the fit drives it to " + formatG(K0) +
                    "): the chain stretches as an inextensible one; fit the inextensible law instead";
      fit.value.clear();
      fit.error.clear();
    } else {
      fit.status = WormLikeFit::Ok;
    }
  } else {
    fit.status = WormLikeFit::Ok;
  }
  gsl_set_error_handler(previousHandler);
  return fit;
}
