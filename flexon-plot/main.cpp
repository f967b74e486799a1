// flexon-plot: a diagram run as a picture (rests, fitted worm-like chain with its residuals, the scheme's own law),
// several diagrams overlaid, with --sol the pulled end's extension against time in an animation run, or with
// --shear the stress-strain curve or differential modulus of a box run; PNG and SVG through gnuplot.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "BoxFile.h"
#include "CommandLine.h"
#include "Csv.h"
#include "FitReport.h"
#include "FlexonVersion.h"
#include "Gnuplot.h"
#include "MarkoSiggia.h"
#include "PlotScript.h"
#include "PlotUnits.h"
#include "PullRun.h"
#include "StressTable.h"
#include "SweepDir.h"
#include "WormLikeChainFit.h"

namespace {

namespace fs = std::filesystem;

// Usage errors exit 2 as in every flexon program; a file that cannot be read exits 1, as in flexon-export.
enum ExitCode {
  Ok = 0,
  // Also the code for a file that reads well but holds nothing to plot, such as a stress table
  // without rows.
  Unreadable = 1,
  CommandLine = flexon::kUsageExit,
  Mismatch = 3,
  PlotFailed = 6,
  WriteFailed = 7
};

// The exit code of a code from the fit library: its 2 is an unreadable file.
int inputExit(int code) { return code == 2 ? Unreadable : code; }

// Returns the code it is given, so a caller reports and leaves in one statement. The whole message
// goes through visibleText here, so callers put file names into it as they are.
int fail(const std::string& message, int code) {
  std::cerr << "flexon-plot: " << visibleText(message) << "\n";
  return code;
}

// The pattern must hold exactly one conversion for a double; a result past 63 characters is cut.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// The comparison is strict: a file named just ".grm" does not count as having the suffix, so
// withoutSuffix never returns an empty name for a non-empty path.
bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A path without the suffix comes back unchanged, so calls can be nested to strip whichever of two
// suffixes is there.
std::string withoutSuffix(const std::string& path, const std::string& suffix) {
  return endsWith(path, suffix) ? path.substr(0, path.size() - suffix.size()) : path;
}

// The law's curve from zero to the largest force, denser where the chain is soft; for a logarithmic axis evenly
// spread in log force from half the smallest measured force up.
std::vector<std::pair<double, double>> lawCurve(const WormLikeChain& chain, double forceMin, double forceMax,
                                                bool logarithmic) {
  // The law gives extension as a function of force, so the force is stepped and the pairs are
  // stored as (extension, force), x first.
  std::vector<std::pair<double, double>> xy;
  const int samples = 400;
  for (int k = 0; k <= samples; ++k) {
    const double s = k / double(samples);
    // With forceMin 4 and forceMax 8 the logarithmic branch runs from 8 * 0.25 = 2 at s = 0
    // through 4 at s = 0.5 to 8 at s = 1. The other branch squares s, which puts half of the steps
    // into the lowest quarter of the forces.
    const double force = logarithmic ? forceMax * std::pow(0.5 * forceMin / forceMax, 1 - s) : forceMax * s * s;
    xy.emplace_back(chain.extension(force), force);
  }
  return xy;
}

// One diagram of the command line and the scheme it is read after.
struct DiagramArgument {
  std::string scheme, diagram;
};

// The diagrams named: [SCHEME] DIAGRAM as before, or any number of .grm files, each after the scheme named last
// before it (or, with none, the one its name is stamped after). False with a usage message.
bool diagramArguments(const std::vector<std::string>& files, std::vector<DiagramArgument>& out, std::string& error) {
  out.clear();
  // Two files are ambiguous: "a.xml b.grm" is a scheme with its diagram, "a.grm b.grm" an overlay
  // of two. Only when both end in .grm does the list take the overlay branch.
  const bool pairOfDiagrams = files.size() == 2 && endsWith(files[0], ".grm") && endsWith(files[1], ".grm");
  if (files.size() <= 2 && !pairOfDiagrams) {
    // A single file is taken as the diagram whatever its suffix. back() needs at least one file,
    // which main checks before the call.
    out.push_back({files.size() == 2 ? files.front() : schemeOfOutput(files.back()), files.back()});
  } else {
    // The scheme stays in force until another is named: "s1 a.grm b.grm s2 c.grm" gives (s1,
    // a.grm), (s1, b.grm) and (s2, c.grm).
    std::string scheme;
    for (size_t i = 0; i < files.size(); ++i) {
      if (!endsWith(files[i], ".grm")) {
        scheme = files[i];
        // A file without .grm must have a diagram right after it. This also stops a diagram with a
        // mistyped suffix from passing silently as a scheme.
        if (i + 1 == files.size() || !endsWith(files[i + 1], ".grm")) {
          error = files[i] + " is followed by no diagram: name each scheme right before its .grm files";
          return false;
        }
        continue;
      }
      out.push_back({scheme.empty() ? schemeOfOutput(files[i]) : scheme, files[i]});
    }
  }
  for (const auto& d : out)
    if (d.scheme.empty()) {
      // The scheme can be empty here only when none was named and schemeOfOutput found none from
      // the diagram's name.
      error = d.diagram + ": the name carries no run stamp, so name the scheme too: flexon-plot SCHEME DIAGRAM";
      return false;
    }
  return true;
}

// The legend of a curve: a sweep point's parameters (params.csv beside its scheme), else the scheme's file name.
std::string legendOf(const std::string& scheme) {
  const fs::path params = fs::path(scheme).parent_path() / "params.csv";
  std::error_code ec;
  // The overloads with an error code do not throw. If file_size fails it returns the largest value
  // of its type, which also fails the size test, so the legend falls back to the file name.
  if (fs::is_regular_file(params, ec) && fs::file_size(params, ec) < 65536) {
    sweep::CsvTable table;
    std::string error;
    // Only a table of exactly one row describes one sweep point; with several rows there is no
    // telling which one belongs to this scheme.
    if (sweep::parseCsv(sweep::readText(params), table, error) && table.rows.size() == 1) {
      std::string text;
      // Pairs each column with its value: columns kT and n with the row 1, 20 read "kT=1, n=20".
      // The row must be as long as the header.
      for (size_t i = 0; i < table.header.size(); ++i)
        text += (i ? ", " : "") + table.header[i] + "=" + table.rows[0][i];
      if (!text.empty()) return text;
    }
  }
  return fs::path(scheme).filename().string();
}

// The options as given. An empty text means the option was not used, and the other initial values
// are the defaults that --help shows. The plot functions take it as const, so a derived output
// name goes through a separate argument.
struct Request {
  std::vector<std::string> files, labels;
  std::string output, formatName = "both", modelName = "wlc", unitsText, statesPath, extensionName = "strain";
  std::string solution, stressTable, title;
  bool logForce = false, modulus = false;
};

// One diagram: rests, the fitted curve with its residuals below, and the scheme's own law.
int diagramPlot(const Request& q, const DiagramArgument& argument, PlotSpec& plot, std::string& output) {
  std::string error;
  PullRun run;
  // The run comes first because the law it holds decides the units, and the units in turn decide
  // kT and every label. A code other than 0 is a failure; inputExit keeps 2 free for usage errors.
  if (const int code = loadPullRun(argument.scheme, argument.diagram, run, error)) return fail(error, inputExit(code));
  for (const auto& warning : namingWarnings(run)) std::cerr << visibleText(warning) << "\n";
  PlotUnits units;
  if (!pickUnits(q.unitsText, lawOf(run), units, error)) return fail(error, CommandLine);
  if (const int code = loadRestStatesFor(run, q.statesPath, error)) return fail(error, inputExit(code));
  const auto extension = q.extensionName == "grip" ? PullRun::Extension::Grip : PullRun::Extension::Strain;
  // An empty statesPath after the load means that no rest states were found. The strain is plotted
  // without them, the grip's move is not.
  if (extension == PullRun::Extension::Grip && run.statesPath.empty())
    return fail("--extension=grip needs the rest states; name them with --sta", Unreadable);
  const auto points = run.points(extension);
  if (points.empty()) return fail(argument.diagram + ": holds no rest to plot", Unreadable);

  // The same kT goes into the fit, the fitted curve and the scheme's own law, so that their
  // persistence lengths can be compared.
  const double kT = run.kT(units.units);
  double forceTop = 0, forceLow = std::numeric_limits<double>::infinity();
  PlotSeries rests{
      q.labels.empty() ? "rests recorded by flexon-model (" + std::to_string(points.size()) + ")" : q.labels.front(),
      PlotSeries::Points,
      {}};
  for (const auto& p : points) {
    rests.xy.emplace_back(p.extension, p.force);
    forceTop = std::max(forceTop, p.force);
    // Rests at zero force must not lower the bound: the logarithmic curve starts at half of it,
    // and zero has no logarithm.
    if (p.force > 0) forceLow = std::min(forceLow, p.force);
  }
  // With no force above zero the bound is still infinite, so it takes the top force instead.
  if (!std::isfinite(forceLow)) forceLow = forceTop;
  if (q.modelName != "none") {
    const WormLikeModel model = q.modelName == "ewlc" ? WormLikeModel::Extensible : WormLikeModel::Inextensible;
    const WormLikeFit fit = fitWormLikeChain(points, model, kT);
    if (fit.status == WormLikeFit::Ok) {
      // An infinite stretch modulus stands for the inextensible chain, so one WormLikeChain serves
      // both models. The third fitted value is read for the extensible model only.
      const double K0 = model == WormLikeModel::Extensible ? fit.value[2] : std::numeric_limits<double>::infinity();
      // The unit is added after value and error together, giving for example "Lp = 53.2 ± 0.41
      // nm"; the error keeps two digits.
      std::string title =
          "fit: Lp = " + units.withLength(format("%.5g", fit.value[0]) + " ± " + format("%.2g", fit.error[0])) +
          ", Lc = " + units.withLength(format("%.5g", fit.value[1]) + " ± " + format("%.2g", fit.error[1]));
      if (model == WormLikeModel::Extensible)
        title += ", K0 = " + units.withForce(format("%.4g", K0) + " ± " + format("%.2g", fit.error[2]));
      const WormLikeChain fitted{fit.value[0], fit.value[1], K0, kT};
      plot.series.push_back({title, PlotSeries::Line, lawCurve(fitted, forceLow, forceTop, q.logForce)});
      // The fit's residuals are in extension, the force being what the run set; zero-force rests are not fitted.
      PlotSeries residuals{"data - fit", PlotSeries::Points, {}};
      // The x value is the measured extension, as in the main panel, so each residual stands right
      // below its rest. It is positive where the chain is longer than the fit predicts.
      for (const auto& p : points)
        if (p.force > 0) residuals.xy.emplace_back(p.extension, p.extension - fitted.extension(p.force));
      // A non-empty residuals list is what makes plotScript add the lower panel; without a fit the
      // picture has one panel.
      plot.residuals.push_back(residuals);
      plot.residualLabel = "data - fit " + units.length();
    } else {
      // A failed fit does not end the program: the rests, and the scheme's law if it has one, are
      // still drawn.
      std::cerr << "warning: no fitted curve: " << visibleText(fit.message) << "\n";
    }
  }
  // Drawn whatever --model says, so "none" leaves out the fit but not this curve.
  if (run.wormLike) {
    const WormLikeChain own{run.schemePersistenceLength(units.units), run.schemeContourLength(),
                            std::numeric_limits<double>::infinity(), kT};
    plot.series.push_back({"scheme's law: Lp = " + units.withLength(format("%.5g", own.persistenceLength)) +
                               ", Lc = " + units.withLength(format("%.5g", own.contourLength)),
                           PlotSeries::DashedLine, lawCurve(own, forceLow, forceTop, q.logForce)});
  }
  // The measured points on top of both curves.
  plot.series.push_back(rests);
  plot.title = "Force-extension of " + fs::path(argument.diagram).filename().string();
  plot.xlabel = std::string(extension == PullRun::Extension::Grip ? "grip's move along the pull"
                                                                  : "extension beyond the built length") +
                " " + units.length();
  plot.ylabel = "force " + units.force();
  plot.logY = q.logForce;
  // Without -o the picture is named after the diagram: "run.grm" gives "run", to which main adds
  // .png and .svg.
  if (output.empty()) output = withoutSuffix(argument.diagram, ".grm");
  return Ok;
}

// Several diagrams: each one's rests as a curve of its own, in the units of the first.
int overlayPlot(const Request& q, const std::vector<DiagramArgument>& arguments, PlotSpec& plot) {
  // Labels are matched to diagrams by position, so a partial set could not be assigned and is
  // refused before any file is loaded.
  if (!q.labels.empty() && q.labels.size() != arguments.size())
    return fail(std::to_string(arguments.size()) + " diagrams but " + std::to_string(q.labels.size()) +
                    " --label: give one a diagram, or none",
                CommandLine);
  if (!q.statesPath.empty()) return fail("--sta names the rest states of one diagram, not of several", CommandLine);
  const auto extension = q.extensionName == "grip" ? PullRun::Extension::Grip : PullRun::Extension::Strain;
  std::vector<std::string> legends;
  PlotUnits units;
  std::string error;
  for (size_t i = 0; i < arguments.size(); ++i) {
    PullRun run;
    if (const int code = loadPullRun(arguments[i].scheme, arguments[i].diagram, run, error))
      return fail(error, inputExit(code));
    for (const auto& warning : namingWarnings(run)) std::cerr << visibleText(warning) << "\n";
    PlotUnits own;
    // Units are worked out for each run although only the first run's label the axes; the others
    // serve to notice a mismatch.
    if (!pickUnits(q.unitsText, lawOf(run), own, error)) return fail(error, CommandLine);
    // Only the reduced flag is compared. With --units every run gets the same units and the flag
    // stays false, so the warning appears only for units implied by the schemes.
    if (i == 0)
      units = own;
    else if (own.reduced != units.reduced)
      std::cerr << "warning: " << visibleText(arguments[i].scheme) << " implies other units than "
                << visibleText(arguments[0].scheme) << "; the axes are labelled in the first's; give --units\n";
    if (extension == PullRun::Extension::Grip) {
      // The empty path stands for no --sta, which was refused above for an overlay, so each run
      // has to come with its own states.
      if (const int code = loadRestStatesFor(run, "", error)) return fail(error, inputExit(code));
      if (run.statesPath.empty())
        return fail("--extension=grip needs the rest states beside " + arguments[i].diagram, Unreadable);
    }
    // The position on the command line is the palette index. The title stays empty until all
    // legends are known, since a repeated one is replaced.
    PlotSeries curve{"", PlotSeries::Curve, {}, static_cast<int>(i)};
    for (const auto& p : run.points(extension)) curve.xy.emplace_back(p.extension, p.force);
    // An empty curve is still added to the series, which keeps series, legends and arguments at
    // the same index; plotScript leaves it out of the picture.
    if (curve.xy.empty()) std::cerr << "warning: " << visibleText(arguments[i].diagram) << " holds no rest\n";
    plot.series.push_back(curve);
    legends.push_back(q.labels.empty() ? legendOf(arguments[i].scheme) : q.labels[i]);
  }
  // Runs of one scheme are told apart by their diagrams' names.
  if (q.labels.empty()) {
    // The count is taken in a copy. If it ran on legends itself, two equal entries would go wrong:
    // once the first is replaced, the second would look unique and keep the scheme's name.
    std::vector<std::string> named = legends;
    for (size_t i = 0; i < legends.size(); ++i)
      if (std::count(named.begin(), named.end(), named[i]) > 1)
        legends[i] = fs::path(arguments[i].diagram).filename().string();
  }
  // This needs one series per argument, in the same order, and nothing in plot.series before the
  // loop above.
  for (size_t i = 0; i < legends.size(); ++i) plot.series[i].title = legends[i];
  plot.title = "Force-extension of " + std::to_string(arguments.size()) + " diagrams";
  plot.xlabel = std::string(extension == PullRun::Extension::Grip ? "grip's move along the pull"
                                                                  : "extension beyond the built length") +
                " " + units.length();
  plot.ylabel = "force " + units.force();
  plot.logY = q.logForce;
  return Ok;
}

// The grip's move against time in an animation run, with where the scheme's law puts it at rest.
int solutionPlot(const Request& q, PlotSpec& plot, std::string& output) {
  // The animation itself comes from --sol, so the only positional file left is the scheme; without
  // it the scheme is sought from the animation's name.
  if (q.files.size() > 1) return fail("with --sol name at most the scheme", CommandLine);
  const std::string scheme = q.files.empty() ? schemeOfOutput(q.solution) : q.files.front();
  if (scheme.empty()) return fail(q.solution + ": the name carries no run stamp, so name the scheme too", CommandLine);
  std::string error;
  PullRun run;
  if (const int code = loadScheme(scheme, run, error)) return fail(error, inputExit(code));
  PlotUnits units;
  if (!pickUnits(q.unitsText, lawOf(run), units, error)) return fail(error, CommandLine);
  std::vector<std::pair<double, double>> motion;
  std::string warning;
  // A warning can come with a successful read; it is printed and the plot goes on.
  if (const int code = gripMotion(q.solution, run, motion, error, warning)) return fail(error, inputExit(code));
  if (!warning.empty()) std::cerr << visibleText(warning) << "\n";
  // The dashed line below takes its ends from the first and last frame, so motion must not be
  // empty from here on.
  if (motion.empty()) return fail(q.solution + ": holds no frame to plot", Unreadable);
  plot.title = "Pulled end of " + fs::path(q.solution).filename().string();
  plot.xlabel = "time";
  plot.ylabel = "extension of the pulled end along the pull " + units.length();
  plot.series.push_back({"grip's move along the pull, " + units.withForce(format("%g", run.forceMax)) + " pull",
                         PlotSeries::Line, motion});
  if (run.wormLike) {
    // Where the scheme's law puts a straight chain at rest under the whole pull.
    const WormLikeChain own{run.schemePersistenceLength(units.units), run.schemeContourLength(),
                            std::numeric_limits<double>::infinity(), run.kT(units.units)};
    // One value for the whole picture: the line has two points at this height, at the times of the
    // first and last frame.
    const double rest = own.extension(run.forceMax);
    plot.series.push_back({"scheme's law at rest under the pull: " + units.withLength(format("%.5g", rest)),
                           PlotSeries::DashedLine,
                           {{motion.front().first, rest}, {motion.back().first, rest}}});
    // The line at rest crosses the full width, so a legend at the top could cover it or the curve
    // climbing towards it.
    plot.key = "bottom right";
  }
  // "run.sol" gives "run_extension", which differs from the name a diagram "run.grm" would get.
  if (output.empty()) output = withoutSuffix(q.solution, ".sol") + "_extension";
  return Ok;
}

// A box run's stress against its strain, or the differential modulus on a logarithmic axis.
int stressPlot(const Request& q, PlotSpec& plot, std::string& output) {
  if (q.files.size() > 1) return fail("with --shear name at most the scheme", CommandLine);
  std::string error;
  StressTable table;
  if (!readStressTable(q.stressTable, table, error)) return fail(error, Unreadable);
  if (table.tornLastLine)
    std::cerr << "warning: " << visibleText(q.stressTable)
              << ": the last line has no line break: it was cut off while the run wrote it, and is left out\n";
  // front() is valid here because readStressTable succeeds only with a header of at least two
  // column names.
  const bool shear = table.columns.front() == "gamma";
  if (!shear && table.columns.front() != "strain")
    return fail(q.stressTable + ": the first column is \"" + table.columns.front() +
                    "\", neither gamma (a .shear table) nor strain (a .strain table)",
                Unreadable);
  // The periodic axes: from the box beside the table, else those whose normal stress is not zero throughout.
  std::vector<int> axes;
  const std::string boxPath = boxBeside(q.stressTable);
  PeriodicBox box;
  const BoxFileStatus boxRead = readBoxFile(boxPath, box, error);
  // A box file that is there but invalid stops the plot; only an absent one lets the axes be
  // guessed from the stresses.
  if (boxRead == BoxFileStatus::Invalid) return fail(error, Unreadable);
  static const char* const kNormal[] = {"sxx", "syy", "szz"};
  // Adds nothing when the box file is absent. The next block then fills the list, so the axes come
  // from one source, never from both.
  for (int a = 0; a < 3; ++a)
    if (boxRead == BoxFileStatus::Read && box.periodic[static_cast<size_t>(a)]) axes.push_back(a);
  if (boxRead == BoxFileStatus::Absent) {
    for (int a = 0; a < 3; ++a) {
      bool loaded = false;
      // One row with a non-zero stress is enough. A missing column gives an empty curve, so that
      // axis counts as not loaded.
      for (const auto& xy : table.curve(kNormal[a])) loaded = loaded || xy.second != 0;
      if (loaded) axes.push_back(a);
    }
    // For a strain table the guessed axes change the plotted values, hence the note. For a shear
    // table they affect only the unit in the label.
    if (!shear)
      std::cerr << "note: no " << visibleText(boxPath)
                << " beside the table: the mean normal stress is taken over the axes whose stress is not zero\n";
  }
  std::vector<std::pair<double, double>> curve;
  std::string axisNames;
  if (shear) {
    // Asked before curve(), which would return an empty list for a missing column and lead to the
    // message about missing rows instead.
    if (table.column("sxy") < 0) return fail(q.stressTable + ": has no sxy column", Unreadable);
    curve = table.curve("sxy");
  } else {
    if (axes.empty())
      return fail(q.stressTable + ": no axis of the box is loaded, so there is no normal stress", Unreadable);
    // Starts each point at its strain with zero stress; the loop over the axes then adds each
    // one's share, relying on curve and rows having the same length and order.
    for (const auto& row : table.rows) curve.emplace_back(row[0], 0.0);
    for (int a : axes) {
      const int c = table.column(kNormal[a]);
      if (c < 0) return fail(q.stressTable + ": has no " + kNormal[a] + " column", Unreadable);
      // Dividing each share by the number of axes makes the sum a mean: sxx = 4 and syy = 2 over
      // two axes add 2 and 1, giving 3.
      for (size_t r = 0; r < table.rows.size(); ++r)
        curve[r].second += table.rows[r][static_cast<size_t>(c)] / static_cast<double>(axes.size());
      // Indexing the literal "xyz" picks the axis letter, so axes 0 and 1 give "σxx + σyy", which
      // the label turns into "(σxx + σyy)/2".
      axisNames += std::string(axisNames.empty() ? "" : " + ") + "σ" + "xyz"[a] + "xyz"[a];
    }
  }
  // A table with a header and no rows is read without error, so it is caught here.
  if (curve.empty()) return fail(q.stressTable + ": holds no row to plot", Unreadable);

  // Stress is force per length in a box periodic along two axes, per area along three.
  const std::string scheme =
      !q.files.empty() ? q.files.front()
                       : schemeOfOutput(withoutSuffix(withoutSuffix(q.stressTable, ".shear"), ".strain") + ".sol");
  // The defaults have no worm-like chain, so without a scheme and without --units the labels say
  // reduced units.
  SchemeLaw law;
  std::error_code ec;
  // A scheme derived from the table's name may well not exist. That is no error, as the scheme
  // serves only for the units; one that exists must be readable.
  if (!scheme.empty() && fs::is_regular_file(scheme, ec) && !readSchemeLaw(scheme, law))
    return fail(scheme + ": is not an XML scheme", Unreadable);
  PlotUnits units;
  if (!pickUnits(q.unitsText, law, units, error)) return fail(error, CommandLine);
  // The power of length is one less than the number of periodic axes: three give N/m², two N/m,
  // and one or none the plain force unit.
  const std::string stressUnit = units.stress(static_cast<int>(axes.size()) - 1);
  const std::string name = fs::path(q.stressTable).filename().string();
  const std::string quantity =
      shear ? "shear stress σxy"
            : "mean normal stress " +
                  (axes.size() > 1 ? "(" + axisNames + ")/" + std::to_string(axes.size()) : axisNames);
  plot.xlabel = shear ? "shear strain γ" : "strain of the periodic axes";
  plot.key = "top left";
  if (q.modulus) {
    // Has at least two points fewer than the curve, since the first and last row have no neighbour
    // on one side.
    const auto slope = differentialModulus(curve);
    if (slope.empty()) return fail(q.stressTable + ": fewer than three rows: no central difference", Unreadable);
    plot.title = (shear ? "Differential shear modulus of " : "Differential modulus of ") + name;
    plot.ylabel = (shear ? "dσxy/dγ " : "d(" + quantity + ")/d(strain) ") + stressUnit;
    plot.logY = true;
    size_t positive = 0;
    // The comparison adds 1 or 0, so this counts the points that the logarithmic axis can show.
    for (const auto& xy : slope) positive += xy.second > 0;
    if (positive < slope.size())
      std::cerr << "note: " << slope.size() - positive << " of " << slope.size()
                << " points have a modulus of zero or below, which a logarithmic axis leaves out\n";
    // Stops here because plotScript would skip every point and hand gnuplot a data block without
    // any.
    if (positive == 0) return fail(q.stressTable + ": no point has a positive modulus to draw", Unreadable);
    plot.series.push_back(
        {shear ? "dσxy/dγ by central differences" : "modulus by central differences", PlotSeries::Curve, slope});
  } else {
    plot.title = "Stress-strain curve of " + name;
    plot.ylabel = quantity + " " + stressUnit;
    plot.series.push_back({quantity + ", " + std::to_string(curve.size()) + " steps", PlotSeries::Curve, curve});
  }
  if (output.empty()) {
    const std::string stem = withoutSuffix(withoutSuffix(q.stressTable, ".shear"), ".strain");
    // The kind of table and of curve go into the name: "run.shear" gives "run_shear", or
    // "run_shear_modulus" with --modulus. The .shear and .strain tables of one run thus do not
    // overwrite each other's pictures.
    output = stem + (shear ? "_shear" : "_strain") + (q.modulus ? "_modulus" : "");
  }
  return Ok;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Plots a force-extension diagram (.grm) of flexon-model with the fitted worm-like chain and the\n"
      "scheme's own law, several diagrams overlaid, with --sol the pulled end's extension against time,\n"
      "or with --shear the stress-strain curve of a box run, as PNG and SVG.",
      "flexon-plot"};
  // Must outlive the parse: each option below is bound to a field of it by reference and writes
  // there.
  Request q;
  app.add_option("files", q.files,
                 "[SCHEME] DIAGRAM: the .grm after the scheme that made it (default scheme: the one the name is\n"
                 "stamped after); several .grm files are overlaid, each after the scheme named last before it;\n"
                 "with --sol or --shear only the optional SCHEME");
  app.add_option("-o,--output", q.output,
                 "base name of the pictures, .png and .svg added (default: the diagram without .grm, the\n"
                 "solution without .sol and with _extension, or the table with _shear or _strain; required\n"
                 "for an overlay)");
  app.add_option("--format", q.formatName, "png, svg or both")
      ->check(CLI::IsMember({"png", "svg", "both"}))
      ->capture_default_str();
  app.add_option("--model", q.modelName, "fitted curve of one diagram: wlc, ewlc, or none")
      ->check(CLI::IsMember({"wlc", "ewlc", "none"}))
      ->capture_default_str();
  app.add_option("--units", q.unitsText,
                 "FORCE,LENGTH units of the scheme, e.g. pN,nm (axis labels and Lp); default N,m for worm-like\n"
                 "chains with kB T / P other than 1, otherwise reduced units");
  app.add_option("--sta", q.statesPath, "rest states of the same run (default: the .sta beside the .grm, if any)");
  app.add_option("--extension", q.extensionName, "strain or grip, as in flexon-fit")
      ->check(CLI::IsMember({"strain", "grip"}))
      ->capture_default_str();
  app.add_flag("--log-force", q.logForce, "logarithmic force axis, which shows the low-force part of the curve");
  // Each --label takes exactly one value, so in "--label A run.grm" the diagram is not swallowed
  // as a second label. take_all keeps the values of a repeated option, in order.
  app.add_option("--label", q.labels,
                 "legend entry of a diagram's curve, once per diagram in their order (default: the sweep\n"
                 "point's parameters, else the scheme's name)")
      ->expected(1)
      ->allow_extra_args(false)
      ->take_all();
  app.add_option("--title", q.title, "title of the picture (default: what it shows and the file's name)");
  app.add_option("--sol", q.solution, "plot the pulled end's extension against time from this animation (.sol)");
  app.add_option("--shear", q.stressTable,
                 "plot a box run's stress table: BASE.shear (sxy against gamma) or BASE.strain (the mean normal\n"
                 "stress of the periodic axes against strain)");
  app.add_flag("--modulus", q.modulus, "with --shear: the differential modulus by central differences, log axis");
  app.set_version_flag("--version", std::string("flexon-plot ") + FLEXON_VERSION);
  flexon::useUsageConvention(app, "flexon-plot");
  // CLI11 reads "-o=x" as the value "=x"; like the long form, it names x.
  std::vector<std::string> args(argv + 1, argv + argc);
  // "-o=fig" becomes "--output=fig". The loop ends at "--", after which a word starting with "-o="
  // is a file name.
  for (auto& a : args) {
    if (a == "--") break;
    if (a.rfind("-o=", 0) == 0) a = "--output=" + a.substr(3);
  }
  std::reverse(args.begin(), args.end());  // CLI11 takes a vector of arguments last first
  try {
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for --help and --version, so this path is not only for errors; usageExit
    // picks the exit code.
    return flexon::usageExit(app, e);
  }

  std::string error;
  // Parsed here only to report a bad --units before any file is looked at. The result is dropped,
  // and pickUnits parses the text again for the plot.
  if (!q.unitsText.empty()) {
    Units units;
    if (!parseUnits(q.unitsText, units, error)) return fail(error, CommandLine);
  }
  // Without this check --sol would win in the choice below and the table would be ignored without
  // a word.
  if (!q.solution.empty() && !q.stressTable.empty()) return fail("give --sol or --shear, not both", CommandLine);
  if (q.modulus && q.stressTable.empty()) return fail("--modulus draws a --shear table", CommandLine);
  // A missing file is told as missing, before its name is read for a run stamp.
  std::vector<std::string> named = q.files;
  // The positional files come first, so when several are missing, the message names the first of
  // them.
  for (const std::string* extra : {&q.solution, &q.stressTable})
    if (!extra->empty()) named.push_back(*extra);
  for (const std::string& file : named) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return fail(file + ": No such file", Unreadable);
  }

  PlotSpec plot;
  // A copy, because the plot functions fill in a default name when it is empty and leave a name
  // given with -o alone.
  std::string output = q.output;
  int code = Ok;
  if (!q.solution.empty()) {
    code = solutionPlot(q, plot, output);
  } else if (!q.stressTable.empty()) {
    code = stressPlot(q, plot, output);
  } else {
    // diagramArguments takes the last file without asking whether there is one, so the empty list
    // must end here.
    if (q.files.empty())
      return fail("name the diagram (.grm) to plot, --sol with a solution or --shear with a table", CommandLine);
    std::vector<DiagramArgument> diagrams;
    if (!diagramArguments(q.files, diagrams, error)) return fail(error, CommandLine);
    if (diagrams.size() == 1) {
      code = diagramPlot(q, diagrams.front(), plot, output);
    } else {
      // No single diagram could lend its name to the picture. Checked before the runs are loaded,
      // so that the user need not wait for them.
      if (output.empty()) return fail("an overlay of several diagrams needs the pictures' name: -o BASE", CommandLine);
      code = overlayPlot(q, diagrams, plot);
    }
  }
  // The plot function has already printed its message through fail, so only the code is passed on.
  if (code != Ok) return code;
  // Set after the plot function, so that --title replaces the default title of whichever kind of
  // plot was made.
  if (!q.title.empty()) plot.title = q.title;

  std::vector<std::pair<PictureFormat, std::string>> pictures;
  // The two tests look for the other format, so "both" passes each of them and gives the PNG
  // first, then the SVG.
  if (q.formatName != "svg") pictures.emplace_back(PictureFormat::Png, output + ".png");
  if (q.formatName != "png") pictures.emplace_back(PictureFormat::Svg, output + ".svg");
  for (const auto& [pictureFormat, path] : pictures) {
    std::string picture;
    // The script is built anew for each format, as its terminal line differs. The picture is
    // complete in memory before the file is touched, so when gnuplot fails an earlier picture at
    // that path stays as it was.
    if (!runGnuplot(plotScript(plot, pictureFormat), picture, error)) return fail(error, PlotFailed);
    // A failure on the SVG leaves the PNG already written in place; the exit code then tells that
    // the set is incomplete.
    if (!writeFileWhole(path, picture, error)) return fail(error, WriteFailed);
    // A program reading the output through a pipe gets the exact path, ready to open; a terminal
    // gets the form made for display. The message for people goes to standard error, which keeps
    // standard output to paths alone.
    std::cout << (isatty(STDOUT_FILENO) ? visibleText(path) : path) << "\n";
    std::cerr << "wrote " << visibleText(path) << "\n";
  }
  return Ok;
}
