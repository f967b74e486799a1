// Planning a sweep: one folder per point, each with its filled scheme and its parameters, and a manifest.
// All of it is made in a temporary folder beside the target and renamed into place only when every point's
// scheme passed the strict test, so a refused plan leaves nothing behind.
#pragma once

#include <string>
#include <vector>

namespace sweep {

struct PlanRequest {
  std::string templatePath;
  std::string pointsPath;         // CSV of points; empty when the grid is given
  std::vector<std::string> grid;  // name=v1,v2 or name=a:b:n items
  std::string out;
};

// Returns the exit code; messages go to standard error.
int plan(const PlanRequest& request);

}  // namespace sweep
