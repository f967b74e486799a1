// Status counts and the summary table, read from the points' records and outputs.
#include "Report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>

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

}  // namespace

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
  for (const Point& p : sweep.points) {
    results.push_back(readResult(sweep.pointDir(p)));
    const PointResult& r = results.back();
    if (!r.present || r.mode != "diagram") continue;
    diagram = true;
    for (const auto& o : r.outputs)
      if (endsWith(o, ".grm")) diagrams[p.index] = o;
    if (fit.empty() || r.exitCode != 0 || diagrams[p.index].empty()) continue;
    fits[p.index] = fitPoint(fit, request.fitOptions, sweep.pointDir(p), diagrams[p.index]);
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
  return 0;
}

}  // namespace sweep
