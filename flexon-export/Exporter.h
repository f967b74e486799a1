// flexon-export's run: reads a .sol or .sta record by record, keeps the selected ones and hands them to the
// writer of the chosen format, so memory stays flat in the number of records.
//
// Frames carry their physical time, the label plus the step (a frame holds the state at its step's end).
// Frames are selected by time (rest states by force) within [from, to], then every K-th of those from the
// first one inside. A broken or cut-off input, nothing selected or an output that cannot be written fails
// the run; the outputs then stay under temporary names that are removed, and no target is touched.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <string>

#include "IExportWriter.h"

enum class ExportFormat { ExtXyz, Lammps, Csv, Gsd };

struct ExportOptions {
  std::string input;
  std::string output;  // empty: the input's name with the format's extension
  ExportFormat format = ExportFormat::ExtXyz;
  size_t every = 1;
  double from = -std::numeric_limits<double>::infinity();
  double to = std::numeric_limits<double>::infinity();
  bool originOnly = false;
  std::string species = "C";
  std::string extraSpecies;  // empty: the same as species
  double mass = 1.0;
  double scale = 1.0;  // factor on every position and velocity: a change of length unit
};

// The factor from one length unit to another, "FROM,TO" such as "nm,A" (10); false with `error` for units that
// are not m, mm, um, nm, A or pm.
bool lengthUnitFactor(const std::string& text, double& factor, std::string& error);

// Exit codes of flexon-export.
enum ExportExit { ExportOk = 0, ExportBadInput = 1, ExportUsage = 2, ExportCannotWrite = 3 };

// Picks records by value (time or force) and stride.
class RecordSelection {
 public:
  RecordSelection(size_t a_every, double a_from, double a_to) : every(a_every), from(a_from), to(a_to) {}
  // Whether the next record, of this time or force, is exported.
  bool take(double value) {
    if (!(value >= from && value <= to)) return false;
    return inside++ % every == 0;
  }

 private:
  size_t every;
  double from;
  double to;
  size_t inside = 0;  // records met inside [from, to]
};

// The names the outputs get: one file, or for LAMMPS the data file and the dump.
struct ExportTargets {
  std::string first;
  std::string second;
};
ExportTargets exportTargets(const ExportOptions& options);

// Whether `symbol` is a chemical element's symbol ("C", "Fe"), which every reader maps to a species.
bool isElementSymbol(const std::string& symbol);

// Runs the export; messages go to `log`. Returns an ExportExit code.
int runExport(const ExportOptions& options, std::ostream& log);
