// Table and JSON forms of a worm-like-chain fit.
#include "FitReport.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "JsonLine.h"

namespace {

using flexon::jsonLine;
using flexon::JsonObject;

// Turns a finished fit into output: an aligned text table for a reader, or a JSON object for a
// program. Both forms walk the fitted values by index and use that index to pick the name, the
// scheme's own value and the relative difference, so the two agree on what they compare. The index
// order Lp, Lc, K0 is shared by the names, the units and the scheme values, and must change in all
// of them together. Paths pass through the control-character filter on their way into the table,
// while the JSON form hands them to its writer unchanged.
const char* const kNames[] = {"Lp", "Lc", "K0"};

// The pattern must consume exactly one double; text beyond 63 characters is cut off.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Index 2, K0, is a force; the other parameters are lengths.
std::string unitOf(const FitSummary& s, size_t i) { return i == 2 ? s.units.force : s.units.length; }

// A signed fraction of the scheme's value: fitted 55 against scheme 50 gives 0.1. A scheme value
// that is zero, infinite or not a number gives NaN, which the table prints as a dash.
double relativeDifference(double fitted, double scheme) {
  return std::isfinite(scheme) && scheme != 0 ? (fitted - scheme) / scheme : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

// Lp and Lc come back as NaN when the scheme has no worm-like chains or its chains differ in
// temperature or persistence setting.
double schemeValue(const FitSummary& s, size_t i) {
  switch (i) {
    case 0:
      return s.run.schemePersistenceLength(s.units);
    case 1:
      return s.run.schemeContourLength();
    default:
      // The scheme's chains never stretch past their contour length: no finite stretch modulus.
      return s.run.wormLike ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
  }
}

namespace {

// The length of the control character at `i` in UTF-8 text: 1 for C0 and DEL, 2 for C1 (U+0080 to U+009F,
// encoded C2 80 to C2 9F), 0 for any other character.
size_t controlAt(const std::string& text, size_t i) {
  // Without the cast, a signed char would make bytes from 0x80 up negative, and they would pass
  // the test for being below 0x20.
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x20 || c == 0x7f) return 1;
  // The bound keeps a C2 that ends the text from reading past it; such a byte counts as no control
  // character.
  if (c == 0xc2 && i + 1 < text.size()) {
    const unsigned char next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80 && next <= 0x9f) return 2;
  }
  return 0;
}

// The code point of the control character of `length` bytes at `i`.
unsigned controlCode(const std::string& text, size_t i, size_t length) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  // For C2 80 to C2 9F the second byte equals the code point: C2 9B is U+009B.
  return length == 1 ? c : static_cast<unsigned char>(text[i + 1]);
}

}  // namespace

std::string visibleText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (const size_t length = controlAt(text, i)) {
      char shown[8];
      std::snprintf(shown, sizeof shown, "\\x%02X", controlCode(text, i, length));
      out += shown;
      i += length;
    } else {
      // Copying one byte at a time keeps longer UTF-8 characters whole, since their continuation
      // bytes, 0x80 to 0xBF, never match a control character's first byte.
      out += text[i++];
    }
  }
  return out;
}

std::string fitJson(const FitSummary& s) {
  JsonObject j;
  j["model"] = s.model == WormLikeModel::Extensible ? "ewlc" : "wlc";
  j["scheme"] = s.run.schemePath;
  j["diagram"] = s.run.diagramPath;
  j["states"] = s.run.statesPath.empty() ? JsonObject() : JsonObject(s.run.statesPath);
  j["extension"] = s.extension == PullRun::Extension::Grip ? "grip" : "strain";
  j["force_unit"] = s.units.force;
  j["length_unit"] = s.units.length;
  j["temperature"] = s.run.temperature;
  j["kT"] = s.run.kT(s.units);
  j["initial_extent"] = s.run.initialExtent;
  j["points_in_file"] = s.run.rests.size();
  j["points"] = s.fit.points;
  j["dof"] = s.fit.dof;
  for (size_t i = 0; i < s.fit.value.size(); ++i) {
    const std::string n = kNames[i];
    const double scheme = schemeValue(s, i);
    j[n] = s.fit.value[i];
    j[n + "_stderr"] = s.fit.error[i];
    j[n + "_scheme"] = scheme;
    j[n + "_rel_diff"] = relativeDifference(s.fit.value[i], scheme);
  }
  j["sigma"] = s.sigma > 0 ? JsonObject(s.sigma) : JsonObject();
  j["chi_square"] = s.fit.chiSquare;
  j["reduced_chi_square"] = s.fit.reducedChiSquare;
  j["rms_residual"] = s.fit.rmsResidual;
  j["iterations"] = s.fit.iterations;
  return jsonLine(j);
}

std::string errorJson(const std::string& message, int exitCode, const std::string& diagram) {
  // The diagram has a key of its own, so the message says only what is wrong with it.
  const std::string prefix = diagram + ": ";
  // Only a leading name followed by a colon and a space is dropped: "a.grm: is not a regular file"
  // loses it, but "a.grm:3: a line of more than" keeps it along with the line number.
  const std::string what =
      !diagram.empty() && message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size()) : message;
  JsonObject j;
  j["error"] = what;
  j["exit_code"] = exitCode;
  j["diagram"] = diagram.empty() ? JsonObject() : JsonObject(diagram);
  return jsonLine(j);
}

std::string fitTable(const FitSummary& s) {
  std::ostringstream t;
  const std::string& L = s.units.length;
  t << "Worm-like chain fit, "
    << (s.model == WormLikeModel::Extensible ? "extensible Marko-Siggia law (Lp, Lc, K0)"
                                             : "inextensible Marko-Siggia law (Lp, Lc)")
    << "\n";
  t << "diagram      " << visibleText(s.run.diagramPath) << "\n";
  t << "scheme       " << visibleText(s.run.schemePath) << ", T = " << format("%g", s.run.temperature)
    << " K, kT = " << format("%g", s.run.kT(s.units)) << " " << s.units.force << " " << L << "\n";
  t << "rest states  "
    << (s.run.statesPath.empty() ? "none" : visibleText(s.run.statesPath) + ", matching scheme and diagram") << "\n";
  if (s.extension == PullRun::Extension::Grip)
    t << "extension    the grip's move along the pull, from the rest states\n";
  else
    t << "extension    strain x " << format("%g", s.run.initialExtent) << " " << L
      << " (the built extent along the pull)\n";
  t << "points       " << s.fit.points << " of " << s.run.rests.size() << " rests (zero force left out), " << s.fit.dof
    << " degrees of freedom\n\n";
  // The columns add up to 70 characters with the line break, so the buffer leaves room for wider
  // entries.
  char line[160];
  std::snprintf(line, sizeof line, "%-12s %14s %14s %14s %11s\n", "parameter", "fitted", "std. error", "scheme",
                "rel. diff");
  t << line;
  for (size_t i = 0; i < s.fit.value.size(); ++i) {
    const double scheme = schemeValue(s, i);
    const double rel = relativeDifference(s.fit.value[i], scheme);
    const std::string name = std::string(kNames[i]) + " [" + unitOf(s, i) + "]";
    // The strings made by format live until this whole call ends, so their c_str pointers stay
    // valid while it prints. An infinite scheme K0 shows as inf, with a dash for its difference.
    std::snprintf(line, sizeof line, "%-12s %14.7g %14.3g %14s %11s\n", name.c_str(), s.fit.value[i], s.fit.error[i],
                  std::isnan(scheme) ? "-" : format("%.7g", scheme).c_str(),
                  std::isfinite(rel) ? format("%+.2e", rel).c_str() : "-");
    t << line;
  }
  t << "\n";
  // With a given sigma the reduced chi-square has no unit; without one it is a squared length,
  // hence the unit printed below.
  if (s.sigma > 0) {
    t << "reduced chi-square  " << format("%.4g", s.fit.reducedChiSquare)
      << " (extension error sigma = " << format("%g", s.sigma) << " " << L << ")\n";
  } else {
    t << "reduced chi-square  " << format("%.4g", s.fit.reducedChiSquare) << " " << L
      << "^2 (residuals in extension; errors estimated from their scatter)\n";
  }
  t << "rms residual        " << format("%.4g", s.fit.rmsResidual) << " " << L << "\n";
  return t.str();
}
