// The folder of a planned sweep:
//   manifest.csv            point,folder,<parameter names...>: one row per point
//   points.txt              the point indices, one a line
//   template.xml            the template the points were made from
//   points/NNNN/scheme.xml  the point's scheme; params.csv its parameters
//   points/NNNN/result.txt  written when a run of the point ends: exit code, wall time, mode, output files
//   points/NNNN/solver.log  what the solver printed, its last lines when it printed many
//   run.conf                the solver and its arguments of the last run
//   runs/ID.conf            the same for each run, read by that run's points, so a later run cannot change them
//   .run.lock               held (flock) by a run and what it started, so a second run is refused meanwhile
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sweep {

namespace fs = std::filesystem;

inline const char* const kSchemeName = "scheme.xml";

struct Point {
  size_t index = 0;
  std::string folder;               // relative to the sweep folder
  std::vector<std::string> values;  // in the order of Sweep::names
};

struct Sweep {
  fs::path dir;
  std::vector<std::string> names;
  std::vector<Point> points;
  fs::path pointDir(const Point& p) const { return dir / p.folder; }
};

// Reads the manifest of the sweep folder; on a fault returns false with a message.
bool loadSweep(const fs::path& dir, Sweep& sweep, std::string& error);

// The record of a point's last run.
struct PointResult {
  bool present = false;  // false: the point has not finished a run
  int exitCode = 0;
  double wallTime = 0;  // seconds
  std::string mode;
  std::vector<std::string> outputs;  // file names in the point's folder
  bool resumed = false;              // a run of the point went on from its checkpoint
};

enum class PointState { Done, Failed, Pending };

PointResult readResult(const fs::path& pointDir);
// Written to a temporary name and renamed, so a reader never sees half a record.
bool writeResult(const fs::path& pointDir, const PointResult& result);
PointState stateOf(const PointResult& result);
const char* stateName(PointState state);

// The solver command of the points' runs.
struct RunConfig {
  std::string model;              // absolute path of flexon-model
  std::string mode;               // "animation" or "diagram"
  std::vector<std::string> args;  // solver options, before the scheme file
};

// The run's own configuration file in the sweep folder `dir`: runs/NAME.conf, or run.conf for an empty name.
// Empty when the name is not one a run gives itself (letters, digits, '-', '_' and '.', not starting with '.').
fs::path runConfigPath(const fs::path& dir, const std::string& name);
bool writeRunConfig(const fs::path& file, const RunConfig& config, std::string& error);
bool readRunConfig(const fs::path& file, RunConfig& config, std::string& error);

// Indices as ranges: 0-3,5,7-9 (the form of a Slurm array).
std::string indexRanges(const std::vector<size_t>& sortedIndices);

std::string readText(const fs::path& path);
// The whole file, if it holds at most `limit` bytes; false with `error` otherwise (an endless device, a file
// far larger than any table), so that reading it never fills the memory.
bool readTextBounded(const fs::path& path, size_t limit, std::string& text, std::string& error);
bool writeTextAtomically(const fs::path& path, const std::string& text);

}  // namespace sweep
