// The fit's results as a readable table or as one JSON object.
//
// JSON keys (stable; numbers that do not exist are null): "model" ("wlc" or "ewlc"), "scheme", "diagram",
// "states" (the .sta read, or null), "extension" ("strain" or "grip"), "force_unit", "length_unit", "temperature",
// "kT", "initial_extent", "points_in_file", "points", "dof", per parameter P in Lp, Lc (and K0 for "ewlc"): "P",
// "P_stderr", "P_scheme", "P_rel_diff"; "sigma", "chi_square", "reduced_chi_square", "rms_residual", "iterations". On
// failure: "error", "exit_code". Numbers have 12 significant digits; text outside ASCII is written as \u escapes.
#pragma once

#include <string>

#include "PullRun.h"
#include "WormLikeChainFit.h"

struct FitSummary {
  const PullRun& run;
  const Units& units;
  WormLikeModel model;
  PullRun::Extension extension;
  double sigma;  // 0: estimated from the scatter
  const WormLikeFit& fit;
};

// The scheme's own value of parameter i (Lp, Lc, K0) in the units; not a number when the scheme has none.
double schemeValue(const FitSummary& s, size_t i);

std::string fitTable(const FitSummary& s);
std::string fitJson(const FitSummary& s);
// The failure as one object; a message about the diagram drops its name, which "diagram" holds.
std::string errorJson(const std::string& message, int exitCode, const std::string& diagram);
// Text from the input made safe to show on a terminal: every control character (C0, DEL, C1) becomes a visible
// \xHH, so a file name or a line of a file cannot move the cursor or set the terminal's title.
std::string visibleText(const std::string& text);
