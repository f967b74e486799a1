// What a sweep's points came to: the status counts, and the summary table of all points.
#pragma once

#include <string>

namespace sweep {

// Writes the counts of points done, failed and pending, then the failed ones and the pending ranges, to
// standard output. Returns 0 when the folder is a sweep.
int status(const std::string& dir);

// Writes one row per point: its parameters, status, exit code, wall time (s), output files and, when any point
// ran in diagram mode, the last force and strain of its diagram.
int collect(const std::string& dir, const std::string& out);

}  // namespace sweep
