// What a sweep's points came to: the status counts, and the summary table of all points.
#pragma once

#include <string>
#include <vector>

namespace sweep {

// Writes the counts of points done, failed and pending, then the failed ones and the pending ranges, to
// standard output. Returns 0 when the folder is a sweep.
int status(const std::string& dir);

struct CollectRequest {
  std::string dir, out;
  bool fit = true;                      // run flexon-fit on diagram points when it is found
  std::vector<std::string> fitOptions;  // further flexon-fit options, e.g. --units=pN,nm
};

// Writes one row per point: its parameters, status, exit code, wall time (s), output files and, when any point
// ran in diagram mode, the last force and strain of its diagram and flexon-fit's --json fields as fit_<name>.
int collect(const CollectRequest& request);

}  // namespace sweep
