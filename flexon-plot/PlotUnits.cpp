// Units of a plot: given, physical from the worm-like law, or reduced.
#include "PlotUnits.h"

#include <cmath>
#include <pugixml.hpp>

#include "Constraints/WormLikeChainForce.h"

namespace {

// kB T / P within rounding of 1: the scheme format's reduced units (T = 300, P = 4.1419464e-21).
constexpr double kReducedTolerance = 1e-6;

}  // namespace

std::string PlotUnits::force() const { return reduced ? "(reduced units)" : "(" + units.force + ")"; }

std::string PlotUnits::length() const { return reduced ? "(reduced units)" : "(" + units.length + ")"; }

std::string PlotUnits::stress(int lengthPower) const {
  if (reduced) return "(reduced units)";
  if (lengthPower <= 0) return force();
  return "(" + units.force + "/" + units.length + (lengthPower == 2 ? "²" : lengthPower == 3 ? "³" : "") + ")";
}

std::string PlotUnits::withLength(const std::string& value) const {
  return reduced ? value : value + " " + units.length;
}

std::string PlotUnits::withForce(const std::string& value) const { return reduced ? value : value + " " + units.force; }

bool pickUnits(const std::string& given, const SchemeLaw& law, PlotUnits& units, std::string& error) {
  units = PlotUnits{};
  if (!given.empty()) return parseUnits(given, units.units, error);
  const double f0 = WormLikeChainLaw::kB * law.temperature / law.persistance;
  if (law.wormLike && std::isfinite(f0) && std::abs(f0 - 1) > kReducedTolerance) return true;  // N and m
  units.reduced = true;
  units.units.force = units.units.length = "reduced units";
  // kB T is the unit of energy, so kT = 1; without a temperature any positive unit serves.
  const double kT = WormLikeChainLaw::kB * law.temperature;
  units.units.energy = kT > 0 && std::isfinite(kT) ? kT : 1.0;
  return true;
}

SchemeLaw lawOf(const PullRun& run) { return {run.wormLike, run.temperature, run.persistanceSetting}; }

bool readSchemeLaw(const std::string& schemePath, SchemeLaw& law) {
  law = SchemeLaw{};
  pugi::xml_document doc;
  if (!doc.load_file(schemePath.c_str())) return false;
  // The reader's own reading: the first <settings> of the root, the first element of each setting.
  const pugi::xml_node settings = doc.child("data").child("settings");
  law.wormLike = settings.child("worm-like").text().as_bool(false);
  if (auto t = settings.child("absolute-temperature")) law.temperature = t.text().as_double(0.0);
  if (auto p = settings.child("persistance-length")) law.persistance = p.text().as_double(0.0);
  return true;
}
