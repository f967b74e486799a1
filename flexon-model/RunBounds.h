// Bounds on what a run's options imply: the records its steps or levels would write, against the free disk.
#pragma once

#include <cstddef>
#include <string>

// The bytes a node's line takes in a frame or a rest record as the files are mostly written: an id and six
// numbers of six significant digits. Low rather than high, so that only runs that cannot fit are refused.
constexpr double kBytesPerNodeLine = 60.0;

// Why a run that writes `records` records of `bytesPerRecord` bytes each next to `path` cannot be done: the
// count is not finite, or the records pass the free space of that disk. `what` names a record ("frames",
// "rests"). Empty when they fit, or when the disk's free space cannot be read.
std::string outputBoundFault(double records, double bytesPerRecord, const std::string& path, const char* what);

// The levels a diagram with largest force `largest`, step `step` and growth `factor` (0: linear) records.
double diagramLevels(double largest, double step, double factor);
