// What a sweep's points came to: the status counts, and the summary table of all points.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sweep {

namespace fs = std::filesystem;

// Writes the counts of points done, failed and pending, then the failed ones and the pending ranges, to
// standard output. Returns 0 when the folder is a sweep.
int status(const std::string& dir);

struct CollectRequest {
  std::string dir, out;
  bool fit = true;                      // run flexon-fit on diagram points when it is found
  std::vector<std::string> fitOptions;  // further flexon-fit options, e.g. --units=pN,nm
  bool plot = false;                    // draw the done diagram points' curves overlaid with flexon-plot
  std::string units;                    // FORCE,LENGTH of the schemes for the plot; empty: flexon-plot's choice
};

// Writes one row per point: its parameters, status, exit code, wall time (s), output files and, when any point
// ran in diagram mode, the last force and strain of its diagram and flexon-fit's --json fields as fit_<name>.
// Only points whose schemes have worm-like chains are fitted; a warning on standard error names the fitted
// points whose rests the strain test alone found (the solver's --rest=strain, its default), which biases the fit
// beyond its error bars. With `plot` the pictures take the summary's name without ".csv".
int collect(const CollectRequest& request);

// The rest test ("strain", "equilibrium" or "minimize") a done point of the sweep folder `dir` ran with: that
// of the last run whose configuration was written before the point's record, as the solver reads its options
// (the last --rest= counts; strain without one). Empty when no run configuration is found.
std::string restTestOf(const fs::path& dir, const fs::path& pointDir);

// Whether the scheme's edges carry worm-like chains: its <worm-like> setting as the scheme reader takes it.
bool schemeIsWormLike(const fs::path& scheme);

}  // namespace sweep
