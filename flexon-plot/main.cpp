// flexon-plot: a diagram run as a picture (rests, fitted worm-like chain, the scheme's own law), or with --sol the
// pulled end's extension against time in an animation run; PNG and SVG through gnuplot.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "FitReport.h"
#include "FlexonVersion.h"
#include "Gnuplot.h"
#include "MarkoSiggia.h"
#include "PlotScript.h"
#include "PullRun.h"
#include "WormLikeChainFit.h"

namespace {

// Usage errors exit 2 as in every flexon program; a file that cannot be read exits 1, as in flexon-export.
enum ExitCode {
  Ok = 0,
  Unreadable = 1,
  CommandLine = flexon::kUsageExit,
  Mismatch = 3,
  PlotFailed = 6,
  WriteFailed = 7
};

// The exit code of a code from the fit library: its 2 is an unreadable file.
int inputExit(int code) { return code == 2 ? Unreadable : code; }

int fail(const std::string& message, int code) {
  std::cerr << "flexon-plot: " << visibleText(message) << "\n";
  return code;
}

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string withoutSuffix(const std::string& path, const std::string& suffix) {
  if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
    return path.substr(0, path.size() - suffix.size());
  return path;
}

// The law's curve from zero to the largest force, denser where the chain is soft; for a logarithmic axis evenly
// spread in log force from half the smallest measured force up.
std::vector<std::pair<double, double>> lawCurve(const WormLikeChain& chain, double forceMin, double forceMax,
                                                bool logarithmic) {
  std::vector<std::pair<double, double>> xy;
  const int samples = 400;
  for (int k = 0; k <= samples; ++k) {
    const double s = k / double(samples);
    const double force = logarithmic ? forceMax * std::pow(0.5 * forceMin / forceMax, 1 - s) : forceMax * s * s;
    xy.emplace_back(chain.extension(force), force);
  }
  return xy;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Plots a force-extension diagram (.grm) of flexon-model with the fitted worm-like chain and the\n"
      "scheme's own law, or with --sol the pulled end's extension against time, as PNG and SVG.",
      "flexon-plot"};
  std::vector<std::string> files;
  std::string output, formatName = "both", modelName = "wlc", unitsText = "N,m", statesPath, extensionName = "strain";
  std::string solution;
  bool logForce = false;
  app.add_option("files", files,
                 "[SCHEME] DIAGRAM: the .grm after the scheme that made it (default scheme: the one the name is\n"
                 "stamped after); with --sol only the optional SCHEME")
      ->expected(0, 2);
  app.add_option("-o,--output", output,
                 "base name of the pictures, .png and .svg added (default: the diagram without .grm, or the\n"
                 "solution without .sol and with _extension)");
  app.add_option("--format", formatName, "png, svg or both")
      ->check(CLI::IsMember({"png", "svg", "both"}))
      ->capture_default_str();
  app.add_option("--model", modelName, "fitted curve: wlc, ewlc, or none")
      ->check(CLI::IsMember({"wlc", "ewlc", "none"}))
      ->capture_default_str();
  app.add_option("--units", unitsText, "FORCE,LENGTH units of the scheme, e.g. pN,nm (axis labels and Lp)")
      ->capture_default_str();
  app.add_option("--sta", statesPath, "rest states of the same run (default: the .sta beside the .grm, if any)");
  app.add_option("--extension", extensionName, "strain or grip, as in flexon-fit")
      ->check(CLI::IsMember({"strain", "grip"}))
      ->capture_default_str();
  app.add_flag("--log-force", logForce, "logarithmic force axis, which shows the low-force part of the curve");
  app.add_option("--sol", solution, "plot the pulled end's extension against time from this animation (.sol)");
  app.set_version_flag("--version", std::string("flexon-plot ") + FLEXON_VERSION);
  flexon::useUsageConvention(app, "flexon-plot");
  // CLI11 reads "-o=x" as the value "=x"; like the long form, it names x.
  std::vector<std::string> args(argv + 1, argv + argc);
  for (auto& a : args) {
    if (a == "--") break;
    if (a.rfind("-o=", 0) == 0) a = "--output=" + a.substr(3);
  }
  std::reverse(args.begin(), args.end());  // CLI11 takes a vector of arguments last first
  try {
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    return flexon::usageExit(app, e);
  }

  Units units;
  std::string error;
  if (!parseUnits(unitsText, units, error)) return fail(error, CommandLine);
  PullRun run;
  PlotSpec plot;
  namespace fs = std::filesystem;
  // A missing file is told as missing, before its name is read for a run stamp.
  std::vector<std::string> named = files;
  if (!solution.empty()) named.push_back(solution);
  for (const std::string& file : named) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return fail(file + ": No such file", Unreadable);
  }

  if (!solution.empty()) {
    if (files.size() > 1) return fail("with --sol name at most the scheme", CommandLine);
    const std::string scheme = files.empty() ? schemeOfOutput(solution) : files.front();
    if (scheme.empty()) return fail(solution + ": the name carries no run stamp, so name the scheme too", CommandLine);
    if (const int code = loadScheme(scheme, run, error)) return fail(error, inputExit(code));
    std::vector<std::pair<double, double>> motion;
    std::string warning;
    if (const int code = gripMotion(solution, run, motion, error, warning)) return fail(error, inputExit(code));
    if (!warning.empty()) std::cerr << visibleText(warning) << "\n";
    if (motion.empty()) return fail(solution + ": holds no frame to plot", Unreadable);
    plot.title = "Pulled end of " + fs::path(solution).filename().string();
    plot.xlabel = "time";
    plot.ylabel = "extension of the pulled end along the pull (" + units.length + ")";
    plot.series.push_back({"grip's move along the pull, " + format("%g", run.forceMax) + " " + units.force + " pull",
                           PlotSeries::Line, motion});
    if (run.wormLike) {
      // Where the scheme's law puts a straight chain at rest under the whole pull.
      const WormLikeChain own{run.schemePersistenceLength(units), run.schemeContourLength(),
                              std::numeric_limits<double>::infinity(), run.kT(units)};
      const double rest = own.extension(run.forceMax);
      plot.series.push_back({"scheme's law at rest under the pull: " + format("%.5g", rest) + " " + units.length,
                             PlotSeries::DashedLine,
                             {{motion.front().first, rest}, {motion.back().first, rest}}});
      plot.key = "bottom right";
    }
    if (output.empty()) output = withoutSuffix(solution, ".sol") + "_extension";
  } else {
    if (files.empty()) return fail("name the diagram (.grm) to plot, or --sol with a solution", CommandLine);
    if (files.size() == 2 && files.front().size() > 4 &&
        files.front().compare(files.front().size() - 4, 4, ".grm") == 0)
      return fail(
          "two diagrams given (" + files.front() + ", " + files.back() + "): name one, after its scheme if you like",
          CommandLine);
    const std::string diagram = files.back();
    const std::string scheme = files.size() == 2 ? files.front() : schemeOfOutput(diagram);
    if (scheme.empty())
      return fail(diagram + ": the name carries no run stamp, so name the scheme too: flexon-plot SCHEME DIAGRAM",
                  CommandLine);
    if (const int code = loadPullRun(scheme, diagram, run, error)) return fail(error, inputExit(code));
    for (const auto& warning : namingWarnings(run)) std::cerr << visibleText(warning) << "\n";
    if (const int code = loadRestStatesFor(run, statesPath, error)) return fail(error, inputExit(code));
    const auto extension = extensionName == "grip" ? PullRun::Extension::Grip : PullRun::Extension::Strain;
    if (extension == PullRun::Extension::Grip && run.statesPath.empty())
      return fail("--extension=grip needs the rest states; name them with --sta", Unreadable);
    const auto points = run.points(extension);
    if (points.empty()) return fail(diagram + ": holds no rest to plot", Unreadable);

    const double kT = run.kT(units);
    const std::string& L = units.length;
    double forceTop = 0, forceLow = std::numeric_limits<double>::infinity();
    PlotSeries rests{"rests recorded by flexon-model (" + std::to_string(points.size()) + ")", PlotSeries::Points, {}};
    for (const auto& p : points) {
      rests.xy.emplace_back(p.extension, p.force);
      forceTop = std::max(forceTop, p.force);
      if (p.force > 0) forceLow = std::min(forceLow, p.force);
    }
    if (!std::isfinite(forceLow)) forceLow = forceTop;
    if (modelName != "none") {
      const WormLikeModel model = modelName == "ewlc" ? WormLikeModel::Extensible : WormLikeModel::Inextensible;
      const WormLikeFit fit = fitWormLikeChain(points, model, kT);
      if (fit.status == WormLikeFit::Ok) {
        const double K0 = model == WormLikeModel::Extensible ? fit.value[2] : std::numeric_limits<double>::infinity();
        std::string title = "fit: Lp = " + format("%.5g", fit.value[0]) + " ± " + format("%.2g", fit.error[0]) + " " +
                            L + ", Lc = " + format("%.5g", fit.value[1]) + " ± " + format("%.2g", fit.error[1]) + " " +
                            L;
        if (model == WormLikeModel::Extensible)
          title += ", K0 = " + format("%.4g", K0) + " ± " + format("%.2g", fit.error[2]) + " " + units.force;
        plot.series.push_back(
            {title, PlotSeries::Line, lawCurve({fit.value[0], fit.value[1], K0, kT}, forceLow, forceTop, logForce)});
      } else {
        std::cerr << "warning: no fitted curve: " << visibleText(fit.message) << "\n";
      }
    }
    if (run.wormLike) {
      const WormLikeChain own{run.schemePersistenceLength(units), run.schemeContourLength(),
                              std::numeric_limits<double>::infinity(), kT};
      plot.series.push_back({"scheme's law: Lp = " + format("%.5g", own.persistenceLength) + " " + L +
                                 ", Lc = " + format("%.5g", own.contourLength) + " " + L,
                             PlotSeries::DashedLine, lawCurve(own, forceLow, forceTop, logForce)});
    }
    // The measured points on top of both curves.
    plot.series.push_back(rests);
    plot.title = "Force-extension of " + fs::path(diagram).filename().string();
    plot.xlabel = std::string(extension == PullRun::Extension::Grip ? "grip's move along the pull"
                                                                    : "extension beyond the built length") +
                  " (" + L + ")";
    plot.ylabel = "force (" + units.force + ")";
    plot.logY = logForce;
    if (output.empty()) output = withoutSuffix(diagram, ".grm");
  }

  std::vector<std::pair<PictureFormat, std::string>> pictures;
  if (formatName != "svg") pictures.emplace_back(PictureFormat::Png, output + ".png");
  if (formatName != "png") pictures.emplace_back(PictureFormat::Svg, output + ".svg");
  for (const auto& [pictureFormat, path] : pictures) {
    std::string picture;
    if (!runGnuplot(plotScript(plot, pictureFormat), picture, error)) return fail(error, PlotFailed);
    if (!writeFileWhole(path, picture, error)) return fail(error, WriteFailed);
    std::cout << (isatty(STDOUT_FILENO) ? visibleText(path) : path) << "\n";
    std::cerr << "wrote " << visibleText(path) << "\n";
  }
  return Ok;
}
