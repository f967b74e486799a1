// The units a plot is labelled in: those given with --units, or what the scheme itself implies.
//
// The solver has no unit system of its own. Only the worm-like chain's force scale kB T / P ties the numbers to
// one, with kB in J/K: metres then give newtons. A scheme whose chains have kB T / P = 1 (the documented
// choice for reduced units) or that has no worm-like chain at all is in reduced units, with kB T as the unit of
// energy, so that kT = 1 and a fitted persistence length is 1 / (kB T / P) lengths.
#pragma once

#include <string>

#include "PullRun.h"

struct PlotUnits {
  Units units;           // names and the energy unit, as the fit library takes them
  bool reduced = false;  // no physical unit: labels say "reduced units"

  // "(pN)" or "(reduced units)" for an axis label of a force, a length, or a force per length^power.
  std::string force() const;
  std::string length() const;
  std::string stress(int lengthPower) const;
  // A value with its length or force unit after it, or bare in reduced units.
  std::string withLength(const std::string& value) const;
  std::string withForce(const std::string& value) const;
};

// The worm-like law that decides the units: whether the scheme has chains, their temperature (K) and
// persistance-length setting.
struct SchemeLaw {
  bool wormLike = false;
  double temperature = 300;
  double persistance = 1e-23;
};

// The units given as "FORCE,LENGTH" (false with a message for unknown names), or with an empty text the ones the
// law implies.
bool pickUnits(const std::string& given, const SchemeLaw& law, PlotUnits& units, std::string& error);

// The law of a diagram run's chains.
SchemeLaw lawOf(const PullRun& run);

// The law as the scheme's <settings> give it (the builder's defaults where they say nothing), read without
// building the network; false when the file is no XML scheme.
bool readSchemeLaw(const std::string& schemePath, SchemeLaw& law);
