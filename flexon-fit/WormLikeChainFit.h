// Least-squares fit of the worm-like-chain laws to measured (force, extension) points.
//
// The force is taken as exact (the diagram run sets it) and the extension as measured, so the residuals are
// extension residuals. The parameters are fitted as logarithms, which keeps them positive and evenly scaled;
// the standard errors are carried back to the parameters themselves. Start values come from the points alone.
#pragma once

#include <string>
#include <vector>

enum class WormLikeModel { Inextensible, Extensible };

struct ForceExtensionPoint {
  double force;
  double extension;
};

struct WormLikeFit {
  enum Status { Ok, TooFewPoints, NoConvergence };
  Status status = NoConvergence;
  std::string message;  // why the fit gave no result
  // Lp, Lc and, for the extensible law, K0; each with its standard error.
  std::vector<double> value;
  std::vector<double> error;
  size_t points = 0;            // points used: those with a positive force
  size_t dof = 0;               // points - parameters
  double chiSquare = 0;         // sum of squared residuals, each over sigma when sigma is given
  double reducedChiSquare = 0;  // chiSquare / dof
  double rmsResidual = 0;       // root mean square of the extension residuals
  size_t iterations = 0;
};

// Fits the law to the points with thermal energy kT. With sigma > 0 the extensions are taken to have that
// standard error (errors from the covariance as it stands); with sigma = 0 the error is estimated from the
// scatter (covariance scaled by the reduced chi-square). Points with zero or negative force are left out: every
// curve passes through the origin, so they say nothing about the parameters.
WormLikeFit fitWormLikeChain(const std::vector<ForceExtensionPoint>& points, WormLikeModel model, double kT,
                             double sigma = 0.0);

// Number of parameters of the law.
size_t parameterCount(WormLikeModel model);
