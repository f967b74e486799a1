// Planning: checks the points against the template, fills every point's scheme, tests it and publishes the folder.
#include "Plan.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>

#include "Csv.h"
#include "Grid.h"
#include "SchemeTemplate.h"
#include "StopSignals.h"
#include "StrictCheck.h"
#include "SweepDir.h"

namespace sweep {

namespace {

// A table of points is read whole; past this size it is no table of parameters a sweep could run.
const size_t kLargestTable = 64000000;

// Columns of our own tables that a parameter may not be named after.
const std::set<std::string> kReserved = {"point",     "folder",  "status",      "exit_code",
                                         "wall_time", "outputs", "final_force", "final_strain"};

// Pads indices to one width for the whole sweep, so that names sort in point order. The width
// follows the largest index, count - 1: 10000 points end at 9999 and keep four digits, while 10001
// points need five, starting at points/00000.
std::string folderName(size_t index, size_t count) {
  size_t width = 4;
  for (size_t n = count > 0 ? count - 1 : 0; n >= 10000; n /= 10) ++width;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*zu", static_cast<int>(width), index);
  return std::string("points/") + buffer;
}

// Names must be unique because plan() fills a map keyed by name for each point, where a second
// column of the same name would overwrite the first. This also catches a parameter given in two
// grid items.
bool checkNames(const std::vector<std::string>& names, std::string& error) {
  std::set<std::string> seen;
  for (const auto& n : names) {
    if (!isPlaceholderName(n)) {
      error = "parameter name '" + n + "' is not a name (letters, digits, '_', '-'; not starting with a digit)";
      return false;
    }
    if (kReserved.count(n)) {
      error = "parameter name '" + n + "' is taken by a column of the sweep's own tables";
      return false;
    }
    if (!seen.insert(n).second) {
      error = "parameter '" + n + "' is named twice";
      return false;
    }
  }
  return true;
}

// Removes the temporary folder unless it was published.
struct Staging {
  // Stays empty until the folder really exists, so an early return before that removes nothing.
  fs::path path;
  bool published = false;
  ~Staging() {
    if (!path.empty() && !published) {
      // The error code overload keeps a failed removal from throwing out of the destructor.
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  }
};

// Returns the exit code, so that a check can report and leave in one statement.
int fail(const std::string& message) {
  std::cerr << "flexon-sweep plan: " << message << "\n";
  return 1;
}

}  // namespace

// Everything is built in a temporary folder beside the target and renamed into place at the end,
// so the target name appears only with a complete plan. Returns 0 on success, 1 on a fault and 128
// plus the signal number when stopped.
int plan(const PlanRequest& request) {
  std::string error;
  SchemeTemplate scheme;
  if (!scheme.load(request.templatePath, error)) return fail("cannot read the template " + error);

  CsvTable points;
  if (!request.grid.empty()) {
    if (!request.pointsPath.empty()) return fail("give either a points CSV or --grid, not both");
    if (!gridPoints(request.grid, points, error)) return fail(error);
  } else {
    if (request.pointsPath.empty()) return fail("no points: give a CSV file or --grid");
    if (!fs::is_regular_file(request.pointsPath)) return fail("cannot read " + request.pointsPath);
    std::string table;
    if (!readTextBounded(request.pointsPath, kLargestTable, table, error) || !parseCsv(table, points, error))
      return fail(request.pointsPath + ": " + error);
  }
  if (!checkNames(points.header, error)) return fail(error);
  if (points.rows.empty()) return fail("no points: the table has a header but no rows");

  // A placeholder without a column ends the plan, since it could not be filled. A column without a
  // placeholder gets only a warning; its values still go into params.csv and the manifest.
  const std::set<std::string> used = scheme.placeholders();
  const std::set<std::string> columns(points.header.begin(), points.header.end());
  std::string missing;
  for (const auto& name : used)
    if (!columns.count(name)) missing += (missing.empty() ? "{" : ", {") + name + "}";
  if (!missing.empty()) return fail("the template's placeholders " + missing + " have no column");
  for (const auto& name : points.header)
    if (!used.count(name)) std::cerr << "flexon-sweep plan: warning: parameter '" << name << "' fills no placeholder\n";

  // Made absolute first, so that a bare name such as "s1" also has a parent folder to build the
  // temporary one in.
  const fs::path out = fs::absolute(request.out).lexically_normal();
  std::error_code ec;
  // Looks at the link itself, so a dangling symbolic link also counts as existing.
  if (fs::exists(fs::symlink_status(out, ec))) return fail(request.out + " already exists; plan into a new folder");
  fs::create_directories(out.parent_path(), ec);
  // Sharing the parent folder lets the final rename stay a plain move. For /data/s1 the pattern is
  // /data/.s1.plan-XXXXXX; mkdtemp replaces the X's in this very string, which is then the
  // folder's path.
  std::string pattern = (out.parent_path() / ("." + out.filename().string() + ".plan-XXXXXX")).string();
  // A stop signal ends the plan between two points, so the temporary folder goes with it (declared after the
  // handlers, it is removed before they are given back).
  const StopSignals stop;
  const auto stopped = [&stop] {
    std::cerr << "flexon-sweep plan: stopped by signal " << stop.received() << "; nothing was made\n";
    return 128 + stop.received();
  };
  Staging staging;
  if (!mkdtemp(pattern.data())) return fail("cannot create a folder beside " + request.out);
  staging.path = pattern;

  std::string manifest = "point,folder";
  for (const auto& n : points.header) manifest += "," + csvField(n);
  manifest += "\n";
  std::string indices;
  size_t refused = 0;
  for (size_t i = 0; i < points.rows.size(); ++i) {
    // Polled once per point, so a signal takes effect after the current point is finished.
    if (stop.received()) return stopped();
    const std::vector<std::string>& row = points.rows[i];
    const std::string folder = folderName(i, points.rows.size());
    const fs::path dir = staging.path / folder;
    fs::create_directories(dir, ec);
    if (ec) return fail("cannot create " + dir.string() + ": " + ec.message());
    std::map<std::string, std::string> values;
    for (size_t k = 0; k < row.size(); ++k) values[points.header[k]] = row[k];
    if (!scheme.write(values, (dir / kSchemeName).string(), error)) return fail(error);
    if (!writeTextAtomically(dir / "params.csv", csvLine(points.header) + csvLine(row)))
      return fail("cannot write " + (dir / "params.csv").string());
    std::vector<std::string> messages;
    // A refused point doesn't end the loop: the rest are still checked, and one run reports all
    // the unusable points together with their parameter values.
    if (!passesStrictCheck((dir / kSchemeName).string(), messages)) {
      ++refused;
      std::string described;
      for (size_t k = 0; k < row.size(); ++k) described += (k ? " " : "") + points.header[k] + "=" + row[k];
      // The staging folder goes away with the refusal; the point's own path says where the fault is.
      const std::string staged = staging.path.string() + "/";
      for (std::string m : messages) {
        // Cuts out every occurrence of the staging path, leaving for example points/0003/ and what
        // follows it.
        for (size_t at; (at = m.find(staged)) != std::string::npos;) m.erase(at, staged.size());
        std::cerr << "flexon-sweep plan: point " << i << " (" << described << "): " << m << "\n";
      }
    }
    // The field order must match the manifest's heading built before the loop: index, folder, then
    // the parameters in header order.
    std::vector<std::string> line = {std::to_string(i), folder};
    line.insert(line.end(), row.begin(), row.end());
    manifest += csvLine(line);
    indices += std::to_string(i) + "\n";
  }
  // Returning here leaves `published` false, so the staging folder goes, including the points that
  // passed.
  if (refused)
    return fail(std::to_string(refused) + " of " + std::to_string(points.rows.size()) +
                " points do not give a usable scheme; nothing was made");

  fs::copy_file(request.templatePath, staging.path / "template.xml", ec);
  if (ec || !writeTextAtomically(staging.path / "manifest.csv", manifest) ||
      !writeTextAtomically(staging.path / "points.txt", indices))
    return fail("cannot write the manifest in " + staging.path.string());
  // The last look at the signal; from the rename on, the plan counts as made.
  if (stop.received()) return stopped();
  fs::rename(staging.path, out, ec);
  if (ec) return fail("cannot move the plan into " + request.out + ": " + ec.message());
  // Set only after the rename has succeeded, so a failed move still has its temporary folder
  // removed.
  staging.published = true;
  std::cerr << "flexon-sweep plan: " << points.rows.size() << " points in " << request.out << "\n";
  return 0;
}

}  // namespace sweep
