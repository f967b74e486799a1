// Status counts and the summary table, read from the points' records and outputs.
#include "Report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <pugixml.hpp>

#include "Csv.h"
#include "FlatJson.h"
#include "Process.h"
#include "SweepDir.h"

namespace sweep {

namespace {

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The last "force strain" line of a diagram, as the solver wrote the numbers.
bool lastDiagramLine(const fs::path& grm, std::string& force, std::string& strain) {
  std::ifstream in(grm);
  std::string line, last;
  while (std::getline(in, line))
    if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
  const size_t space = last.find(' ');
  if (space == std::string::npos) return false;
  force = last.substr(0, space);
  strain = last.substr(space + 1);
  return true;
}

// flexon-fit's report on the point's diagram, kept beside it as fit.json; empty when it gives none.
JsonFields fitPoint(const std::string& fit, const std::vector<std::string>& options, const fs::path& pointDir,
                    const std::string& diagram) {
  std::vector<std::string> argv = {fit, "--json"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {kSchemeName, diagram});
  flexon::ProcessOptions process;
  process.workingDir = pointDir.string();
  process.output = flexon::ProcessOptions::Output::File;
  process.outputFile = (pointDir / "fit.json").string();
  process.error = flexon::ProcessOptions::Output::Discard;  // its warnings; the report says what went wrong
  const bool started = flexon::runProcess(argv, process).started;
  JsonFields fields;
  if (!started || !parseFlatJson(readText(pointDir / "fit.json"), fields)) fields.clear();
  return fields;
}

// "in points 0-3,5" of a list of point indices in order.
std::string pointList(const std::vector<size_t>& indices) {
  return std::string(indices.size() == 1 ? "point " : "points ") + indexRanges(indices);
}

// Draws the done diagram points' curves overlaid: flexon-plot with each point's scheme before its diagram, its
// legend taken from the point's params.csv. Its messages are ours; its list of pictures is left out.
bool plotPoints(const Sweep& sweep, const std::vector<std::string>& diagrams, const std::vector<PointResult>& results,
                const CollectRequest& request) {
  const std::string plotter = flexon::findProgram("flexon-plot");
  if (plotter.empty()) {
    std::cerr << "flexon-sweep collect: flexon-plot is not beside flexon-sweep nor on PATH, so there is no plot\n";
    return false;
  }
  std::string base = request.out;
  if (endsWith(base, ".csv") && base.size() > 4) base.resize(base.size() - 4);
  // The measured curves only: a fit belongs to worm-like points, and the summary holds it.
  const fs::path name = sweep.dir.filename().empty() ? sweep.dir.parent_path().filename() : sweep.dir.filename();
  std::vector<std::string> argv = {plotter, "--output=" + base, "--model=none",
                                   "--title=Force-extension of the sweep " + name.string()};
  if (!request.units.empty()) argv.push_back("--units=" + request.units);
  argv.push_back("--");
  size_t curves = 0;
  for (const Point& p : sweep.points) {
    if (diagrams[p.index].empty() || stateOf(results[p.index]) != PointState::Done) continue;
    argv.push_back((sweep.pointDir(p) / kSchemeName).string());
    argv.push_back((sweep.pointDir(p) / diagrams[p.index]).string());
    ++curves;
  }
  if (curves == 0) {
    std::cerr << "flexon-sweep collect: no diagram point is done, so there is no curve to plot\n";
    return false;
  }
  flexon::ProcessOptions process;
  process.output = flexon::ProcessOptions::Output::Discard;
  process.error = flexon::ProcessOptions::Output::Inherit;
  const flexon::ProcessResult ran = flexon::runProcess(argv, process);
  if (!ran.succeeded()) {
    std::cerr << "flexon-sweep collect: flexon-plot "
              << (ran.started ? "failed with exit code " + std::to_string(ran.code()) : ran.message) << "\n";
    return false;
  }
  return true;
}

}  // namespace

std::string restTestOf(const fs::path& dir, const fs::path& pointDir) {
  // Every run writes its own configuration before its points start, and a point's record is written when its run
  // of it ends: the point ran with the newest configuration older than its record.
  std::error_code ec;
  const auto recorded = fs::last_write_time(pointDir / "result.txt", ec);
  fs::path chosen;
  fs::file_time_type chosenTime{};
  if (!ec) {
    for (const auto& entry : fs::directory_iterator(dir / "runs", ec)) {
      if (entry.path().extension() != ".conf") continue;
      std::error_code timeError;
      const auto written = fs::last_write_time(entry.path(), timeError);
      if (timeError || written > recorded || (!chosen.empty() && written <= chosenTime)) continue;
      chosen = entry.path();
      chosenTime = written;
    }
  }
  if (chosen.empty()) chosen = dir / "run.conf";
  RunConfig config;
  std::string error;
  if (!readRunConfig(chosen, config, error)) return std::string();
  // The solver takes --rest=WORD, the last one given; strain by default.
  std::string rest = "strain";
  for (const auto& a : config.args)
    if (a.rfind("--rest=", 0) == 0) rest = a.substr(7);
  return rest;
}

bool schemeIsWormLike(const fs::path& scheme) {
  pugi::xml_document doc;
  if (!doc.load_file(scheme.c_str())) return false;
  // The reader takes the first <settings> of the root and the first <worm-like> in it, read as a boolean.
  return doc.child("data").child("settings").child("worm-like").text().as_bool(false);
}

int status(const std::string& dirText) {
  std::string error;
  Sweep sweep;
  if (!loadSweep(dirText, sweep, error)) {
    std::cerr << "flexon-sweep status: " << error << "\n";
    return 1;
  }
  size_t done = 0;
  std::vector<size_t> pending;
  std::vector<std::pair<size_t, int>> failed;
  std::vector<size_t> resumed;
  for (const Point& p : sweep.points) {
    const PointResult r = readResult(sweep.pointDir(p));
    if (r.resumed) resumed.push_back(p.index);
    switch (stateOf(r)) {
      case PointState::Done:
        ++done;
        break;
      case PointState::Failed:
        failed.emplace_back(p.index, r.exitCode);
        break;
      case PointState::Pending:
        pending.push_back(p.index);
        break;
    }
  }
  std::cout << "points " << sweep.points.size() << "\ndone " << done << "\nfailed " << failed.size() << "\npending "
            << pending.size() << "\n";
  for (const auto& f : failed)
    std::cout << "failed point " << f.first << " (" << sweep.points[f.first].folder << ", exit code " << f.second
              << ")\n";
  if (!pending.empty()) std::cout << "pending points " << indexRanges(pending) << "\n";
  // Points that went on from a checkpoint, after their time limit or a stop.
  for (size_t i : resumed) std::cout << "resumed point " << i << " (" << sweep.points[i].folder << ")\n";
  return 0;
}

int collect(const CollectRequest& request) {
  std::string error;
  Sweep sweep;
  if (!loadSweep(request.dir, sweep, error)) {
    std::cerr << "flexon-sweep collect: " << error << "\n";
    return 1;
  }
  const std::string fit = request.fit ? flexon::findProgram("flexon-fit") : std::string();
  std::vector<PointResult> results;
  std::vector<std::string> diagrams(sweep.points.size());
  std::vector<JsonFields> fits(sweep.points.size());
  std::vector<std::string> fitNames;
  bool diagram = false;
  std::vector<size_t> notWormLike, strainRests;
  for (const Point& p : sweep.points) {
    results.push_back(readResult(sweep.pointDir(p)));
    const PointResult& r = results.back();
    if (!r.present || r.mode != "diagram") continue;
    diagram = true;
    for (const auto& o : r.outputs)
      if (endsWith(o, ".grm")) diagrams[p.index] = o;
    if (fit.empty() || r.exitCode != 0 || diagrams[p.index].empty()) continue;
    // A worm-like-chain law fitted to springs of another law would give numbers that mean nothing.
    if (!schemeIsWormLike(sweep.pointDir(p) / kSchemeName)) {
      notWormLike.push_back(p.index);
      continue;
    }
    fits[p.index] = fitPoint(fit, request.fitOptions, sweep.pointDir(p), diagrams[p.index]);
    if (!fits[p.index].empty() && restTestOf(sweep.dir, sweep.pointDir(p)) == "strain") strainRests.push_back(p.index);
    for (const auto& field : fits[p.index])
      if (std::find(fitNames.begin(), fitNames.end(), field.first) == fitNames.end()) fitNames.push_back(field.first);
  }
  std::vector<std::string> header = {"point"};
  header.insert(header.end(), sweep.names.begin(), sweep.names.end());
  header.insert(header.end(), {"status", "exit_code", "wall_time", "outputs"});
  if (diagram) header.insert(header.end(), {"final_force", "final_strain"});
  for (const auto& n : fitNames) header.push_back("fit_" + n);
  std::string table = csvLine(header);
  for (const Point& p : sweep.points) {
    const PointResult& r = results[p.index];
    std::vector<std::string> row = {std::to_string(p.index)};
    row.insert(row.end(), p.values.begin(), p.values.end());
    row.push_back(stateName(stateOf(r)));
    std::string outputs, force, strain;
    if (r.present) {
      char wall[32];
      std::snprintf(wall, sizeof wall, "%.3f", r.wallTime);
      row.push_back(std::to_string(r.exitCode));
      row.push_back(wall);
      for (const auto& o : r.outputs) outputs += (outputs.empty() ? "" : ";") + p.folder + "/" + o;
      if (!diagrams[p.index].empty()) lastDiagramLine(sweep.pointDir(p) / diagrams[p.index], force, strain);
    } else {
      row.insert(row.end(), {"", ""});
    }
    row.push_back(outputs);
    if (diagram) row.insert(row.end(), {force, strain});
    for (const auto& n : fitNames) {
      std::string value;
      for (const auto& field : fits[p.index])
        if (field.first == n) value = field.second;
      row.push_back(value);
    }
    table += csvLine(row);
  }
  if (!writeTextAtomically(request.out, table)) {
    std::cerr << "flexon-sweep collect: cannot write " << request.out << "\n";
    return 1;
  }
  std::cerr << "flexon-sweep collect: " << sweep.points.size() << " points in " << request.out << "\n";
  if (!notWormLike.empty())
    std::cerr << "flexon-sweep collect: " << pointList(notWormLike)
              << ": no worm-like chains in the scheme, so no worm-like-chain fit\n";
  if (!strainRests.empty())
    std::cerr << "flexon-sweep collect: warning: " << pointList(strainRests)
              << ": the rests were found by the strain test alone (the solver's --rest=strain, its default) and not "
                 "certified by equilibrium, which biases the fitted Lp and Lc beyond their error bars; run the "
                 "points with --rest=equilibrium or --rest=minimize\n";
  if (request.plot && !plotPoints(sweep, diagrams, results, request)) return 1;
  return 0;
}

}  // namespace sweep
