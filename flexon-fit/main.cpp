// flexon-fit: worm-like-chain fit of a diagram run, beside the scheme's own persistence and contour lengths.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "FitReport.h"
#include "FlexonVersion.h"
#include "PullRun.h"
#include "WormLikeChainFit.h"

namespace {

// Usage errors exit 2 as in every flexon program; a file that cannot be read exits 1, as in flexon-export.
enum ExitCode {
  Ok = 0,
  Unreadable = 1,
  // This is 2, the number the fit library uses for an unreadable file, so library codes must pass
  // through inputExit before they become exit codes.
  CommandLine = flexon::kUsageExit,
  Mismatch = 3,
  TooFewPoints = 4,
  NoConvergence = 5
};

// The exit code of a code from the fit library: its 2 is an unreadable file.
int inputExit(int code) { return code == 2 ? Unreadable : code; }

// The diagram named on the command line, for the JSON form of a failure.
std::string diagramArgument;

// The message goes to standard error in both modes, and the JSON form is added on standard output.
// Returning the code lets a caller report and leave in one statement.
int fail(bool json, const std::string& message, int code) {
  std::cerr << "flexon-fit: " << visibleText(message) << "\n";
  if (json) std::cout << errorJson(message, code, diagramArgument);
  return code;
}

}  // namespace

// Checks run from cheap to costly: options, units, file names, existence, loading, then the fit.
// The first failure ends the program, and the report is printed only once the fit is Ok.
int main(int argc, char** argv) {
  CLI::App app{
      "Fits the worm-like-chain law to a force-extension diagram (.grm) of flexon-model and sets the fitted\n"
      "persistence and contour lengths beside the scheme's own.",
      "flexon-fit"};
  std::vector<std::string> files;
  std::string modelName = "wlc";
  std::string unitsText = "N,m";
  // Zero means that no sigma was given; the option's check refuses 0, so it cannot come from the
  // command line.
  double sigma = 0;
  bool json = false;
  std::string statesPath;
  std::string extensionName = "strain";
  app.add_option("files", files,
                 "[SCHEME] DIAGRAM: the .grm, after the scheme that made it; without the scheme, the one the\n"
                 "diagram's name is stamped after")
      ->required()
      ->expected(1, 2);
  app.add_option("--model", modelName, "wlc: inextensible Marko-Siggia (Lp, Lc); ewlc: extensible (Lp, Lc, K0)")
      ->check(CLI::IsMember({"wlc", "ewlc"}))
      ->capture_default_str();
  app.add_option("--units", unitsText,
                 "FORCE,LENGTH units of the scheme, e.g. pN,nm: Lp is then the persistance-length setting over\n"
                 "the energy unit (1e-21 J for pN nm)")
      ->capture_default_str();
  app.add_option("--sigma", sigma, "standard error of every extension; by default estimated from the scatter")
      ->check(CLI::Validator(
          [](std::string& value) {
            // CLI11's own bound would print the smallest double in full.
            char* end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            // An empty string tells CLI11 that the value is accepted. The whole word must be
            // consumed, so "0.5nm" is refused because parsing stops at the n.
            return !value.empty() && *end == '\0' && v > 0.0 && std::isfinite(v) ? std::string()
                                                                                 : "must be a positive number";
          },
          "SIGMA>0"));
  app.add_option("--sta", statesPath,
                 "rest states of the same run, checked against the scheme and the diagram (default: the .sta\n"
                 "beside the .grm, when there is one)");
  app.add_option("--extension", extensionName,
                 "strain: strain x the built extent along the pull; grip: the grip's move along the pull, from\n"
                 "the rest states")
      ->check(CLI::IsMember({"strain", "grip"}))
      ->capture_default_str();
  app.add_flag("--json", json, "print one JSON object instead of the table");
  app.set_version_flag("--version", std::string("flexon-fit ") + FLEXON_VERSION);
  // Must come before the parse, since usageExit prints through the failure message set here.
  flexon::useUsageConvention(app, "flexon-fit");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also reports --help and --version by exception; usageExit turns those into 0 and real
    // errors into 2.
    return flexon::usageExit(app, e);
  }

  // Set before the first call of fail, which puts it into the JSON error.
  diagramArgument = files.back();
  Units units;
  std::string error;
  if (!parseUnits(unitsText, units, error)) return fail(json, error, CommandLine);
  // Only the first of two names is tested, because it stands in the scheme's place: "a.grm b.grm"
  // is refused.
  if (files.size() == 2 && files.front().size() > 4 && files.front().compare(files.front().size() - 4, 4, ".grm") == 0)
    return fail(
        json,
        "two diagrams given (" + files.front() + ", " + files.back() + "): name one, after its scheme if you like",
        CommandLine);
  const std::string diagram = files.back();
  for (const std::string& file : files) {
    // The error_code overload does not throw, so a failed lookup also ends in the message below.
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return fail(json, file + ": No such file", Unreadable);
  }
  std::string scheme = files.size() == 2 ? files.front() : schemeOfOutput(diagram);
  if (scheme.empty())
    return fail(json, diagram + ": the name carries no run stamp, so name the scheme too: flexon-fit SCHEME DIAGRAM",
                CommandLine);

  PullRun run;
  if (const int code = loadPullRun(scheme, diagram, run, error)) return fail(json, error, inputExit(code));
  // Warnings go to standard error, which keeps the JSON on standard output parseable.
  for (const auto& warning : namingWarnings(run)) std::cerr << visibleText(warning) << "\n";
  // The run must be loaded first, as the rest states are checked against it.
  if (const int code = loadRestStatesFor(run, statesPath, error)) return fail(json, error, inputExit(code));
  const auto extension = extensionName == "grip" ? PullRun::Extension::Grip : PullRun::Extension::Strain;
  // Rest states are optional for strain but required for grip, so an empty path is an error only
  // here.
  if (extension == PullRun::Extension::Grip && run.statesPath.empty())
    return fail(json, "--extension=grip needs the rest states: no " + statesBeside(diagram) + "; name one with --sta",
                Unreadable);

  const WormLikeModel model = modelName == "ewlc" ? WormLikeModel::Extensible : WormLikeModel::Inextensible;
  const WormLikeFit fit = fitWormLikeChain(run.points(extension), model, run.kT(units), sigma);
  // The unqualified TooFewPoints is exit code 4, while the fit's own status of that name has the
  // value 1; the two must not be interchanged.
  if (fit.status == WormLikeFit::TooFewPoints) return fail(json, diagram + ": " + fit.message, TooFewPoints);
  if (fit.status != WormLikeFit::Ok) return fail(json, diagram + ": " + fit.message, NoConvergence);

  const FitSummary summary{run, units, model, extension, sigma, fit};
  std::cout << (json ? fitJson(summary) : fitTable(summary));
  return Ok;
}
