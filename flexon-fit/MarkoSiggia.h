// The Marko-Siggia worm-like-chain law and its extensible form, written as extension against force.
//
// Inextensible: F = (kT / Lp) (1 / (4 (1 - z/Lc)^2) - 1/4 + z/Lc); extensible (stretch modulus K0): the same with
// z/Lc replaced by z/Lc - F/K0. A diagram run controls the force and measures the extension, so both laws are
// evaluated as z(F) = Lc (x(F Lp / kT) + F / K0), where x inverts the Marko-Siggia bracket.
#pragma once

// The Marko-Siggia bracket 1 / (4 (1 - x)^2) - 1/4 + x, for x < 1, with the solver's own arithmetic.
double markoSiggia(double x);

// The x < 1 at which the bracket equals phi (any real phi); the bracket rises monotonically on x < 1.
double inverseMarkoSiggia(double phi);

// d x / d phi of inverseMarkoSiggia at the point x it returned.
double inverseMarkoSiggiaSlope(double x);

struct WormLikeChain {
  double persistenceLength;  // Lp, in the length unit of the extension
  double contourLength;      // Lc
  double stretchModulus;     // K0, in the force unit; infinity for the inextensible law
  double kT;                 // thermal energy, in force unit x length unit

  // The extension z at which the chain holds the force.
  double extension(double force) const;
};
