// Checkpoints of a run: its exact state between two steps in BASE.chk, written so that a crash never leaves a
// torn one, and read back by --restart, which refuses a file that does not belong to the run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ForceDiagramStorage;
class INodeSystem;
class ISolutionStorage;
struct RunOptions;

// FNV-1a, 64 bits, over a run of bytes, continuing from `hash`.
uint64_t fnv1a64(const void* data, size_t size, uint64_t hash = 14695981039346656037ull);

// What a checkpoint holds besides the state vector.
struct CheckpointState {
  // 0: animation, 1: diagram
  uint32_t mode = 0;
  uint64_t schemeSize = 0;
  uint64_t schemeHash = 0;
  // The options that change the output, each value's exact bits.
  std::string options;
  // The output base's file name, without its folder.
  std::string baseName;
  // Steps done, and the loop's own time after them.
  uint64_t steps = 0;
  double time = 0.0;
  std::vector<double> y;
  // Each output file by its suffix, and its length at the checkpoint.
  std::vector<std::pair<std::string, uint64_t>> files;
  // The deformation measures of the volume-reduce squeeze.
  std::vector<double> deformation;
  // The diagram's rest test: counters and values, and the grip's force.
  std::vector<uint64_t> diagramCounts;
  std::vector<double> diagramValues;
};

// The options of `mode` (0: animation, 1: diagram) that change a run's output, as exact text.
std::string outputOptions(uint32_t mode, const RunOptions& options);
// The size and FNV-1a of the scheme file's bytes; false when it cannot be read.
bool hashScheme(const std::string& path, uint64_t& size, uint64_t& hash);

// Reads and checks a checkpoint file: whole, its checksum right, its fields all there. The reason on failure.
bool readCheckpoint(const std::string& path, CheckpointState& state, std::string& reason);
// Writes the checkpoint to path + ".tmp", syncs it, renames it to path and syncs the folder. The reason on failure.
bool writeCheckpoint(const std::string& path, const CheckpointState& state, std::string& reason);

// "HH:MM:SS" as seconds; false for any other text or a limit of no time.
bool parseWallTime(const std::string& text, double& seconds);
// The checkpoint options of a run, checked, with the wall-time limit in seconds (0: none); false after one
// message line on standard output.
bool readCheckpointSettings(const RunOptions& options, double& wallSeconds);

// The identity of a run: its mode, its scheme's bytes and the options that change its output; false when the
// scheme cannot be read.
bool runIdentity(uint32_t mode, const RunOptions& options, const std::string& schemeFile, CheckpointState& identity);
// The output base of a checkpoint file: its path without ".chk"; empty for another name.
std::string checkpointBase(const std::string& path);
// Reads the checkpoint at `path` and checks it against this run (`identity`, the state's dimension, the output
// files by their suffixes, which must all be there and at least as long as it says) and the system's carried
// state into it; only then are the files cut back to the checkpoint's lengths. The reason on failure, when
// nothing has been changed on the disk.
bool prepareRestart(const std::string& path, const CheckpointState& identity, size_t dim,
                    const std::vector<std::string>& suffixes, INodeSystem& system, CheckpointState& state,
                    std::string& reason);

// Removes the checkpoint of a run that finished, and any temporary copy of it.
void discardCheckpoint(const std::string& path);

// The checkpoints of one run: taken every `every` steps, at a stop signal, and before the wall-time limit.
class RunCheckpoints {
 public:
  using Clock = std::chrono::steady_clock;
  // `identity` carries mode, scheme, options and base name; `suffixes` are the output files whose lengths a
  // checkpoint records, base + suffix each. every: steps between checkpoints, 0 for none; wallSeconds: the limit
  // from `started` on, 0 for none.
  RunCheckpoints(std::string base, CheckpointState identity, std::vector<std::string> suffixes,
                 ISolutionStorage& storage, INodeSystem& system, ForceDiagramStorage* diagram, long every,
                 double wallSeconds, Clock::time_point started);

  // Whether a periodic checkpoint is due after this many steps.
  bool due(size_t steps) const { return every > 0 && steps % static_cast<size_t>(every) == 0; }
  // Whether the run must stop now to leave the wall-time limit time for a checkpoint and for closing its
  // files; measures the steps between calls.
  bool outOfTime();
  // Writes the checkpoint of the state y after `steps` steps at the loop's time `time`; on failure, a warning
  // on standard error and false.
  bool save(size_t steps, double time, const double* y, size_t dim);
  bool timeLimited() const { return wallSeconds > 0; }
  // The file, base + ".chk", when it is there to go on from; else empty.
  std::string resumable() const;

 private:
  std::string base;
  std::string file;
  CheckpointState identity;
  std::vector<std::string> suffixes;
  ISolutionStorage& storage;
  INodeSystem& system;
  ForceDiagramStorage* diagram;
  long every;
  double wallSeconds;
  Clock::time_point started;
  Clock::time_point lastCall;
  bool called = false;
  // The longest step and the longest checkpoint so far, in seconds.
  double longestStep = 0.0;
  double longestSave = 0.0;
};
